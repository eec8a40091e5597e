// The test command: painting of the domain plot, the state it sets, the clear
// command, stopping, replacing a run, and inputs the test refuses.
#include <QFile>

#include "app_support.h"
#include "plot/repere.h"

using namespace app_test;

namespace {

// A map that folds [-1, 1] onto itself: x in [1, 3] is proven early, the
// fold never is, so at a small precision the run goes on for a long time.
void startLongRun(TForm1& form) {
    setInputs(form, "x^2", "y", "-1", "3", "0", "1");
    setPrecision(form, "0.0001");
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
                qWarning("pixel (%d, %d) is %s", x, y, qPrintable(colourName(r.pixel(x, y))));
                return false;
            }
        }
    return true;
}

}  // namespace

class TestCommandTest : public QObject {
    Q_OBJECT

private slots:
    void init() { scratch_ = std::make_unique<ScratchDirectory>(); }
    void cleanup() { scratch_.reset(); }

    void identityMapIsProvenAtOnce();
    void curveTestPaintsWithARedOutline();
    void refusedInputsAreShownAndChangeNothing_data();
    void refusedInputsAreShownAndChangeNothing();
    void unwritableLatexFileIsReported();
    void floatingPointFaultIsReported();
    void clearWhitensTheImagePlotOnly();
    void stoppedTestKeepsWhatWasPainted();
    void secondTestReplacesARunningOne();
    void closingTheWindowStopsARunningTest();

private:
    std::unique_ptr<ScratchDirectory> scratch_;
};

void TestCommandTest::identityMapIsProvenAtOnce() {
    TForm1 form;
    setInputs(form, "x", "y", "-1", "4", "0", ".2");
    const RunSummary s = runTest(form);
    QCOMPARE(s.status, RunStatus::Completed);
    QCOMPARE(s.proven, std::size_t(1));
    QCOMPARE(s.undetermined, std::size_t(0));
    QVERIFY(identityPlot(form.PaintBox1->raster()));
    QVERIFY(allPixels(form.PaintBox2->raster(), colourWhite));

    QVERIFY(In::tested(form));
    QCOMPARE(In::xInf(form), -1.0);
    QCOMPARE(In::xSup(form), 4.0);
    QCOMPARE(In::yInf(form), 0.0);
    QCOMPARE(In::ySup(form), 0.2);
    const std::vector<box>& proven = In::boxList(form);
    QCOMPARE(proven.size(), std::size_t(1));
    QCOMPARE(proven[0].item(1).lower(), -1.0);
    QCOMPARE(proven[0].item(2).upper(), 0.2);
    const QStringList labels{form.Label4->text(), form.Label5->text(), form.Label6->text(), form.Label7->text()};
    QCOMPARE(labels, (QStringList{"-9", "9", "-8", "8"}));
    QCOMPARE(In::imageXInf(form), -9.0);
    QCOMPARE(In::imageYSup(form), 8.0);
    QCOMPARE(form.RunLine->text().toStdString(), summaryLine(s));
    QVERIFY(form.MessageLine->text().isEmpty());
    for (const char* file : {"f1.tex", "f2.tex", "df1-dx1.tex", "df1-dx2.tex", "df2-dx1.tex", "df2-dx2.tex"})
        QVERIFY2(QFile::exists(file), file);

    // A second run of the same test gives the same plots.
    const std::vector<Colour> first(form.PaintBox1->raster().data(),
                                    form.PaintBox1->raster().data() + 497 * 361);
    form.PaintBox1MouseMove(100, 100);
    QVERIFY(!allPixels(form.PaintBox2->raster(), colourWhite));
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    QVERIFY(std::equal(first.begin(), first.end(), form.PaintBox1->raster().data()));
    QVERIFY(allPixels(form.PaintBox2->raster(), colourWhite));
    QCOMPARE(In::boxList(form).size(), std::size_t(1));
}

void TestCommandTest::curveTestPaintsWithARedOutline() {
    TForm1 form;
    setPlaneMap(form, false);
    setInputs(form, "x", "x^2", "-1", "1", "0", "1");
    const RunSummary s = runTest(form);
    QCOMPARE(s.status, RunStatus::Completed);
    QVERIFY(allPixels(form.PaintBox1->raster(), colourRed));
    const QStringList labels{form.Label4->text(), form.Label5->text(), form.Label6->text(), form.Label7->text()};
    QCOMPARE(labels, (QStringList{"-1", "10", "-2", "2"}));
    QVERIFY(QFile::exists("df1-dx.tex"));
    QVERIFY(!QFile::exists("df1-dx1.tex"));

    // An Examples command brings the next test back to the map of the plane.
    form.Mfunction1Click();
    setInputs(form, "x", "y", "-1", "1", "0", "1");
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    QCOMPARE(form.PaintBox1->raster().pixel(0, 100), colourOlive);
    QCOMPARE(form.Label4->text(), QStringLiteral("-9"));
}

void TestCommandTest::refusedInputsAreShownAndChangeNothing_data() {
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QStringList>("message");  // parts the message must hold
    QTest::newRow("f1 rejected") << QStringList{"x+", "y", "0", "1", "0", "1"}
                                 << QStringList{"f1", "rejected", "syntax error"};
    QTest::newRow("f2 empty") << QStringList{"x", "  ", "0", "1", "0", "1"} << QStringList{"f2", "empty"};
    QTest::newRow("unknown variable") << QStringList{"x", "y*t", "0", "1", "0", "1"}
                                      << QStringList{"f2", "\"t\""};
    QTest::newRow("bound overflows") << QStringList{"x", "y", "0", "1e999", "0", "1"}
                                     << QStringList{"upper bound of x", "1e999", "finite"};
}

void TestCommandTest::refusedInputsAreShownAndChangeNothing() {
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, message);
    TForm1 form;
    // A first test paints the plots and sets the state the refusal must keep.
    setInputs(form, "x", "y", "-1", "4", "0", ".2");
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    form.PaintBox1MouseMove(100, 100);
    const std::vector<Colour> image(form.PaintBox2->raster().data(),
                                    form.PaintBox2->raster().data() + 337 * 265);

    setInputs(form, inputs[0], inputs[1], inputs[2], inputs[3], inputs[4], inputs[5]);
    const RunSummary s = runTest(form);
    QCOMPARE(s.status, RunStatus::Refused);
    for (const QString& part : message)
        QVERIFY2(form.MessageLine->text().contains(part), qPrintable(form.MessageLine->text()));
    QVERIFY(identityPlot(form.PaintBox1->raster()));
    QVERIFY(std::equal(image.begin(), image.end(), form.PaintBox2->raster().data()));
    QCOMPARE(In::xSup(form), 4.0);
    QVERIFY(!form.ButtonStop->isEnabled());

    // The probe keeps working on the last accepted pair (identity): the mark
    // lands where the pointer is.
    form.Button1Click();
    form.PaintBox1MouseMove(248, 180);
    QCOMPARE(In::mouseX(form), 1.5);
    QVERIFY(!allPixels(form.PaintBox2->raster(), colourWhite));
}

void TestCommandTest::unwritableLatexFileIsReported() {
    QVERIFY(QDir().mkdir("f2.tex"));  // a directory where the file should go
    TForm1 form;
    setInputs(form, "x", "y", "0", "1", "0", "1");
    const RunSummary s = runTest(form);
    QCOMPARE(s.status, RunStatus::Completed);  // the test goes on
    QVERIFY2(form.MessageLine->text().contains("f2.tex"), qPrintable(form.MessageLine->text()));
    QVERIFY(identityPlot(form.PaintBox1->raster()));
}

void TestCommandTest::floatingPointFaultIsReported() {
    TForm1 form;
    setInputs(form, "x^400", "y", "-1", "10", "0", "1");
    setPrecision(form, "0.5");
    const RunSummary s = runTest(form);
    QCOMPARE(s.status, RunStatus::Fault);
    QVERIFY2(form.MessageLine->text().contains("overflow"), qPrintable(form.MessageLine->text()));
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
    for (int x = 0; x < 497; x += 7) form.PaintBox1MouseMove(x, 50);
    QVERIFY(anyPixel(form.PaintBox2->raster(), colourBlue));

    form.Button1->click();
    QVERIFY(allPixels(form.PaintBox2->raster(), colourWhite));
    QVERIFY(identityPlot(form.PaintBox1->raster()));
    // Marks accumulate again after a clear.
    form.PaintBox1MouseMove(10, 10);
    QVERIFY(anyPixel(form.PaintBox2->raster(), colourBlue));
}

void TestCommandTest::stoppedTestKeepsWhatWasPainted() {
    TForm1 form;
    form.show();
    QSignalSpy finished(&form, &TForm1::testFinished);
    startLongRun(form);
    form.activateWindow();  // back from the settings dialog, for Esc
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(form.testRunning());
    QVERIFY(form.ButtonStop->isEnabled());
    // The plot grows while the test runs, and the window answers the pointer.
    QTRY_VERIFY_WITH_TIMEOUT(anyPixel(form.PaintBox1->raster(), colourRed), runTimeoutMs);
    QVERIFY(form.RunLine->text().startsWith("Testing:"));
    form.PaintBox1MouseMove(496, 0);
    QCOMPARE(form.Label1->text(), QStringLiteral("x = 3"));
    QVERIFY(anyPixel(form.PaintBox2->raster(), colourBlue));

    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(finished.wait(runTimeoutMs));
    const RunSummary s = finished.takeFirst().at(0).value<RunSummary>();
    QCOMPARE(s.status, RunStatus::Stopped);
    QVERIFY(s.proven > 0);
    QVERIFY(!form.testRunning());
    QVERIFY(!form.ButtonStop->isEnabled());
    QVERIFY(form.RunLine->text().startsWith("Stopped:"));
    QVERIFY(anyPixel(form.PaintBox1->raster(), colourRed));
    QCOMPARE(In::boxList(form).size(), s.proven);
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
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).value<RunSummary>().status, RunStatus::Completed);
    QVERIFY(identityPlot(form.PaintBox1->raster()));
    QCOMPARE(In::boxList(form).size(), std::size_t(1));
    QCOMPARE(In::xSup(form), 4.0);
}

void TestCommandTest::closingTheWindowStopsARunningTest() {
    auto form = std::make_unique<TForm1>();
    form->show();
    startLongRun(*form);
    QTRY_VERIFY_WITH_TIMEOUT(anyPixel(form->PaintBox1->raster(), colourRed), runTimeoutMs);
    QVERIFY(form->close());
    form.reset();  // returns once the worker has wound down
}

QTEST_MAIN(TestCommandTest)
#include "test_command_test.moc"
