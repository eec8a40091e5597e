// The settings dialog: its two variants, OK, and refused precisions.
#include <QRadioButton>

#include "app_support.h"

using namespace app_test;

class SettingsDialogTest : public QObject {
    Q_OBJECT

private slots:
    void designOfTheDialog();
    void precisionVariantShowsThePrecision();
    void dimensionVariantShowsTheMode();
    void okWritesBothSettingsBack_data();
    void okWritesBothSettingsBack();
    void okInTheOlderOfTwoDialogsAppliesAndClosesItself();
    void refusedPrecisionChangesNothing_data();
    void refusedPrecisionChangesNothing();
    void closingByTheFrameAppliesNothing();
};

void SettingsDialogTest::designOfTheDialog() {
    TForm1 form;
    TForm2 dialog(&form);
    QCOMPARE(dialog.objectName(), QStringLiteral("Form2"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Form2"));
    QCOMPARE(dialog.size(), QSize(392, 294));
    QVERIFY(dialog.isWindow());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.RadioGroup1->title(), QStringLiteral("Dimension choice"));
    QCOMPARE(dialog.RadioGroup1->geometry(), QRect(104, 56, 145, 65));
    QStringList items;
    for (QRadioButton* b : dialog.RadioGroup1->findChildren<QRadioButton*>()) items << b->text();
    QCOMPARE(items, (QStringList{"function R^2 --> R^2", "function R --> R^2"}));
    QCOMPARE(dialog.Label1->text(), QStringLiteral("Precision"));
    QCOMPARE(dialog.Label1->pos(), QPoint(72, 120));
    QCOMPARE(dialog.Edit1->text(), QStringLiteral("Edit1"));
    QCOMPARE(dialog.Edit1->geometry(), QRect(160, 120, 121, 28));
    QCOMPARE(dialog.Edit1->font().pixelSize(), 16);
    QCOMPARE(dialog.Button1->text(), QStringLiteral("OK"));
    QCOMPARE(dialog.Button1->geometry(), QRect(136, 184, 75, 25));
}

void SettingsDialogTest::precisionVariantShowsThePrecision() {
    TForm1 form;
    form.show();
    form.Precision1Click();
    TForm2* dialog = form.Form2;
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->RadioGroup1->isVisible());
    QVERIFY(dialog->Edit1->isVisible());
    QVERIFY(dialog->Label1->isVisible());
    QCOMPARE(dialog->Edit1->text(), QStringLiteral("0.01"));
    QCOMPARE(dialog->RadioGroup1->itemIndex(), 0);
    QVERIFY(form.isEnabled());  // modeless
}

void SettingsDialogTest::dimensionVariantShowsTheMode() {
    TForm1 form;
    form.show();
    setPlaneMap(form, false);
    form.Dimension1Click();
    TForm2* dialog = form.Form2;
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->RadioGroup1->isVisible());
    QVERIFY(!dialog->Edit1->isVisible());
    QVERIFY(!dialog->Label1->isVisible());
    QCOMPARE(dialog->RadioGroup1->itemIndex(), 1);
    QCOMPARE(dialog->Edit1->text(), QStringLiteral("0.01"));  // hidden, read again by OK
}

void SettingsDialogTest::okWritesBothSettingsBack_data() {
    QTest::addColumn<bool>("precisionVariant");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("item");
    QTest::addColumn<double>("precision");
    QTest::addColumn<bool>("planeMap");
    QTest::newRow("leading point") << true << ".05" << 0 << 0.05 << true;
    QTest::newRow("exponent and trailing text") << true << "2.5e-2 units" << 0 << 0.025 << true;
    QTest::newRow("curve chosen") << false << "" << 1 << 0.01 << false;
    QTest::newRow("plane chosen") << false << "" << 0 << 0.01 << true;
}

void SettingsDialogTest::okWritesBothSettingsBack() {
    QFETCH(bool, precisionVariant);
    QFETCH(QString, typed);
    QFETCH(int, item);
    QFETCH(double, precision);
    QFETCH(bool, planeMap);
    TForm1 form;
    form.show();
    precisionVariant ? form.Precision1Click() : form.Dimension1Click();
    TForm2* dialog = form.Form2;
    if (precisionVariant) dialog->Edit1->setText(typed);
    dialog->RadioGroup1->setItemIndex(item);
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    QCOMPARE(In::precision(form), precision);
    QCOMPARE(In::planeMap(form), planeMap);
    QVERIFY(!dialog->isVisible());
}

void SettingsDialogTest::okInTheOlderOfTwoDialogsAppliesAndClosesItself() {
    TForm1 form;
    form.show();
    form.Precision1Click();
    TForm2* older = form.Form2;
    older->Edit1->setText("0.2");
    form.Dimension1Click();
    TForm2* newer = form.Form2;
    QVERIFY(older != newer);
    newer->RadioGroup1->setItemIndex(1);

    older->Button1Click();
    QCOMPARE(In::precision(form), 0.2);
    QVERIFY(In::planeMap(form));  // the older dialog's own choice
    QVERIFY(!older->isVisible());
    QVERIFY(newer->isVisible());

    newer->Button1Click();
    QVERIFY(!In::planeMap(form));
    QCOMPARE(In::precision(form), 0.01);  // the newer dialog's hidden field
    QVERIFY(!newer->isVisible());
}

void SettingsDialogTest::refusedPrecisionChangesNothing_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("letters") << "abc";
    QTest::newRow("empty") << "";
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-0.1";
    QTest::newRow("overflow") << "1e999";
}

void SettingsDialogTest::refusedPrecisionChangesNothing() {
    QFETCH(QString, typed);
    TForm1 form;
    form.show();
    setPlaneMap(form, false);
    form.Precision1Click();
    TForm2* dialog = form.Form2;
    dialog->Edit1->setText(typed);
    dialog->RadioGroup1->setItemIndex(0);
    dialog->Button1Click();
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->MessageLabel->isVisible());
    QVERIFY2(dialog->MessageLabel->text().contains("positive number"), qPrintable(dialog->MessageLabel->text()));
    QCOMPARE(In::precision(form), 0.01);
    QVERIFY(!In::planeMap(form));

    // Corrected, the same dialog applies and closes.
    dialog->Edit1->setText("0.3");
    dialog->Button1Click();
    QCOMPARE(In::precision(form), 0.3);
    QVERIFY(!dialog->isVisible());
    QVERIFY(!dialog->MessageLabel->isVisible());
}

void SettingsDialogTest::closingByTheFrameAppliesNothing() {
    TForm1 form;
    form.show();
    form.Dimension1Click();
    form.Form2->RadioGroup1->setItemIndex(1);
    form.Form2->close();
    QVERIFY(In::planeMap(form));
}

QTEST_MAIN(SettingsDialogTest)
#include "settings_dialog_test.moc"
