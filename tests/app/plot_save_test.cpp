// Saving the plots, and the screenshot of the window.
#include <QFile>
#include <QImage>

#include "app/screenshot.h"
#include "app_support.h"

using namespace app_test;

class PlotSaveTest : public QObject {
    Q_OBJECT

private slots:
    void init() { scratch_ = std::make_unique<ScratchDirectory>(); }
    void cleanup() { scratch_.reset(); }

    void savedPngHoldsTheBackingImage();
    void svgRecordsWhatWasPaintedSinceTheLastWipe();
    void saveIntoAMissingFolderFails();
    void screenshotOfTheSpiralTest();

private:
    std::unique_ptr<ScratchDirectory> scratch_;
};

namespace {

bool sameAsRaster(const QString& path, const Raster& r) {
    const QImage image = QImage(path).convertToFormat(QImage::Format_RGB32);
    if (image.size() != QSize(r.clientWidth(), r.clientHeight())) return false;
    for (int y = 0; y < r.clientHeight(); ++y)
        for (int x = 0; x < r.clientWidth(); ++x)
            if (image.pixel(x, y) != r.pixel(x, y)) return false;
    return true;
}

}  // namespace

void PlotSaveTest::savedPngHoldsTheBackingImage() {
    TForm1 form;
    setInputs(form, "x^2", "y", "-1", "3", "0", "1");
    setPrecision(form, "0.1");
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    for (int x = 0; x < 497; x += 5) form.PaintBox1MouseMove(x, 90);
    QString error;
    for (PlotBox* plot : {form.PaintBox1, form.PaintBox2}) {
        const QString path = plot->objectName() + ".png";
        QVERIFY2(plot->savePngTo(path, &error), qPrintable(error));
        QVERIFY(sameAsRaster(path, plot->raster()));
    }
    QVERIFY(anyPixel(form.PaintBox1->raster(), colourBlue));
    QVERIFY(anyPixel(form.PaintBox1->raster(), colourRed));
}

void PlotSaveTest::svgRecordsWhatWasPaintedSinceTheLastWipe() {
    TForm1 form;
    setInputs(form, "x", "y", "0", "1", "0", "1");
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    // The domain plot: the white wipe, then the one proven box.
    const std::vector<RectangleOp>& domain = form.PaintBox1->recorded();
    QCOMPARE(domain.size(), std::size_t(2));
    QCOMPARE(domain[0].brush, colourWhite);
    QCOMPARE(domain[1].brush, colourRed);
    QCOMPARE(domain[1].pen, colourOlive);

    form.PaintBox1MouseMove(10, 10);
    form.PaintBox1MouseMove(20, 20);
    QCOMPARE(form.PaintBox2->recorded().size(), std::size_t(3));
    form.Button1Click();
    QCOMPARE(form.PaintBox2->recorded().size(), std::size_t(1));  // the clear itself
    form.PaintBox1MouseMove(30, 30);

    QString error;
    for (PlotBox* plot : {form.PaintBox1, form.PaintBox2}) {
        const QString path = plot->objectName() + ".svg";
        QVERIFY2(plot->saveSvgTo(path, &error), qPrintable(error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("<svg"));
    }
}

void PlotSaveTest::saveIntoAMissingFolderFails() {
    TForm1 form;
    QString error;
    QVERIFY(!form.PaintBox1->savePngTo("missing/plot.png", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!form.PaintBox1->saveSvgTo("missing/plot.svg", &error));
}

void PlotSaveTest::screenshotOfTheSpiralTest() {
    QCOMPARE(takeScreenshot("window.png"), 0);
    const QImage shot("window.png");
    QVERIFY(!shot.isNull());
    QVERIFY(shot.width() >= 938 && shot.height() >= 600);
}

QTEST_MAIN(PlotSaveTest)
#include "plot_save_test.moc"
