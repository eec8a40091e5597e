// The pointer probe: readouts of the world position under the pointer, and
// the marks of its image in the image plot.
#include "app_support.h"
#include "plot/repere.h"

using namespace app_test;

namespace {

// The pixels of the mark the probe paints for the image point (p, q).
PixelRect markPixels(TForm1& form, double p, double q) {
    // The mark is a box of half-width 0.01 around the point, with items counted from 1: (0, -2)
    // gives [-0.01, 0.01] x [-2.01, -1.99].
    box mark(2);
    mark.item(1) = interval(p) + interval(-0.01, 0.01);
    mark.item(2) = interval(q) + interval(-0.01, 0.01);
    // Frame and size are read at the time of the call, so the result fits the plot as it is now.
    // Call this after the run or resize under test, not before.
    const repere& frame = form.PaintBox2->frame();
    const QSize data = dataSize(form.PaintBox2);
    // The result is dereferenced directly, so the point must be one whose mark has a pixel
    // rectangle in the current frame.
    return *boxToPixels(frame.xRange, frame.yRange, data.width(), data.height(), mark);
}

// Every pixel of the plot is blue inside the rectangle and white outside.
bool onlyMark(const Raster& r, const PixelRect& m) {
    // The corners come in no fixed order, as pixel rows grow downwards while q grows upwards, so
    // they are sorted first.
    const int x0 = std::min(m.x1, m.x2), x1 = std::max(m.x1, m.x2);
    const int y0 = std::min(m.y1, m.y2), y1 = std::max(m.y1, m.y2);
    // An empty rectangle is refused; otherwise a plot with no mark at all would pass as correct.
    if (x1 <= x0 || y1 <= y0) return false;
    for (int y = 0; y < r.clientHeight(); ++y)
        for (int x = 0; x < r.clientWidth(); ++x) {
            // The right and lower edges are left out: corners at 10 and 14 cover columns 10 to 13.
            const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            if (r.pixel(x, y) != (inside ? colourBlue : colourWhite)) return false;
        }
    return true;
}

}  // namespace

class ProbeTest : public QObject {
    Q_OBJECT

private slots:
    void init() { scratch_ = std::make_unique<ScratchDirectory>(); }
    void cleanup() { scratch_.reset(); }

    void beforeAnyTestReadsZeroAndMarksNothing();
    void readoutsAtTheCorners_data();
    void readoutsAtTheCorners();
    void markFallsOnTheImagePoint_data();
    void markFallsOnTheImagePoint();
    void noMarkWhereTheMapHasNoValue();
    void pointerMovesReachTheProbe();
    void marksSurviveAResize();

private:
    std::unique_ptr<ScratchDirectory> scratch_;
};

void ProbeTest::beforeAnyTestReadsZeroAndMarksNothing() {
    TForm1 form;
    // The pointer is well away from the corner, so the zeros below come from the missing run and
    // not from the position.
    form.PaintBox1MouseMove(300, 200);
    QCOMPARE(form.Label1->text(), QStringLiteral("x = 0"));
    QCOMPARE(form.Label2->text(), QStringLiteral("y = 0"));
    QVERIFY(allPixels(form.PaintBox2->raster(), colourWhite));
}

void ProbeTest::readoutsAtTheCorners_data() {
    QTest::addColumn<QStringList>("bounds");
    QTest::addColumn<bool>("right");
    QTest::addColumn<bool>("bottom");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    // Both lists describe the same box, [-1, 4] x [0, 0.2], so the reversed rows expect the same
    // readouts as the plain ones.
    const QStringList plain{"-1", "4", "0", ".2"}, reversed{"4", "-1", ".2", "0"};
    QTest::newRow("top left") << plain << false << false << "x = -1" << "y = 0.2";
    QTest::newRow("bottom right") << plain << true << true << "x = 4" << "y = 0";
    // Reversed bounds read as the plot draws them: -1 at the left, 0 at the
    // bottom.
    QTest::newRow("reversed top left") << reversed << false << false << "x = -1" << "y = 0.2";
    QTest::newRow("reversed bottom right") << reversed << true << true << "x = 4" << "y = 0";
}

void ProbeTest::readoutsAtTheCorners() {
    QFETCH(QStringList, bounds);
    QFETCH(bool, right);
    QFETCH(bool, bottom);
    QFETCH(QString, x);
    QFETCH(QString, y);
    TForm1 form;
    setInputs(form, "x", "y", bounds[0], bounds[1], bounds[2], bounds[3]);
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    const QSize data = dataSize(form.PaintBox1);
    // The last pixel is at width - 1 and height - 1. The rows expect it to read the far bound
    // itself, 4 and 0, just as the first pixel reads -1 and 0.2.
    form.PaintBox1MouseMove(right ? data.width() - 1 : 0, bottom ? data.height() - 1 : 0);
    QCOMPARE(form.Label1->text(), x);
    QCOMPARE(form.Label2->text(), y);
    // Every column reads a point of the box the plot draws in that column.
    for (int X = 0; X < data.width(); X += 37) {
        // The range of 5 is shared among the columns. In an area 500 wide each takes 0.01, so
        // column 37 must read between -0.63 and -0.62; 1e-12 allows for rounding.
        form.PaintBox1MouseMove(X, 0);
        const double width = 5.0 / data.width();
        QVERIFY(In::mouseX(form) >= -1 + X * width - 1e-12);
        QVERIFY(In::mouseX(form) <= -1 + (X + 1) * width + 1e-12);
    }
}

void ProbeTest::markFallsOnTheImagePoint_data() {
    QTest::addColumn<bool>("planeMap");
    QTest::addColumn<QString>("f1");
    QTest::addColumn<QString>("f2");
    QTest::addColumn<double>("p");
    QTest::addColumn<double>("q");
    // Bounds [-1, 4] x [0, 1]: the top left pixel is the point (-1, 1).
    QTest::newRow("identity") << true << "x" << "y" << -1.0 << 1.0;
    // Worked by hand from the point (-1, 1): x + y = 0 and x - y = -2.
    QTest::newRow("plane map") << true << "x+y" << "x-y" << 0.0 << -2.0;
    // A curve is written in x alone: the mark is f at the pointer's x.
    QTest::newRow("curve") << false << "x" << "x^2-1" << -1.0 << 0.0;
}

void ProbeTest::markFallsOnTheImagePoint() {
    QFETCH(bool, planeMap);
    QFETCH(QString, f1);
    QFETCH(QString, f2);
    QFETCH(double, p);
    QFETCH(double, q);
    TForm1 form;
    setPlaneMap(form, planeMap);
    setPrecision(form, "0.5");
    setInputs(form, f1, f2, "-1", "4", "0", "1");
    runTest(form);
    QVERIFY(In::tested(form));
    // The image plot must be blank before the pointer moves, as onlyMark accepts no blue or other
    // colour outside the one mark.
    QVERIFY(allPixels(form.PaintBox2->raster(), colourWhite));
    form.PaintBox1MouseMove(0, 0);
    QCOMPARE(In::mouseX(form), -1.0);
    QCOMPARE(In::mouseY(form), 1.0);
    QVERIFY(onlyMark(form.PaintBox2->raster(), markPixels(form, p, q)));
}

void ProbeTest::noMarkWhereTheMapHasNoValue() {
    TForm1 form;
    setPrecision(form, "1");
    setInputs(form, "ln(x)", "sqrt(y)", "-1", "1", "-1", "1");
    runTest(form);
    QVERIFY(In::tested(form));
    // The length of the message is kept to show that probing a point without a value writes no
    // further text.
    const int before = form.MessageLine->text().size();
    const QSize data = dataSize(form.PaintBox1);
    // One missing component is enough to leave out the mark. At the top left, (-1, 1), only ln
    // fails; at the bottom right, (1, -1), only sqrt does.
    for (const QPoint& at : {QPoint(0, 0), QPoint(data.width() - 1, data.height() - 1)}) {
        form.PaintBox1MouseMove(at.x(), at.y());  // ln(-1), sqrt(-1)
        QVERIFY(allPixels(form.PaintBox2->raster(), colourWhite));
    }
    QCOMPARE(form.MessageLine->text().size(), before);
    // The top right is (1, 1), where both have a value: the mark is at (0, 1). It also shows that
    // the two failed probes left nothing behind.
    form.PaintBox1MouseMove(data.width() - 1, 0);  // ln(1), sqrt(1)
    QVERIFY(onlyMark(form.PaintBox2->raster(), markPixels(form, 0.0, 1.0)));
}

void ProbeTest::pointerMovesReachTheProbe() {
    TForm1 form;
    setInputs(form, "x", "y", "-1", "4", "0", "1");
    form.show();
    // Unlike the direct calls to PaintBox1MouseMove elsewhere, this test sends real mouse events,
    // so the window has to be on the screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    // A pointer over the data area's top-left pixel reads its corner; over
    // the axes, nothing happens.
    const QRect data = form.PaintBox1->dataRect();
    QTest::mouseMove(form.PaintBox1, data.topLeft());
    QTRY_COMPARE(form.Label1->text(), QStringLiteral("x = -1"));
    QCOMPARE(form.Label2->text(), QStringLiteral("y = 1"));
    // This is 5 pixels below the last data row, in the last column. If it were read as data, x
    // would change from -1 to 4.
    QTest::mouseMove(form.PaintBox1, data.bottomRight() + QPoint(0, 5));
    // Nothing is expected to happen, so there is no condition to wait for; a fixed pause gives a
    // wrong update time to appear.
    QTest::qWait(50);
    QCOMPARE(form.Label1->text(), QStringLiteral("x = -1"));
}

void ProbeTest::marksSurviveAResize() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    setInputs(form, "x", "y", "-1", "4", "0", "1");
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    form.PaintBox1MouseMove(0, 0);
    form.resize(1300, 850);
    QTRY_VERIFY(form.PaintBox2->width() > 400);
    // markPixels now uses the new size, so the mark must have been painted again at its image
    // point in the new scale.
    QVERIFY(onlyMark(form.PaintBox2->raster(), markPixels(form, -1, 1)));
}

QTEST_MAIN(ProbeTest)
#include "probe_test.moc"
