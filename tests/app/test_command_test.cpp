// The test command: painting of the domain plot, the state it sets, the clear
// command, stopping, replacing a run, inputs the test refuses and the notes on
// stale plots, the live status line, and far domains.
#include <QFile>
#include <QRegularExpression>

#include "app_support.h"
#include "plot/repere.h"

using namespace app_test;

namespace {

// A map that folds [-1, 1] onto itself: x in [1, 3] is proven early, the
// fold never is, so at a small precision the run goes on for a long time.
void startLongRun(TForm1& form) {
    setInputs(form, "x^2", "y", "-1", "3", "0", "1");
    setPrecision(form, "0.0001");
    // Returns while the run is still going, so callers poll the form or wait for testFinished
    // before they check results.
    form.Button2Click();
}

// What the identity map leaves in the domain plot: everything red, the
// outline olive on the left column and the bottom row (its right column and
// top row fall outside the plot).
bool identityPlot(const Raster& r) {
    for (int y = 0; y < r.clientHeight(); ++y)
        for (int x = 0; x < r.clientWidth(); ++x) {
            const Colour want = (x == 0 || y == r.clientHeight() - 1) ? colourOlive : colourRed;
            if (r.pixel(x, y) != want) {
                // The caller's QVERIFY can only say that the result was false, so the first wrong
                // pixel and its colour are logged here.
                qWarning("pixel (%d, %d) is %s", x, y, qPrintable(colourName(r.pixel(x, y))));
                return false;
            }
        }
    return true;
}

// Columns of the plot with a pixel that no classified box has covered.
int uncoveredColumns(const Raster& r) {
    // Zero means that every pixel of the plot shows a classified box, proven or not: undetermined
    // boxes count as cover, white and the pending colour do not.
    int n = 0;
    for (int x = 0; x < r.clientWidth(); ++x)
        for (int y = 0; y < r.clientHeight(); ++y)
            if (r.pixel(x, y) == colourWhite || r.pixel(x, y) == colourPending) {
                ++n;
                // One bare pixel is enough, so a column with fifty pending pixels still adds 1,
                // not 50.
                break;
            }
    return n;
}

}  // namespace

// Tests of TForm1 driven through its own handlers and actions, with In reading the state it keeps
// inside. Each test builds its own form, and Qt Test calls init() and cleanup() around every test
// function and every data row. The fresh scratch directory matters because tests look up LaTeX
// files by relative name, and some need a name to be unused, such as df1-dx1.tex or f2.tex.
class TestCommandTest : public QObject {
    Q_OBJECT

private slots:
    void init() { scratch_ = std::make_unique<ScratchDirectory>(); }
    // Destroyed here and not left to the next init(), where make_unique would build the new
    // directory before the assignment destroyed the old one.
    void cleanup() { scratch_.reset(); }

    void identityMapIsProvenAtOnce();
    void curveTestPaintsWithARedOutline();
    // Qt Test pairs this slot with the test of the same name without _data and runs that test once
    // per row.
    void refusedInputsAreShownAndDimThePlots_data();
    void refusedInputsAreShownAndDimThePlots();
    void bothFormulasFaultsAreShown();
    void aRunReplacedByARefusedOneIsMarkedStopped();
    void unwritableLatexFileIsReported();
    void floatingPointFaultIsReported();
    void clearWhitensTheImagePlotOnly();
    void statusLineShowsLevelsLiveAndThePlotIsNeverWhite();
    void stoppedTestKeepsWhatWasPaintedAndSaysSo();
    void afterStopTheFocusIsOnTheTestButton();
    void nearestRoundingIsUsedAndShown();
    void secondTestReplacesARunningOne();
    void closingTheWindowStopsARunningTest();
    void farDomainsFillThePlot_data();
    void farDomainsFillThePlot();
    void imageWindowFitsTheImageOfTheDomain();

private:
    std::unique_ptr<ScratchDirectory> scratch_;
};

void TestCommandTest::identityMapIsProvenAtOnce() {
    TForm1 form;
    setInputs(form, "x", "y", "-1", "4", "0", ".2");
    const RunSummary s = runTest(form);
    QCOMPARE(s.status, RunStatus::Completed);
    // The whole domain is settled as a single box, without being split, so the counts and the plot
    // below are exact.
    QCOMPARE(s.proven, std::size_t(1));
    QCOMPARE(s.undetermined, std::size_t(0));
    QVERIFY(identityPlot(form.PaintBox1->raster()));
    QVERIFY(allPixels(form.PaintBox2->raster(), colourWhite));

    QVERIFY(In::tested(form));
    QCOMPARE(In::xInf(form), -1.0);
    QCOMPARE(In::xSup(form), 4.0);
    // QCOMPARE allows doubles a small relative difference, but that tolerance shrinks to nothing
    // at 0.0, so this bound must be exactly zero.
    QCOMPARE(In::yInf(form), 0.0);
    QCOMPARE(In::ySup(form), 0.2);
    const std::vector<box>& proven = In::boxList(form);
    QCOMPARE(proven.size(), std::size_t(1));
    // Items count from 1: item(1) is the x range and item(2) the y range, so the one box reaches
    // from the lower x bound -1 to the upper y bound 0.2.
    QCOMPARE(proven[0].item(1).lower(), -1.0);
    QCOMPARE(proven[0].item(2).upper(), 0.2);
    // The labels hold the image window in the order lower x, upper x, lower y, upper y; a map of
    // the plane gets the fixed window [-9, 9] by [-8, 8].
    const QStringList labels{form.Label4->text(), form.Label5->text(), form.Label6->text(), form.Label7->text()};
    QCOMPARE(labels, (QStringList{"-9", "9", "-8", "8"}));
    QCOMPARE(In::imageXInf(form), -9.0);
    QCOMPARE(In::imageYSup(form), 8.0);
    QCOMPARE(form.RunLine->text().toStdString(), "Map of the plane: " + summaryLine(s));
    QVERIFY(form.RunLine->text().endsWith("rigorous rounding"));
    QVERIFY(form.MessageLine->text().isEmpty());
    QVERIFY(form.PaintBox1->note().isEmpty());
    for (const char* file : {"f1.tex", "f2.tex", "df1-dx1.tex", "df1-dx2.tex", "df2-dx1.tex", "df2-dx2.tex"})
        QVERIFY2(QFile::exists(file), file);

    // A second run of the same test gives the same plots.
    const std::vector<Colour> first = pixels(form.PaintBox1);
    // Leaves a mark in the image plot, so that finding it white after the second run shows that a
    // new test clears it.
    form.PaintBox1MouseMove(100, 100);
    QVERIFY(!allPixels(form.PaintBox2->raster(), colourWhite));
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    QVERIFY(first == pixels(form.PaintBox1));
    QVERIFY(allPixels(form.PaintBox2->raster(), colourWhite));
    // Still 1 and not 2: a new test replaces the list of proven boxes and does not append to it.
    QCOMPARE(In::boxList(form).size(), std::size_t(1));
}

void TestCommandTest::curveTestPaintsWithARedOutline() {
    TForm1 form;
    setPlaneMap(form, false);
    setInputs(form, "x", "x^2", "-1", "1", "0", "1");
    const RunSummary s = runTest(form);
    QCOMPARE(s.status, RunStatus::Completed);
    // Unlike identityPlot, there is no olive here: the outline of a curve's domain has the same
    // red as its proven boxes.
    QVERIFY(allPixels(form.PaintBox1->raster(), colourRed));
    QVERIFY(form.RunLine->text().startsWith("Plane curve: "));
    const QStringList labels{form.Label4->text(), form.Label5->text(), form.Label6->text(), form.Label7->text()};
    QCOMPARE(labels, (QStringList{"-1", "10", "-2", "2"}));
    QVERIFY(QFile::exists("df1-dx.tex"));
    // A curve has one derivative per formula, hence df1-dx.tex; the numbered names belong to maps
    // of the plane and must not appear.
    QVERIFY(!QFile::exists("df1-dx1.tex"));

    // An Examples command brings the next test back to the map of the plane.
    form.Mfunction1Click();
    // Set after the Examples command so that these inputs are the ones tested, whatever the
    // command put in the fields.
    setInputs(form, "x", "y", "-1", "1", "0", "1");
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    // The left column tells the two modes apart: olive for a map of the plane, red for a curve.
    QCOMPARE(form.PaintBox1->raster().pixel(0, 100), colourOlive);
    QCOMPARE(form.Label4->text(), QStringLiteral("-9"));
    QVERIFY(form.RunLine->text().startsWith("Map of the plane: "));
}

void TestCommandTest::refusedInputsAreShownAndDimThePlots_data() {
    // In the order setInputs takes them: f1, f2, lower and upper x, lower and upper y.
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QStringList>("message");  // parts the message must hold
    QTest::newRow("f1 rejected") << QStringList{"x+", "y", "0", "1", "0", "1"}
                                 << QStringList{"f1", "rejected", "syntax error"};
    // Blanks alone count as an empty formula, not as a syntax error.
    QTest::newRow("f2 empty") << QStringList{"x", "  ", "0", "1", "0", "1"} << QStringList{"f2", "empty"};
    QTest::newRow("unknown variable") << QStringList{"x", "y*t", "0", "1", "0", "1"}
                                      << QStringList{"f2", "\"t\""};
    // 1e999 is a well-formed number but lies beyond the largest double, about 1.8e308, so it has
    // to be refused as not finite.
    QTest::newRow("bound overflows") << QStringList{"x", "y", "0", "1e999", "0", "1"}
                                     << QStringList{"upper bound of x", "1e999", "finite"};
}

void TestCommandTest::refusedInputsAreShownAndDimThePlots() {
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, message);
    TForm1 form;
    // Before any test a refusal has no previous plot to mark.
    setInputs(form, inputs[0], inputs[1], inputs[2], inputs[3], inputs[4], inputs[5]);
    QCOMPARE(runTest(form).status, RunStatus::Refused);
    QCOMPARE(form.RunLine->text(), QStringLiteral("No test was run."));
    QVERIFY(form.PaintBox1->note().isEmpty());

    // A first test paints the plots and sets the state the refusal must keep.
    setInputs(form, "x", "y", "-1", "4", "0", ".2");
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    form.PaintBox1MouseMove(100, 100);
    // Taken with a mark in it, so the comparison after the refusal would notice a cleared plot as
    // well as a repainted one.
    const std::vector<Colour> image = pixels(form.PaintBox2);

    setInputs(form, inputs[0], inputs[1], inputs[2], inputs[3], inputs[4], inputs[5]);
    const RunSummary s = runTest(form);
    QCOMPARE(s.status, RunStatus::Refused);
    for (const QString& part : message)
        QVERIFY2(form.MessageLine->text().contains(part), qPrintable(form.MessageLine->text()));
    QCOMPARE(form.MessageLine->palette().color(QPalette::WindowText), QColor(192, 0, 0));
    // The plots stay, dimmed, with a note that they are the previous test's.
    QVERIFY(form.RunLine->text().startsWith("No test was run"));
    for (PlotBox* plot : {form.PaintBox1, form.PaintBox2}) {
        QCOMPARE(plot->note(), QStringLiteral("Previous test"));
        QVERIFY(plot->dimmed());
    }
    // Dimming must not touch the raster: identityPlot compares exact colours, so altered pixels
    // would fail here.
    QVERIFY(identityPlot(form.PaintBox1->raster()));
    QVERIFY(image == pixels(form.PaintBox2));
    // The refused inputs have an upper x bound of 1 or 1e999; the 4 of the accepted test shows
    // that none of them was stored.
    QCOMPARE(In::xSup(form), 4.0);
    QVERIFY(!form.ButtonStop->isEnabled());

    // The probe keeps working on the last accepted pair (identity): the mark
    // lands where the pointer is.
    form.Button1Click();
    // The plot was just cleared, so any mark found below comes from this move. Column 0 must read
    // as -1, the accepted lower bound, where the refused inputs would give 0.
    form.PaintBox1MouseMove(0, 0);
    QCOMPARE(In::mouseX(form), -1.0);
    QVERIFY(!allPixels(form.PaintBox2->raster(), colourWhite));

    // The next accepted test takes the note away.
    setInputs(form, "x", "y", "-1", "4", "0", ".2");
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    QVERIFY(form.PaintBox1->note().isEmpty() && !form.PaintBox1->dimmed());
    QVERIFY(form.PaintBox2->note().isEmpty() && !form.PaintBox2->dimmed());
}

void TestCommandTest::bothFormulasFaultsAreShown() {
    TForm1 form;
    // Each formula has a different kind of fault, and the first one found must not hide the
    // second.
    setInputs(form, "x+", "y*t", "0", "1", "0", "1");
    QCOMPARE(runTest(form).status, RunStatus::Refused);
    const QString text = form.MessageLine->text();
    QVERIFY2(text.contains("Formula f1 was rejected") && text.contains("Formula f2 uses the variable \"t\""),
             qPrintable(text));
}

void TestCommandTest::aRunReplacedByARefusedOneIsMarkedStopped() {
    TForm1 form;
    startLongRun(form);
    // Waiting for red makes sure that the run is under way and has left something to be marked as
    // stopped.
    QTRY_VERIFY_WITH_TIMEOUT(anyPixel(form.PaintBox1->raster(), colourRed), runTimeoutMs);
    // Only f2 is broken. The refusal still ends the running test, so the note has to say both that
    // the plot is old and that it is unfinished.
    setInputs(form, "x^2", "y+", "-1", "3", "0", "1");
    QCOMPARE(runTest(form).status, RunStatus::Refused);
    QVERIFY(!form.testRunning());
    for (PlotBox* plot : {form.PaintBox1, form.PaintBox2}) {
        QCOMPARE(plot->note(), QStringLiteral("Previous test, stopped"));
        QVERIFY(plot->dimmed());
    }
    QVERIFY(form.MessageLine->text().contains("f2"));
}

void TestCommandTest::unwritableLatexFileIsReported() {
    QVERIFY(QDir().mkdir("f2.tex"));  // a directory where the file should go
    TForm1 form;
    setInputs(form, "x", "y", "0", "1", "0", "1");
    const RunSummary s = runTest(form);
    QCOMPARE(s.status, RunStatus::Completed);  // the test goes on
    // The message line carries the file error even though the run itself counts as completed.
    QVERIFY2(form.MessageLine->text().contains("f2.tex"), qPrintable(form.MessageLine->text()));
    QVERIFY(identityPlot(form.PaintBox1->raster()));
}

void TestCommandTest::floatingPointFaultIsReported() {
    TForm1 form;
    form.RigorousRounding1->setChecked(false);  // faults end a run in nearest rounding
    // At x = 10 the formula reaches 1e400, past the largest double, so evaluating it up to that
    // bound overflows.
    setInputs(form, "x^400", "y", "-1", "10", "0", "1");
    setPrecision(form, "0.5");
    const RunSummary s = runTest(form);
    QCOMPARE(s.status, RunStatus::Fault);
    QVERIFY2(form.MessageLine->text().contains("overflow"), qPrintable(form.MessageLine->text()));
    QVERIFY(form.RunLine->text().contains("ended by a fault"));
    QCOMPARE(form.PaintBox1->note(), QStringLiteral("ended by a fault"));
    QVERIFY(!form.testRunning());
    // The window stays usable.
    setInputs(form, "x", "y", "0", "1", "0", "1");
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    QVERIFY(form.MessageLine->text().isEmpty());
}

void TestCommandTest::clearWhitensTheImagePlotOnly() {
    TForm1 form;
    setInputs(form, "x", "y", "-1", "4", "0", ".2");
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    // The identity sends the domain [-1, 4] by [0, 0.2] well inside the fixed image window, so
    // these moves leave visible marks.
    for (int x = 0; x < dataSize(form.PaintBox1).width(); x += 7) form.PaintBox1MouseMove(x, 50);
    QVERIFY(anyPixel(form.PaintBox2->raster(), colourBlue));

    form.Button1->click();
    QVERIFY(allPixels(form.PaintBox2->raster(), colourWhite));
    QVERIFY(identityPlot(form.PaintBox1->raster()));
    // Marks accumulate again after a clear.
    form.PaintBox1MouseMove(10, 10);
    QVERIFY(anyPixel(form.PaintBox2->raster(), colourBlue));
}

void TestCommandTest::statusLineShowsLevelsLiveAndThePlotIsNeverWhite() {
    TForm1 form;
    startLongRun(form);
    // What is not classified yet is grey from the start, never white.
    QTRY_VERIFY_WITH_TIMEOUT(form.PaintBox1->paintedCount() >= 2, runTimeoutMs);
    QVERIFY(!anyPixel(form.PaintBox1->raster(), colourWhite));
    const QRegularExpression level(QStringLiteral("level (\\d+) \\((\\d+) candidates"));
    // Until the line first matches, captured(1) is empty and toInt() gives 0, so the wait simply
    // goes on.
    QTRY_VERIFY_WITH_TIMEOUT(level.match(form.RunLine->text()).captured(1).toInt() >= 5, runTimeoutMs);
    QVERIFY(level.match(form.RunLine->text()).captured(2).toInt() > 0);
    const QString line = form.RunLine->text();
    for (const char* part : {"Map of the plane", "candidates", "in use", "boxes classified", "of the area proven",
                             " s,", "rigorous rounding"})
        QVERIFY2(line.contains(part), qPrintable(line));
    // Grey still present shows that the run was caught midway, which gives the check for white its
    // meaning.
    QVERIFY(anyPixel(form.PaintBox1->raster(), colourPending));
    QVERIFY(!anyPixel(form.PaintBox1->raster(), colourWhite));
    form.ButtonStopClick();
    // Stopping is a request: the run ends a little later, so the test waits before it starts
    // another.
    QTRY_VERIFY_WITH_TIMEOUT(!form.testRunning(), runTimeoutMs);
    QVERIFY(!form.LevelBar->isVisible());

    // A completed test covers the whole plot with classified boxes.
    setInputs(form, "x^2", "y", "-1", "3", "0", "1");
    // Far coarser than the long run's 0.0001, so this test reaches its end; boxes along the fold
    // stay undetermined but still count as cover.
    setPrecision(form, "0.02");
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    QCOMPARE(uncoveredColumns(form.PaintBox1->raster()), 0);
}

void TestCommandTest::stoppedTestKeepsWhatWasPaintedAndSaysSo() {
    TForm1 form;
    form.show();
    // Created before the run starts, so that the signal cannot be missed.
    QSignalSpy finished(&form, &TForm1::testFinished);
    startLongRun(form);
    form.activateWindow();
    // Key presses depend on the active window, so the test waits for activation before it sends
    // Escape.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(form.testRunning());
    QVERIFY(form.ButtonStop->isEnabled());
    // The plot grows while the test runs, and the window answers the pointer.
    QTRY_VERIFY_WITH_TIMEOUT(anyPixel(form.PaintBox1->raster(), colourRed), runTimeoutMs);
    QVERIFY(form.RunLine->text().startsWith("Map of the plane, level"));
    // The last column stands for the upper x bound, so the label must read 3 exactly while the run
    // is still going.
    form.PaintBox1MouseMove(dataSize(form.PaintBox1).width() - 1, 0);
    QCOMPARE(form.Label1->text(), QStringLiteral("x = 3"));
    QVERIFY(anyPixel(form.PaintBox2->raster(), colourBlue));

    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(finished.wait(runTimeoutMs));
    const RunSummary s = finished.takeFirst().at(0).value<RunSummary>();
    QCOMPARE(s.status, RunStatus::Stopped);
    QVERIFY(s.proven > 0);
    QVERIFY(!form.testRunning());
    QVERIFY(!form.ButtonStop->isEnabled());
    QVERIFY2(form.RunLine->text().startsWith("Map of the plane, stopped: "), qPrintable(form.RunLine->text()));
    QCOMPARE(form.PaintBox1->note(), QStringLiteral("stopped"));
    // A stopped plot belongs to the current test, so it gets a note but is not dimmed; dimming is
    // for plots of a previous test.
    QVERIFY(!form.PaintBox1->dimmed());
    QVERIFY(anyPixel(form.PaintBox1->raster(), colourRed));
    // The boxes proven before the stop are kept, and their number agrees with the summary.
    QCOMPARE(In::boxList(form).size(), s.proven);
}

void TestCommandTest::afterStopTheFocusIsOnTheTestButton() {
    TForm1 form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QSignalSpy finished(&form, &TForm1::testFinished);
    startLongRun(form);
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(form.ButtonStop->isEnabled());
    // Focus arrives as it would from the Tab key, so the Space below presses Stop the way a
    // keyboard user does.
    form.ButtonStop->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form.ButtonStop, Qt::Key_Space);
    QVERIFY(finished.wait(runTimeoutMs));
    // Stop is disabled when the run ends, and Qt then moves the focus of a disabled widget along
    // the tab order; the form has to put it on Button2 instead of leaving that to chance.
    QCOMPARE(QApplication::focusWidget(), form.Button2);
    // A line edit selects its text when it gets the focus by tabbing, so a selection would show
    // that the focus had passed through a field.
    for (QLineEdit* e : form.findChildren<QLineEdit*>()) QVERIFY2(!e->hasSelectedText(), qPrintable(e->objectName()));
}

void TestCommandTest::nearestRoundingIsUsedAndShown() {
    TForm1 form;
    // trigger() toggles the action, which starts checked; the second trigger below switches
    // rigorous rounding on again.
    form.RigorousRounding1->trigger();
    QVERIFY(!form.RigorousRounding1->isChecked());
    setInputs(form, "x", "y", "0", "1", "0", "1");
    const RunSummary s = runTest(form);
    QCOMPARE(s.status, RunStatus::Completed);
    QCOMPARE(s.arithmetic, Arithmetic::Nearest);
    QVERIFY(form.RunLine->text().endsWith("nearest rounding"));
    form.RigorousRounding1->trigger();
    // The fields still hold the same inputs, so only the arithmetic differs from the first run.
    QCOMPARE(runTest(form).arithmetic, Arithmetic::Rigorous);
}

void TestCommandTest::secondTestReplacesARunningOne() {
    TForm1 form;
    QSignalSpy finished(&form, &TForm1::testFinished);
    startLongRun(form);
    QTRY_VERIFY_WITH_TIMEOUT(anyPixel(form.PaintBox1->raster(), colourRed), runTimeoutMs);
    form.Button2Click();  // the same long run again, replacing the first

    setInputs(form, "x", "y", "-1", "4", "0", ".2");
    form.Button2Click();
    QVERIFY(finished.wait(runTimeoutMs));
    QTest::qWait(100);  // the old run has nothing left to report
    // Three runs were started and one reports: a replaced run ends without emitting testFinished.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).value<RunSummary>().status, RunStatus::Completed);
    QVERIFY(identityPlot(form.PaintBox1->raster()));
    QVERIFY(form.PaintBox1->note().isEmpty());
    QCOMPARE(In::boxList(form).size(), std::size_t(1));
    // The long run had an upper bound of 3 and many boxes; 4 here and a single box above show that
    // nothing of it leaked into the new state.
    QCOMPARE(In::xSup(form), 4.0);
}

void TestCommandTest::closingTheWindowStopsARunningTest() {
    // Held by pointer so that the form can be destroyed inside the test, while its run may still
    // be winding down.
    auto form = std::make_unique<TForm1>();
    form->show();
    startLongRun(*form);
    QTRY_VERIFY_WITH_TIMEOUT(anyPixel(form->PaintBox1->raster(), colourRed), runTimeoutMs);
    QVERIFY(form->close());
    form.reset();  // returns once the worker has wound down
}

void TestCommandTest::farDomainsFillThePlot_data() {
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<double>("eps");
    // The Ribbon shifted by 123456789 along x.
    QTest::newRow("shifted Ribbon")
        << QStringList{"(1-y)*Cos(x-123456789)+1/2*(x-123456789)", "(1-y)*Sin(x-123456789)", "123456788",
                       "123456793", "0", ".1"}
        << 0.02;
    QTest::newRow("at 1e6") << QStringList{"x^2", "y", "1e6", "1000005", "0", "1"} << 0.05;
    // Splitting a width of 1e300 down to 0.01 would be hopeless; the row can finish because the
    // identity is proven on the whole domain at once.
    QTest::newRow("upper bound 1e300") << QStringList{"x", "y", "0", "1e300", "0", "1"} << 0.01;
    // The width, 2e300, is still a finite double.
    QTest::newRow("y up to 1e300") << QStringList{"x", "y", "0", "1", "-1e300", "1e300"} << 0.01;
}

void TestCommandTest::farDomainsFillThePlot() {
    QFETCH(QStringList, inputs);
    QFETCH(double, eps);
    TForm1 form;
    setInputs(form, inputs[0], inputs[1], inputs[2], inputs[3], inputs[4], inputs[5]);
    setPrecision(form, QString::number(eps));
    const RunSummary s = runTest(form);
    QCOMPARE(s.status, RunStatus::Completed);
    QCOMPARE(uncoveredColumns(form.PaintBox1->raster()), 0);
    // The two rows with f1 = x are identity maps, so their plots can be checked pixel by pixel.
    if (inputs[0] == "x") QVERIFY(identityPlot(form.PaintBox1->raster()));
    // The probe reads the plot's corners as its bounds.
    const QSize data = dataSize(form.PaintBox1);
    // Pixel rows count downwards, so the bottom right corner is the upper x bound and the lower y
    // bound, inputs 3 and 4.
    form.PaintBox1MouseMove(data.width() - 1, data.height() - 1);
    QCOMPARE(In::mouseX(form), inputs[3].toDouble());
    QCOMPARE(In::mouseY(form), inputs[4].toDouble());
}

void TestCommandTest::imageWindowFitsTheImageOfTheDomain() {
    TForm1 form;
    form.FitImage1->trigger();
    // Fills in the Ribbon's formulas and domain, so the precision is set after it.
    form.Ribbonfunction1Click();
    setPrecision(form, "0.05");
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    // The Ribbon's image is about [-0.014, 1.35] x [-0.84, 1]: the window holds
    // it with a little room and is far smaller than the fixed one.
    const double xlo = In::imageXInf(form), xhi = In::imageXSup(form);
    const double ylo = In::imageYInf(form), yhi = In::imageYSup(form);
    const QString window = QString("%1 %2 %3 %4").arg(xlo).arg(xhi).arg(ylo).arg(yhi);
    // The image is about 1.36 wide, so a limit of 3 leaves room for a margin but rules out the
    // fixed window, which is 18 wide.
    QVERIFY2(xlo <= -0.014 && xhi >= 1.35 && xhi - xlo <= 3, qPrintable(window));
    QVERIFY2(ylo <= -0.84 && yhi >= 1 && yhi - ylo <= 3, qPrintable(window));
    QCOMPARE(form.Label4->text(), QString::number(xlo));
    const repere& frame = form.PaintBox2->frame();
    // The frame used for drawing must agree with the bounds the form keeps, or marks would not
    // match the labels.
    QCOMPARE(frame.xRange.lower(), xlo);
    QCOMPARE(frame.yRange.upper(), yhi);
    // Off again: the fixed window.
    form.FitImage1->trigger();
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    QCOMPARE(In::imageXInf(form), -9.0);
}

QTEST_MAIN(TestCommandTest)
#include "test_command_test.moc"
