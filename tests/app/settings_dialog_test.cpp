// The settings dialog: one tool window above the main window, its two
// variants, OK, Enter and Esc, typed values kept, refused precisions.
#include <QRadioButton>
#include <QWindow>

#include "app_support.h"

using namespace app_test;

// Drives the settings dialog through the main form and checks what reaches the form's precision
// and map mode. Precision1Click and Dimension1Click each open a variant of the same TForm2; opened
// one after the other, they show both groups of controls together. Edits stay in the dialog until
// OK, which reads the visible controls and applies both settings or neither, while Esc, reject and
// closing the window drop them. The tests rely on a new form starting with precision 0.01 and the
// plane map.
class SettingsDialogTest : public QObject {
    Q_OBJECT

private slots:
    void designOfTheDialog();
    void oneToolWindowOwnedByTheMainWindow();
    void precisionVariantShowsThePrecision();
    void dimensionVariantShowsTheMode();
    void okAppliesWhatTheDialogShows_data();
    void okAppliesWhatTheDialogShows();
    void openingTheOtherVariantLosesNothingTyped();
    void enterIsOkAndEscIsCancel();
    void closedDialogStartsAgainFromTheSettings();
    void anUnchangedPrecisionKeepsEveryDigit();
    void refusedPrecisionChangesNothing_data();
    void refusedPrecisionChangesNothing();
    void closingByTheFrameAppliesNothing();
};

void SettingsDialogTest::designOfTheDialog() {
    TForm1 form;
    // The dialog exists, hidden, as soon as the main form is built, so it can be examined without
    // opening it.
    TForm2* dialog = form.Form2;
    QCOMPARE(dialog->objectName(), QStringLiteral("Form2"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Form2"));
    QCOMPARE(dialog->size(), QSize(392, 294));
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->RadioGroup1->title(), QStringLiteral("Dimension choice"));
    QCOMPARE(dialog->RadioGroup1->geometry(), QRect(104, 56, 145, 65));
    QStringList items;
    // findChildren lists the buttons in child order, so this fixes the order behind itemIndex too:
    // 0 is the plane map and 1 the curve.
    for (QRadioButton* b : dialog->RadioGroup1->findChildren<QRadioButton*>()) items << b->text();
    QCOMPARE(items, (QStringList{"function R^2 --> R^2", "function R --> R^2"}));
    QCOMPARE(dialog->Label1->text(), QStringLiteral("Precision"));
    QCOMPARE(dialog->Label1->pos(), QPoint(72, 120));
    // At these places the edit shares pixel row 120 with the group box, which covers rows 56 to
    // 120. With both variants open they may not overlap, so the design places cannot both be kept
    // then.
    QCOMPARE(dialog->Edit1->geometry(), QRect(160, 120, 121, 28));
    QCOMPARE(dialog->Edit1->font().pixelSize(), 16);
    QCOMPARE(dialog->Button1->text(), QStringLiteral("OK"));
    QCOMPARE(dialog->Button1->geometry(), QRect(136, 184, 75, 25));
    QVERIFY(dialog->Button1->isDefault());
    QCOMPARE(dialog->ButtonCancel->text(), QStringLiteral("Cancel"));
}

void SettingsDialogTest::oneToolWindowOwnedByTheMainWindow() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Precision1Click();
    TForm2* dialog = form.Form2;
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isWindow());
    QCOMPARE(dialog->parentWidget(), &form);
    // A tool window of the main window stays above it.
    QCOMPARE(dialog->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    // A widget has a window handle only once its native window exists, so this is checked after
    // the dialog is shown.
    QVERIFY(dialog->windowHandle());
    QCOMPARE(dialog->windowHandle()->transientParent(), form.windowHandle());
    QVERIFY(!dialog->isModal());  // the main window stays usable
    QVERIFY(form.isEnabled());
    // The other variant, and the same one again, reuse it.
    form.Dimension1Click();
    form.Precision1Click();
    // The pointer shows that the dialog was not replaced, and the count that no second one was
    // left among the form's children.
    QCOMPARE(form.Form2, dialog);
    QCOMPARE(form.findChildren<TForm2*>().size(), 1);
}

void SettingsDialogTest::precisionVariantShowsThePrecision() {
    TForm1 form;
    form.show();
    form.Precision1Click();
    TForm2* dialog = form.Form2;
    QVERIFY(!dialog->RadioGroup1->isVisible());
    QVERIFY(dialog->Edit1->isVisible());
    QVERIFY(dialog->Label1->isVisible());
    QCOMPARE(dialog->Edit1->text(), QStringLiteral("0.01"));
    // The text is not selected on opening, so the first key typed does not replace the whole
    // number.
    QVERIFY(!dialog->Edit1->hasSelectedText());
}

void SettingsDialogTest::dimensionVariantShowsTheMode() {
    TForm1 form;
    form.show();
    // The mode is changed from its default before opening; a dialog that ignored the settings
    // would show item 0 here.
    setPlaneMap(form, false);
    form.Dimension1Click();
    TForm2* dialog = form.Form2;
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->RadioGroup1->isVisible());
    QVERIFY(!dialog->Edit1->isVisible());
    QVERIFY(!dialog->Label1->isVisible());
    QCOMPARE(dialog->RadioGroup1->itemIndex(), 1);
}

void SettingsDialogTest::okAppliesWhatTheDialogShows_data() {
    QTest::addColumn<bool>("precisionVariant");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("item");
    QTest::addColumn<double>("precision");
    QTest::addColumn<bool>("planeMap");
    // A hidden control is not read: the other setting stays as it is.
    QTest::newRow("leading point") << true << ".05" << 1 << 0.05 << true;
    // The number at the start is used and the text after it ignored: "2.5e-2 units" gives 0.025.
    QTest::newRow("exponent and trailing text") << true << "2.5e-2 units" << 1 << 0.025 << true;
    // The 0.7 goes into the hidden edit, so the precision must stay at its default of 0.01.
    QTest::newRow("curve chosen") << false << "0.7" << 1 << 0.01 << false;
    QTest::newRow("plane chosen") << false << "0.7" << 0 << 0.01 << true;
}

void SettingsDialogTest::okAppliesWhatTheDialogShows() {
    QFETCH(bool, precisionVariant);
    QFETCH(QString, typed);
    QFETCH(int, item);
    QFETCH(double, precision);
    QFETCH(bool, planeMap);
    TForm1 form;
    form.show();
    precisionVariant ? form.Precision1Click() : form.Dimension1Click();
    TForm2* dialog = form.Form2;
    // Both controls are set whichever variant is open, so that a value read from the hidden one
    // would show up in the checks below.
    dialog->Edit1->setText(typed);
    dialog->RadioGroup1->setItemIndex(item);
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    QCOMPARE(In::precision(form), precision);
    QCOMPARE(In::planeMap(form), planeMap);
    QVERIFY(!dialog->isVisible());
}

void SettingsDialogTest::openingTheOtherVariantLosesNothingTyped() {
    // Precision, then Dimension, then 0.05 typed and OK: both settings take
    // what was typed and chosen.
    TForm1 form;
    form.show();
    form.Precision1Click();
    form.Dimension1Click();
    TForm2* dialog = form.Form2;
    QVERIFY(dialog->showsPrecision() && dialog->showsDimension());
    QVERIFY(dialog->Edit1->isVisible() && dialog->RadioGroup1->isVisible());
    // Both groups are visible here, so the edit has to be clear of the group box, unlike at the
    // design places.
    QVERIFY(!dialog->Edit1->geometry().intersects(dialog->RadioGroup1->geometry()));
    dialog->Edit1->setText("0.05");
    dialog->RadioGroup1->setItemIndex(1);
    dialog->Button1Click();
    QCOMPARE(In::precision(form), 0.05);
    QVERIFY(!In::planeMap(form));

    // Typed first, the other variant opened after: still there.
    form.Precision1Click();
    dialog->Edit1->setText("0.02");
    form.Dimension1Click();
    // Opening the second variant must not fill the edit again from the settings, which still hold
    // 0.05.
    QCOMPARE(dialog->Edit1->text(), QStringLiteral("0.02"));
    QVERIFY(dialog->Edit1->isVisible());
    dialog->Button1Click();
    QCOMPARE(In::precision(form), 0.02);
}

void SettingsDialogTest::enterIsOkAndEscIsCancel() {
    TForm1 form;
    form.show();
    form.Precision1Click();
    TForm2* dialog = form.Form2;
    // Keys are sent next, so the dialog itself has to be on the screen, not just the main window.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    dialog->Edit1->setText("0.04");
    // A line edit passes Return on to its dialog, which then presses the default button, OK.
    QTest::keyClick(dialog->Edit1, Qt::Key_Return);
    QCOMPARE(In::precision(form), 0.04);
    QVERIFY(!dialog->isVisible());

    form.Dimension1Click();
    dialog->RadioGroup1->setItemIndex(1);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
    // Item 1 was chosen before Esc, so a dialog that applied it would have turned the plane map
    // off.
    QVERIFY(In::planeMap(form));
    QCOMPARE(In::precision(form), 0.04);
}

void SettingsDialogTest::closedDialogStartsAgainFromTheSettings() {
    TForm1 form;
    form.show();
    form.Precision1Click();
    form.Form2->Edit1->setText("0.3");
    // After a reject the next opening reads the settings again: 0.01 and not the abandoned 0.3.
    // This differs from opening a variant while the dialog is still up.
    form.Form2->reject();
    form.Precision1Click();
    QCOMPARE(form.Form2->Edit1->text(), QStringLiteral("0.01"));
    QVERIFY(!form.Form2->showsDimension());
}

void SettingsDialogTest::anUnchangedPrecisionKeepsEveryDigit() {
    TForm1 form;
    form.show();
    // This is the double that 0.1 + 0.2 gives, next to the one nearest 0.3. Reading the shown
    // "0.3" back would therefore give a slightly different number.
    setPrecision(form, "0.30000000000000004");
    const double set = In::precision(form);
    QCOMPARE(set, 0.1 + 0.2);
    // Shown as "0.3", and OK without a change leaves the number as it was.
    form.Precision1Click();
    QCOMPARE(form.Form2->Edit1->text(), QStringLiteral("0.3"));
    form.Form2->Button1Click();
    QCOMPARE(In::precision(form), set);
}

void SettingsDialogTest::refusedPrecisionChangesNothing_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("letters") << "abc";
    QTest::newRow("empty") << "";
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-0.1";
    // 1e999 is beyond the largest double, about 1.8e308, so it is refused and not taken as
    // infinity.
    QTest::newRow("overflow") << "1e999";
}

void SettingsDialogTest::refusedPrecisionChangesNothing() {
    QFETCH(QString, typed);
    TForm1 form;
    form.show();
    // The form starts on the curve and the dialog then chooses the plane, so a refused precision
    // must hold back a valid change of mode as well.
    setPlaneMap(form, false);
    form.Precision1Click();
    form.Dimension1Click();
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
    QVERIFY(In::planeMap(form));
    QVERIFY(!dialog->isVisible());
    QVERIFY(!dialog->MessageLabel->isVisible());
}

void SettingsDialogTest::closingByTheFrameAppliesNothing() {
    TForm1 form;
    form.show();
    form.Dimension1Click();
    form.Form2->RadioGroup1->setItemIndex(1);
    form.Form2->close();
    // The dialog is hidden and not deleted by close(), so the form's pointer to it can still be
    // used.
    QVERIFY(!form.Form2->isVisible());
    // The curve was chosen but never confirmed, so the mode is still the plane map.
    QVERIFY(In::planeMap(form));
}

QTEST_MAIN(SettingsDialogTest)
#include "settings_dialog_test.moc"
