// The main window at start-up, its controls and menu, and the Examples.
#include <QAction>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

#include "app_support.h"
#include "injectivity/presets.h"

using namespace app_test;

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void startsWithTheSpiralPresetAndDefaults();
    void controlsHaveTheirTextsPlacesAndSizes_data();
    void controlsHaveTheirTextsPlacesAndSizes();
    void legendsAreRedAndBlue();
    void menuBarInOrder();
    void examplesFillTheFieldsAndSetThePlaneMap_data();
    void examplesFillTheFieldsAndSetThePlaneMap();
    void clearBeforeAnyTestDoesNothing();
};

void MainWindowTest::startsWithTheSpiralPresetAndDefaults() {
    TForm1 form;
    QCOMPARE(form.objectName(), QStringLiteral("Form1"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Korrim"));
    QCOMPARE(form.size(), QSize(938, 630));
    const Preset& spiral = spiralPreset();
    QCOMPARE(form.Edit1->text().toStdString(), spiral.f1);
    QCOMPARE(form.Edit2->text().toStdString(), spiral.f2);
    QCOMPARE(form.Edit3->text(), QStringLiteral("0"));
    QCOMPARE(form.Edit4->text(), QStringLiteral("10"));
    QCOMPARE(form.Edit5->text(), QStringLiteral("0"));
    QCOMPARE(form.Edit6->text(), QStringLiteral(".2"));
    QCOMPARE(In::precision(form), 0.01);
    QVERIFY(In::planeMap(form));
    QVERIFY(!In::tested(form));
    for (double v : {In::xInf(form), In::xSup(form), In::yInf(form), In::ySup(form), In::imageXInf(form),
                     In::imageXSup(form), In::imageYInf(form), In::imageYSup(form), In::mouseX(form),
                     In::mouseY(form)})
        QCOMPARE(v, 0.0);
    QVERIFY(!form.testRunning());
    QVERIFY(!form.ButtonStop->isEnabled());
    QVERIFY(app_test::allPixels(form.PaintBox1->raster(), colourWhite));
    QVERIFY(app_test::allPixels(form.PaintBox2->raster(), colourWhite));
}

void MainWindowTest::controlsHaveTheirTextsPlacesAndSizes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("geometry");  // a width of 0: sized by its text
    QTest::addColumn<int>("fontPixels");
    auto row = [](const char* name, const char* text, QRect g, int font) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(text) << g << font;
    };
    row("GroupBox1", "", QRect(0, 0, 929, 105), 11);
    row("Label8", "F1 :", QRect(64, 32, 0, 0), 16);
    row("Label9", "F2 :", QRect(64, 64, 0, 0), 16);
    row("Edit1", nullptr, QRect(104, 24, 233, 32), 19);
    row("Edit2", nullptr, QRect(104, 64, 233, 32), 19);
    row("Label14", "Bound for [x]", QRect(520, 24, 0, 0), 16);
    row("Edit3", nullptr, QRect(616, 24, 81, 21), 11);
    row("Edit4", nullptr, QRect(728, 24, 65, 21), 11);
    row("Label15", "Bound for [y]", QRect(512, 64, 0, 0), 16);
    row("Edit5", nullptr, QRect(616, 64, 81, 21), 11);
    row("Edit6", nullptr, QRect(728, 64, 65, 21), 11);
    row("Button2", "VELTO", QRect(384, 40, 75, 25), 11);
    row("Button1", "clear", QRect(384, 64, 75, 25), 11);
    row("Label3", "The injective domain are depicted in red", QRect(32, 112, 0, 0), 13);
    row("Label10", "The indertminate domain are depicted in blue", QRect(32, 136, 0, 0), 13);
    row("PaintBox1", nullptr, QRect(0, 160, 497, 361), 11);
    row("PaintBox2", nullptr, QRect(560, 168, 337, 265), 11);
    row("Label4", "Label4", QRect(520, 424, 0, 0), 11);
    row("Label5", "Label5", QRect(872, 440, 0, 0), 11);
    row("Label6", "Label6", QRect(512, 408, 0, 0), 11);
    row("Label7", "Label7", QRect(504, 160, 0, 0), 11);
    row("Label1", "Label1", QRect(16, 528, 185, 17), 16);
    row("Label2", "Label2", QRect(264, 528, 193, 17), 16);
}

void MainWindowTest::controlsHaveTheirTextsPlacesAndSizes() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, geometry);
    QFETCH(int, fontPixels);
    TForm1 form;
    auto* w = form.findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    // Every control sits in the client area at its place (the group box is at
    // the client's origin, so its children share the coordinates).
    const QPoint place = w->mapTo(form.centralWidget(), QPoint(0, 0));
    QCOMPARE(place, geometry.topLeft());
    if (geometry.width() > 0) QCOMPARE(w->size(), geometry.size());
    if (auto* label = qobject_cast<QLabel*>(w)) QCOMPARE(label->text(), text);
    if (auto* button = qobject_cast<QPushButton*>(w)) QCOMPARE(button->text(), text);
    QCOMPARE(w->font().pixelSize(), fontPixels);
    QCOMPARE(w->font().family(), QStringLiteral("MS Sans Serif"));
}

void MainWindowTest::legendsAreRedAndBlue() {
    TForm1 form;
    QCOMPARE(form.Label3->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(form.Label10->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

void MainWindowTest::menuBarInOrder() {
    TForm1 form;
    QCOMPARE(form.MainMenu1, form.menuBar());
    QCOMPARE(form.MainMenu1->objectName(), QStringLiteral("MainMenu1"));
    QStringList top;
    for (QAction* a : form.MainMenu1->actions()) top << a->text();
    QCOMPARE(top, (QStringList{"Precision", "Dimension", "Examples"}));
    QCOMPARE(form.MainMenu1->actions().at(2)->menu(), form.Examples1);
    QStringList examples, names;
    for (QAction* a : form.Examples1->actions()) {
        examples << a->text();
        names << a->objectName();
    }
    QCOMPARE(examples, (QStringList{"M function", "Ribbon function", "Spiral function"}));
    QCOMPARE(names, (QStringList{"Mfunction1", "Ribbonfunction1", "Spiralfunction1"}));
    QCOMPARE(form.Precision1->objectName(), QStringLiteral("Precision1"));
    QCOMPARE(form.Dimension1->objectName(), QStringLiteral("Dimension1"));
}

void MainWindowTest::examplesFillTheFieldsAndSetThePlaneMap_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("M") << "Mfunction1"
                       << QStringList{"x-y*(x*cos(x)+sin(x))", "x*sin(x)+y", "-4", "4", "0", ".4"};
    QTest::newRow("Ribbon") << "Ribbonfunction1"
                            << QStringList{"(1-y)*Cos(x)+1/2*x", "(1-y)*Sin(x)", "-1", "4", "0", ".1"};
    QTest::newRow("Spiral") << "Spiralfunction1"
                            << QStringList{"x*sin(x)+y*(x*sin(x)-cos(x))/(x^2+1)^(1/2)",
                                           "x*cos(x)+y*(sin(x)+x*cos(x))/(x^2+1)^(1/2)", "0", "10", "0", ".2"};
}

void MainWindowTest::examplesFillTheFieldsAndSetThePlaneMap() {
    QFETCH(QString, action);
    QFETCH(QStringList, fields);
    TForm1 form;
    setInputs(form, "a", "b", "c", "d", "e", "f");
    setPlaneMap(form, false);
    setPrecision(form, "0.5");
    QVERIFY(!In::planeMap(form));

    form.findChild<QAction*>(action)->trigger();

    const QStringList shown{form.Edit1->text(), form.Edit2->text(), form.Edit3->text(),
                            form.Edit4->text(), form.Edit5->text(), form.Edit6->text()};
    QCOMPARE(shown, fields);
    QVERIFY(In::planeMap(form));
    QCOMPARE(In::precision(form), 0.5);
    QVERIFY(!In::tested(form));
}

void MainWindowTest::clearBeforeAnyTestDoesNothing() {
    TForm1 form;
    form.Button1->click();
    QVERIFY(app_test::allPixels(form.PaintBox2->raster(), colourWhite));
    QVERIFY(form.PaintBox2->recorded().empty());
    QVERIFY(form.MessageLine->text().isEmpty());
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
