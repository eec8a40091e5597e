// The main window at start-up, its controls and menu, the Examples, the
// keyboard, and the layout as the window changes size.
#include <QAction>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>

#include "app_support.h"
#include "injectivity/presets.h"

using namespace app_test;

// Tests that need a window build their own TForm1, so they start from a fresh one. A slot with a
// companion ending in _data runs once for each row of that table. State that is not public is read
// through In, and the end of a run is awaited through the testFinished signal.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and each data row, so files written by one run are not
    // there for the next.
    void init() { scratch_ = std::make_unique<ScratchDirectory>(); }
    // The helper's destructor body restores the earlier current directory before its member
    // deletes the temporary one.
    void cleanup() { scratch_.reset(); }

    void startsWithTheSpiralPresetAndDefaults();
    void controlsHaveTheirTextsPlacesAndSizes_data();
    void controlsHaveTheirTextsPlacesAndSizes();
    void legendsAreRedAndBlue();
    void menusWithMnemonicsAndShortcuts();
    void examplesFillTheFieldsAndSetThePlaneMap_data();
    void examplesFillTheFieldsAndSetThePlaneMap();
    void clearBeforeAnyTestDoesNothing();
    void tabOrderFollowsTheScreen();
    void enterInAFieldRunsTheTest_data();
    void enterInAFieldRunsTheTest();
    void shortcutsRunAndFillExamples();
    void tooltipsGiveTheFormulaSyntax();
    void modeOfTheNextTestIsShown();
    void plotsTakeTheExtraRoomAndAreRepainted();
    void smallerThanItsControlsTheWindowScrolls();
    void startingSizeFitsTheScreen_data();
    void startingSizeFitsTheScreen();

private:
    std::unique_ptr<ScratchDirectory> scratch_;
};

void MainWindowTest::startsWithTheSpiralPresetAndDefaults() {
    TForm1 form;
    QCOMPARE(form.objectName(), QStringLiteral("Form1"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Korrim"));
    QCOMPARE(form.size(), QSize(938, 630));  // the design size, on a screen with room for it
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
    // The bounds and pointer coordinates are still 0 although Edit4 already shows 10: filling the
    // fields at start-up does not set the values behind them.
    for (double v : {In::xInf(form), In::xSup(form), In::yInf(form), In::ySup(form), In::imageXInf(form),
                     In::imageXSup(form), In::imageYInf(form), In::imageYSup(form), In::mouseX(form),
                     In::mouseY(form)})
        QCOMPARE(v, 0.0);
    QVERIFY(!form.testRunning());
    QVERIFY(!form.ButtonStop->isEnabled());
    QVERIFY(form.RigorousRounding1->isChecked());
    QVERIFY(!form.FitImage1->isChecked());
    QVERIFY(form.Form2 && !form.Form2->isVisible());
    QVERIFY(allPixels(form.PaintBox1->raster(), colourWhite));
    QVERIFY(allPixels(form.PaintBox2->raster(), colourWhite));
}

void MainWindowTest::controlsHaveTheirTextsPlacesAndSizes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("geometry");  // a width of 0: sized by its text
    QTest::addColumn<int>("fontPixels");
    // The name serves twice, as the row's tag and as the object name that findChild looks up. Rows
    // with a null text are edits and plots, whose text the test does not compare.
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
    // Before any run, these labels show their own object names.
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
    form.show();
    // Positions are read once the window is exposed, because Qt settles the layout of a window
    // when it is shown.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* w = form.findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    // At the design size every control sits in the client area at its
    // design place (the group box is at the client's origin, so its
    // children share the coordinates).
    const QPoint place = w->mapTo(form.centralWidget(), QPoint(0, 0));
    QCOMPARE(place, geometry.topLeft());
    // A label sized by its text has width 0 in the table, so only its position is checked. Label1
    // and Label2 have fixed sizes there and are checked in full.
    if (geometry.width() > 0) QCOMPARE(w->size(), geometry.size());
    // qobject_cast gives null for another class, so one test body serves every kind of control in
    // the table.
    if (auto* label = qobject_cast<QLabel*>(w)) QCOMPARE(label->text(), text);
    if (auto* button = qobject_cast<QPushButton*>(w)) QCOMPARE(button->text(), text);
    QCOMPARE(w->font().pixelSize(), fontPixels);
    // family() returns the family that was asked for, not the one the system matched, so this
    // holds even where the font is not installed.
    QCOMPARE(w->font().family(), QStringLiteral("MS Sans Serif"));
}

void MainWindowTest::legendsAreRedAndBlue() {
    TForm1 form;
    QCOMPARE(form.Label3->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(form.Label10->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

void MainWindowTest::menusWithMnemonicsAndShortcuts() {
    TForm1 form;
    QCOMPARE(form.MainMenu1, form.menuBar());
    QCOMPARE(form.MainMenu1->objectName(), QStringLiteral("MainMenu1"));
    QStringList top;
    for (QAction* a : form.MainMenu1->actions()) top << a->text();
    QCOMPARE(top, (QStringList{"&Precision", "&Dimension", "&Examples", "&Test"}));
    // Separators are left out, so the expected lists hold just the items a user can choose. Their
    // order counts in the comparison.
    auto texts = [](QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions())
            if (!a->isSeparator()) out << a->text();
        return out;
    };
    // The escapes are a Greek epsilon and a one-character ellipsis; three separate dots would not
    // compare equal.
    QCOMPARE(texts(form.PrecisionMenu), (QStringList{"&Precision \u03b5\u2026", "&Rigorous rounding"}));
    QCOMPARE(texts(form.DimensionMenu),
             (QStringList{"&Dimension\u2026", "&Fit the image plot to the image of the domain"}));
    QCOMPARE(texts(form.Examples1), (QStringList{"&M function", "&Ribbon function", "&Spiral function"}));
    // Separators are not filtered here, so a separator added to this menu would fail the
    // comparison. The names matter because examplesFillTheFieldsAndSetThePlaneMap finds the
    // actions by them.
    QStringList names;
    for (QAction* a : form.Examples1->actions()) names << a->objectName();
    QCOMPARE(names, (QStringList{"Mfunction1", "Ribbonfunction1", "Spiralfunction1"}));
    QCOMPARE(form.Precision1->objectName(), QStringLiteral("Precision1"));
    QCOMPARE(form.Dimension1->objectName(), QStringLiteral("Dimension1"));
    // Every menu item has a mnemonic, and the common actions a shortcut.
    for (QMenu* m : {form.PrecisionMenu, form.DimensionMenu, form.Examples1, form.TestMenu})
        for (QAction* a : m->actions())
            QVERIFY2(a->isSeparator() || a->text().contains('&'), qPrintable(a->text()));
    const std::pair<QAction*, QKeySequence> shortcuts[] = {
        {form.Run1, QKeySequence(Qt::Key_F5)},
        {form.Stop1, QKeySequence(Qt::Key_Escape)},
        {form.SaveDomain1, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {form.SaveImage1, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {form.Mfunction1, QKeySequence(Qt::CTRL | Qt::Key_1)},
        {form.Ribbonfunction1, QKeySequence(Qt::CTRL | Qt::Key_2)},
        {form.Spiralfunction1, QKeySequence(Qt::CTRL | Qt::Key_3)},
    };
    // This compares the assigned keys without pressing them; shortcutsRunAndFillExamples presses
    // F5, Ctrl+1 and Ctrl+2.
    for (const auto& [action, keys] : shortcuts) QCOMPARE(action->shortcut(), keys);
}

void MainWindowTest::examplesFillTheFieldsAndSetThePlaneMap_data() {
    QTest::addColumn<QString>("action");
    // Six texts in the order Edit1 to Edit6: the two formulas, then the lower and upper bounds of
    // x and of y.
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
    // Everything the example should set starts with a different value, so a field or a mode that
    // the action left alone would fail the checks below.
    setInputs(form, "a", "b", "c", "d", "e", "f");
    setPlaneMap(form, false);
    setPrecision(form, "0.5");
    QVERIFY(!In::planeMap(form));

    // Triggering the action takes the same path as choosing the menu item, so the connection to
    // its handler is tested too.
    form.findChild<QAction*>(action)->trigger();

    const QStringList shown{form.Edit1->text(), form.Edit2->text(), form.Edit3->text(),
                            form.Edit4->text(), form.Edit5->text(), form.Edit6->text()};
    QCOMPARE(shown, fields);
    QVERIFY(In::planeMap(form));
    // An example replaces the formulas, the bounds and the mode, but keeps the precision entered
    // above and starts no run.
    QCOMPARE(In::precision(form), 0.5);
    QVERIFY(!In::tested(form));
}

void MainWindowTest::clearBeforeAnyTestDoesNothing() {
    TForm1 form;
    // With no run behind it, the click must leave the image plot white, its painted count at 0 and
    // the message line empty.
    form.Button1->click();
    QVERIFY(allPixels(form.PaintBox2->raster(), colourWhite));
    QCOMPARE(form.PaintBox2->paintedCount(), std::size_t(0));
    QVERIFY(form.MessageLine->text().isEmpty());
}

void MainWindowTest::tabOrderFollowsTheScreen() {
    TForm1 form;
    form.show();
    form.activateWindow();
    // Keyboard focus belongs to the active window; without this wait focusWidget() could be null
    // in the loop below.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Edit1->setFocus();
    // The formulas, the buttons beside them (Stop is skipped while no test
    // runs), then the bounds row by row, and round again.
    const QList<QWidget*> order{form.Edit2, form.Button2, form.Button1, form.Edit3,
                                form.Edit4, form.Edit5,   form.Edit6,   form.Edit1};
    for (QWidget* next : order) {
        // The key goes to whichever widget has the focus now, so each step starts where the last
        // one ended. The final Edit1 shows that the chain closes.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void MainWindowTest::enterInAFieldRunsTheTest_data() {
    QTest::addColumn<QString>("field");
    // The tag is also the object name to look up. Qt Test stores a const char* streamed into a row
    // as a QString, which matches the column's type.
    for (const char* f : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6"}) QTest::newRow(f) << f;
}

void MainWindowTest::enterInAFieldRunsTheTest() {
    QFETCH(QString, field);
    TForm1 form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The identity map on the unit square: a valid input is needed, since the run has to end as
    // Completed.
    setInputs(form, "x", "y", "0", "1", "0", "1");
    auto* edit = form.findChild<QLineEdit*>(field);
    edit->setFocus();
    QSignalSpy finished(&form, &TForm1::testFinished);
    QTest::keyClick(edit, Qt::Key_Return);
    // wait() runs the event loop and counts only signals that arrive meanwhile, so the run has to
    // end after the key press has returned, not inside it.
    QVERIFY(finished.wait(runTimeoutMs));
    QCOMPARE(finished.takeFirst().at(0).value<RunSummary>().status, RunStatus::Completed);
    QVERIFY(In::tested(form));
}

void MainWindowTest::shortcutsRunAndFillExamples() {
    TForm1 form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The window starts with the spiral formulas, and the ribbon and M formulas differ from them
    // and from each other, so each key press must really change Edit1 to pass.
    QTest::keyClick(&form, Qt::Key_2, Qt::ControlModifier);
    QCOMPARE(form.Edit1->text().toStdString(), ribbonPreset().f1);
    QTest::keyClick(&form, Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(form.Edit1->text().toStdString(), mPreset().f1);
    // Replaces the M function by the identity map before F5, which runs whatever the fields hold.
    setInputs(form, "x", "y", "0", "1", "0", "1");
    QSignalSpy finished(&form, &TForm1::testFinished);
    QTest::keyClick(&form, Qt::Key_F5);
    QVERIFY(finished.wait(runTimeoutMs));
    QVERIFY(In::tested(form));
}

void MainWindowTest::tooltipsGiveTheFormulaSyntax() {
    TForm1 form;
    for (QLineEdit* e : {form.Edit1, form.Edit2}) {
        const QString tip = e->toolTip();
        // Each part must occur somewhere in the tooltip, whatever the words around it. The rule
        // "-x^2 is (-x)^2" tells the user that the sign binds before the power: x = 3 gives 9, not
        // -9.
        for (const char* part : {"decimal comma", "0,5", "sin", "sqrt", "^", "-x^2 is (-x)^2", "Enter runs the test"})
            QVERIFY2(tip.contains(QString::fromUtf8(part)), part);
    }
    for (QLineEdit* e : {form.Edit3, form.Edit4, form.Edit5, form.Edit6})
        QVERIFY(e->toolTip().contains("decimal point"));
}

void MainWindowTest::modeOfTheNextTestIsShown() {
    TForm1 form;
    QVERIFY(form.ModeLabel->text().contains("map of the plane"));
    // The label has to follow the mode by both routes: set in the Dimension dialog here, and set
    // by an example below, which goes back to the map of the plane.
    setPlaneMap(form, false);
    QVERIFY(form.ModeLabel->text().contains("plane curve"));
    form.Ribbonfunction1Click();
    QVERIFY(form.ModeLabel->text().contains("map of the plane"));
}

void MainWindowTest::plotsTakeTheExtraRoomAndAreRepainted() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    setInputs(form, "x+y^3", "y", "-1", "1", "-1", "1");
    setPrecision(form, "0.1");
    // A completed run comes first, because the resize is expected to repaint its result. The sizes
    // are taken after it and before the resize, as the reference for the checks below.
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    const QSize before1 = dataSize(form.PaintBox1), before2 = dataSize(form.PaintBox2);
    const QRect stop = form.ButtonStop->geometry();

    form.resize(1400, 900);
    // Resizing takes effect through events, so the condition is retried until it holds or times
    // out. The window gains 1400 - 938 = 462 pixels in width and 900 - 630 = 270 in height.
    QTRY_VERIFY(form.PaintBox1->width() > 497 + 200);
    // Both plots take the extra width and height; the controls stay in
    // reach and do not overlap the plots.
    QVERIFY(form.PaintBox1->height() > 361 + 200);
    // The plots stand side by side and share the extra width: more than 200 + 150 of the 462
    // pixels must reach them. Each can use the extra height in full, so both must gain more than
    // 200 of the 270.
    QVERIFY(form.PaintBox2->width() > 337 + 150 && form.PaintBox2->height() > 265 + 200);
    QVERIFY(form.PaintBox1->geometry().right() < form.PaintBox2->geometry().left());
    QVERIFY(form.Label1->geometry().top() > form.PaintBox1->geometry().bottom());
    QCOMPARE(form.ButtonStop->size(), stop.size());
    QVERIFY(form.Edit1->width() > 233);

    // The domain plot is painted anew at its new size: the same picture as a
    // test run at that size from the start.
    const QSize after = dataSize(form.PaintBox1);
    QVERIFY(after.width() > before1.width() && after.height() > before1.height());
    QVERIFY(dataSize(form.PaintBox2).width() > before2.width());
    QVERIFY(anyPixel(form.PaintBox1->raster(), colourRed));
    // White is the colour a raster starts with, so a part of the enlarged plot that was not
    // repainted would show up here.
    QVERIFY(!anyPixel(form.PaintBox1->raster(), colourWhite));
    // pixels() returns a copy, which is needed because the next run paints into the same plot.
    const std::vector<Colour> resized = pixels(form.PaintBox1);
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    QVERIFY(resized == pixels(form.PaintBox1));

    // Back to the design size: the design places again.
    form.resize(TForm1::designSize());
    // Returning to the design size must give the first geometry again, so the layout may depend on
    // the window's size but not on the sizes it had before.
    QTRY_COMPARE(form.PaintBox1->size(), QSize(497, 361));
    QCOMPARE(dataSize(form.PaintBox1), before1);
}

void MainWindowTest::smallerThanItsControlsTheWindowScrolls() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QWidget* client = form.Scroller->widget();
    const QList<QWidget*> controls{form.Edit1, form.Edit2, form.Button2, form.Button1, form.ButtonStop,
                                   form.Edit3, form.Edit4, form.Edit5,   form.Edit6,   form.PaintBox1,
                                   form.PaintBox2, form.Label1, form.Label2};
    // The shared area of each pair of controls, in pixels. The pairs come in a fixed order, 13 *
    // 12 / 2 = 78 of them, so two results can be compared entry by entry.
    auto overlaps = [&] {
        std::vector<int> areas;
        for (int i = 0; i < controls.size(); ++i)
            for (int j = i + 1; j < controls.size(); ++j) {
                // Coordinates are taken relative to the scrolled widget, not the window, so they
                // do not change with the position of the scroll bars.
                const QRect a(controls[i]->mapTo(client, QPoint(0, 0)), controls[i]->size());
                const QRect b(controls[j]->mapTo(client, QPoint(0, 0)), controls[j]->size());
                const QRect both = a & b;
                // At the design size Button2 covers rows 40 to 64 and Button1 starts at row 64,
                // both 75 wide, so their entry is 75 * 1 = 75.
                areas.push_back(both.isEmpty() ? 0 : both.width() * both.height());
            }
        return areas;
    };
    // The design lets the two buttons touch by a pixel, and nothing else.
    const std::vector<int> designed = overlaps();
    form.resize(500, 350);
    // A scroll bar's maximum above 0 means that the content is larger than the visible part, as it
    // must be when a 938 x 630 design is shown in 500 x 350.
    QTRY_VERIFY(form.Scroller->horizontalScrollBar()->maximum() > 0);
    QVERIFY(form.Scroller->verticalScrollBar()->maximum() > 0);
    // Nothing is cut off: every control lies inside the scrolled area, and
    // the controls overlap no more than they do at the design size.
    for (QWidget* w : controls) {
        const QRect r(w->mapTo(client, QPoint(0, 0)), w->size());
        QVERIFY2(client->rect().contains(r), qPrintable(w->objectName()));
    }
    // The comparison is exact: an overlap that shrinks fails it just as one that grows.
    QVERIFY(overlaps() == designed);
}

void MainWindowTest::startingSizeFitsTheScreen_data() {
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("size");
    // The expected size is the design size where it fits; in the two smaller rows it is the
    // available size less 16 in width and 48 in height: 853 - 16 = 837 and 506 - 48 = 458. The
    // widths are scaled pixels: 1280 / 1.5 is about 853.
    QTest::newRow("room") << QSize(1920, 1040) << QSize(938, 630);
    QTest::newRow("1280x800 at 1.5") << QSize(853, 506) << QSize(837, 458);
    QTest::newRow("1280x800 at 2") << QSize(640, 380) << QSize(624, 332);
}

void MainWindowTest::startingSizeFitsTheScreen() {
    QFETCH(QSize, available);
    QFETCH(QSize, size);
    // The available size is passed in, so small screens can be tried on any machine and without
    // building a window.
    QCOMPARE(TForm1::startingSize(available), size);
}

// Supplies main() with an application object and runs the private slots. The moc file is included
// after it because the Q_OBJECT class is declared in this source file, not in a header.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
