// The pointer probe: readouts of the world position under the pointer, and
// the marks of its image in the image plot.
#include "app_support.h"
#include "plot/repere.h"

using namespace app_test;

namespace {

// The pixels of the mark the probe paints for the image point (p, q).
PixelRect markPixels(const TForm1& form, double p, double q) {
    box mark(2);
    mark.item(1) = interval(p) + interval(-0.01, 0.01);
    mark.item(2) = interval(q) + interval(-0.01, 0.01);
    const repere& frame = In::imageFrame(form);
    return *boxToPixels(frame.xRange, frame.yRange, 337, 265, mark);
}

// Every pixel of the plot is blue inside the rectangle and white outside.
bool onlyMark(const Raster& r, const PixelRect& m) {
    const int x0 = std::min(m.x1, m.x2), x1 = std::max(m.x1, m.x2);
    const int y0 = std::min(m.y1, m.y2), y1 = std::max(m.y1, m.y2);
    if (x1 <= x0 || y1 <= y0) return false;
    for (int y = 0; y < r.clientHeight(); ++y)
        for (int x = 0; x < r.clientWidth(); ++x) {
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

private:
    std::unique_ptr<ScratchDirectory> scratch_;
};

void ProbeTest::beforeAnyTestReadsZeroAndMarksNothing() {
    TForm1 form;
    form.PaintBox1MouseMove(300, 200);
    QCOMPARE(form.Label1->text(), QStringLiteral("x = 0"));
    QCOMPARE(form.Label2->text(), QStringLiteral("y = 0"));
    QVERIFY(allPixels(form.PaintBox2->raster(), colourWhite));
}

void ProbeTest::readoutsAtTheCorners_data() {
    QTest::addColumn<QStringList>("bounds");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    const QStringList plain{"-1", "4", "0", ".2"}, reversed{"4", "-1", ".2", "0"};
    QTest::newRow("top left") << plain << QPoint(0, 0) << "x = -1" << "y = 0.2";
    QTest::newRow("bottom right") << plain << QPoint(496, 360) << "x = 4" << "y = 0";
    QTest::newRow("middle") << plain << QPoint(248, 180) << "x = 1.5" << "y = 0.1";
    // Reversed bounds are read as typed, although the plot is the same.
    QTest::newRow("reversed top left") << reversed << QPoint(0, 0) << "x = 4" << "y = 0";
    QTest::newRow("reversed bottom right") << reversed << QPoint(496, 360) << "x = -1" << "y = 0.2";
}

void ProbeTest::readoutsAtTheCorners() {
    QFETCH(QStringList, bounds);
    QFETCH(QPoint, pixel);
    QFETCH(QString, x);
    QFETCH(QString, y);
    TForm1 form;
    setInputs(form, "x", "y", bounds[0], bounds[1], bounds[2], bounds[3]);
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    form.PaintBox1MouseMove(pixel.x(), pixel.y());
    QCOMPARE(form.Label1->text(), x);
    QCOMPARE(form.Label2->text(), y);
}

void ProbeTest::markFallsOnTheImagePoint_data() {
    QTest::addColumn<bool>("planeMap");
    QTest::addColumn<QString>("f1");
    QTest::addColumn<QString>("f2");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<double>("p");
    QTest::addColumn<double>("q");
    // Bounds [-1, 4] x [0, 1]: pixel (248, 180) is the point (1.5, 0.5).
    QTest::newRow("identity") << true << "x" << "y" << QPoint(248, 180) << 1.5 << 0.5;
    QTest::newRow("plane map") << true << "x+y" << "x-y" << QPoint(248, 180) << 2.0 << 1.0;
    // A curve is written in x alone: the mark is f at the pointer's x.
    QTest::newRow("curve") << false << "x" << "x^2-1" << QPoint(248, 180) << 1.5 << 1.25;
}

void ProbeTest::markFallsOnTheImagePoint() {
    QFETCH(bool, planeMap);
    QFETCH(QString, f1);
    QFETCH(QString, f2);
    QFETCH(QPoint, pixel);
    QFETCH(double, p);
    QFETCH(double, q);
    TForm1 form;
    setPlaneMap(form, planeMap);
    setPrecision(form, "0.5");
    setInputs(form, f1, f2, "-1", "4", "0", "1");
    runTest(form);
    QVERIFY(In::tested(form));
    QVERIFY(allPixels(form.PaintBox2->raster(), colourWhite));
    form.PaintBox1MouseMove(pixel.x(), pixel.y());
    QCOMPARE(In::mouseX(form), 1.5);
    QCOMPARE(In::mouseY(form), 0.5);
    QVERIFY(onlyMark(form.PaintBox2->raster(), markPixels(form, p, q)));
}

void ProbeTest::noMarkWhereTheMapHasNoValue() {
    TForm1 form;
    setPrecision(form, "1");
    setInputs(form, "ln(x)", "sqrt(y)", "-1", "1", "-1", "1");
    runTest(form);
    QVERIFY(In::tested(form));
    const int before = form.MessageLine->text().size();
    for (const QPoint& at : {QPoint(0, 0), QPoint(496, 360), QPoint(248, 180)}) {
        form.PaintBox1MouseMove(at.x(), at.y());  // ln(-1), sqrt(-1), ln(0)
        QVERIFY(allPixels(form.PaintBox2->raster(), colourWhite));
    }
    QCOMPARE(form.MessageLine->text().size(), before);
    form.PaintBox1MouseMove(496, 0);  // ln(1), sqrt(1)
    QVERIFY(onlyMark(form.PaintBox2->raster(), markPixels(form, 0.0, 1.0)));
}

void ProbeTest::pointerMovesReachTheProbe() {
    TForm1 form;
    setInputs(form, "x", "y", "-1", "4", "0", "1");
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    QTest::mouseMove(form.PaintBox1, QPoint(248, 180));
    QTRY_COMPARE(form.Label1->text(), QStringLiteral("x = 1.5"));
    QCOMPARE(form.Label2->text(), QStringLiteral("y = 0.5"));
}

QTEST_MAIN(ProbeTest)
#include "probe_test.moc"
