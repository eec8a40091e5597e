// Saving the plots (PNG, SVG and PDF, with axes, off the window's thread),
// the command-line tool's SVG writer, and the screenshot of the window.
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSvgRenderer>

#include "app/screenshot.h"
#include "app_support.h"
#include "plot/export/plot_export.h"
#include "plot/recorder.h"

using namespace app_test;

// Checks that a saved plot, read back from its file, shows the same pixels as the raster in
// memory. Several tests fill a form through runFold, save it, then reload the picture and hand it
// to dataMatches, while hasAxes looks at the margin around the data. An SVG is first drawn by
// renderSvg, and a PDF is inspected as bytes. saveTo gives its result and error text to the caller
// directly; savePlot reports through the saveFinished signal, so its tests set up a spy before the
// call.
class PlotSaveTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after every test function, and for every data row too,
    // so the PNG and SVG rows do not share a ScratchDirectory.
    void init() { scratch_ = std::make_unique<ScratchDirectory>(); }
    void cleanup() { scratch_.reset(); }

    void savedPictureHoldsThePlotAndItsAxes_data();
    void savedPictureHoldsThePlotAndItsAxes();
    void svgOfAFinePavingIsSmallAndGroupedByClass();
    void pdfIsOnePageThePlotsSize();
    void savingRunsBehindTheWindowAndReports();
    void saveIntoAMissingFolderFails();
    void toolsSvgMatchesItsRaster();
    void screenshotOfTheSpiralTest();

private:
    std::unique_ptr<ScratchDirectory> scratch_;
};

namespace {

// A plot with red, olive and blue boxes and probe marks.
void runFold(TForm1& form, const QString& eps) {
    setInputs(form, "x^2", "y", "-1", "3", "0", "1");
    setPrecision(form, eps);
    QCOMPARE(runTest(form).status, RunStatus::Completed);
    // Probes every fifth column of row 90. In a data area 400 pixels wide that is 80 positions, x
    // = 0 to 395.
    for (int x = 0; x < dataSize(form.PaintBox1).width(); x += 5) form.PaintBox1MouseMove(x, 90);
}

// An SVG drawn at its own size.
QImage renderSvg(const QString& path) {
    QSvgRenderer svg(path);
    // An invalid file gives a null image, whose size of 0 x 0 fails a caller's size comparison.
    if (!svg.isValid()) return {};
    QImage image(svg.defaultSize(), QImage::Format_RGB32);
    // A new QImage holds uninitialised memory, so any spot the SVG leaves unpainted would be
    // random without this fill.
    image.fill(Qt::white);
    QPainter p(&image);
    svg.render(&p);
    return image;
}

// The pixels of `image` inside `data` are the raster's.
bool dataMatches(const QImage& image, const QRect& data, const Raster& r) {
    // The sizes must agree exactly, since the loop uses the same x and y for both, shifted in the
    // picture by the area's top left corner.
    if (data.size() != QSize(r.clientWidth(), r.clientHeight())) return false;
    // Differences are counted to the end, so the warning tells a few stray pixels from a wholly
    // wrong picture. The mask drops the top byte, which is alpha in a QImage.
    int wrong = 0;
    for (int y = 0; y < r.clientHeight(); ++y)
        for (int x = 0; x < r.clientWidth(); ++x)
            if ((image.pixel(data.left() + x, data.top() + y) & 0xFFFFFF) != (r.pixel(x, y) & 0xFFFFFF)) ++wrong;
    if (wrong) qWarning("%d pixels differ", wrong);
    return wrong == 0;
}

// Some dark pixels (frame, ticks, labels) lie outside the data area.
bool hasAxes(const QImage& image, const QRect& data) {
    int dark = 0, below = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!data.contains(x, y) && qGray(image.pixel(x, y)) < 100) {
                ++dark;
                // QRect::bottom() is the last row inside, so with a bottom of 199 this count
                // starts at row 206. Dark pixels beside the plot or close under it do not add to
                // it and cannot pass the test alone.
                if (y > data.bottom() + 6) ++below;  // tick labels under the plot
            }
    return dark > 100 && below > 10;
}

}  // namespace

void PlotSaveTest::savedPictureHoldsThePlotAndItsAxes_data() {
    // The enum travels as an int, a type Qt Test already knows, and is cast back after QFETCH.
    QTest::addColumn<int>("format");
    QTest::newRow("PNG") << int(PlotBox::Format::Png);
    QTest::newRow("SVG") << int(PlotBox::Format::Svg);
}

void PlotSaveTest::savedPictureHoldsThePlotAndItsAxes() {
    QFETCH(int, format);
    const auto f = PlotBox::Format(format);
    TForm1 form;
    runFold(form, "0.1");
    QString error;
    for (PlotBox* plot : {form.PaintBox1, form.PaintBox2}) {
        const QString path = plot->objectName() + "." + PlotBox::suffix(f);
        QVERIFY2(plot->saveTo(path, f, &error), qPrintable(error));
        const QImage image = f == PlotBox::Format::Png ? QImage(path).convertToFormat(QImage::Format_RGB32)
                                                       : renderSvg(path);
        // The picture covers the whole widget, margins included, whereas the raster covers just
        // the data area; dataRect() tells where that lies.
        QCOMPARE(image.size(), plot->size());
        QVERIFY(dataMatches(image, plot->dataRect(), plot->raster()));
        QVERIFY(hasAxes(image, plot->dataRect()));
    }
    // A blank plot would match its own blank picture, so the colours of the boxes must be there
    // too.
    QVERIFY(anyPixel(form.PaintBox1->raster(), colourBlue));
    QVERIFY(anyPixel(form.PaintBox1->raster(), colourRed));
}

void PlotSaveTest::svgOfAFinePavingIsSmallAndGroupedByClass() {
    TForm1 form;
    runFold(form, "0.002");
    // A coarse paving could pass the size limit below even if written box by box, so the number of
    // boxes is checked first.
    QVERIFY(form.PaintBox1->paintedCount() > 50000);
    QString error;
    QVERIFY2(form.PaintBox1->saveTo("fine.svg", PlotBox::Format::Svg, &error), qPrintable(error));
    QFile file("fine.svg");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // One path for each colour of box and one for the axes, whatever the
    // number of boxes: a few kilobytes, not bytes per box.
    QCOMPARE(text.count("<path"), 4);
    // The closing quote is part of each string, so "proven" is not found by way of
    // "proven-outline".
    for (const char* cls : {"class=\"proven\"", "class=\"proven-outline\"", "class=\"undetermined\"",
                            "class=\"axes\""})
        QVERIFY2(text.contains(cls), cls);
    // With more than 50000 boxes, 200000 bytes leave less than 4 bytes a box.
    QVERIFY2(text.size() < 200000, qPrintable(QString::number(text.size())));
    QVERIFY(dataMatches(renderSvg("fine.svg"), form.PaintBox1->dataRect(), form.PaintBox1->raster()));
}

void PlotSaveTest::pdfIsOnePageThePlotsSize() {
    TForm1 form;
    runFold(form, "0.1");
    QString error;
    QVERIFY2(form.PaintBox1->saveTo("domain.pdf", PlotBox::Format::Pdf, &error), qPrintable(error));
    QFile file("domain.pdf");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    QVERIFY(pdf.startsWith("%PDF-"));
    // The character after /Page is part of each pattern, so the page tree's /Type /Pages is not
    // counted.
    QCOMPARE(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), 1);
    // A page of the plot's size, a point for a pixel.
    const QRegularExpressionMatch box =
        QRegularExpression(R"(/MediaBox \[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s*\])")
            .match(QString::fromLatin1(pdf));
    // The four numbers are two opposite corners, so [0 0 400 300] gives a width of 400 - 0 and a
    // height of 300 - 0.
    QVERIFY(box.hasMatch());
    const QSize size = form.PaintBox1->size();
    QCOMPARE(qRound(box.captured(3).toDouble() - box.captured(1).toDouble()), size.width());
    QCOMPARE(qRound(box.captured(4).toDouble() - box.captured(2).toDouble()), size.height());
    QVERIFY(pdf.contains("/FontFile"));  // the tick labels as text
}

void PlotSaveTest::savingRunsBehindTheWindowAndReports() {
    TForm1 form;
    runFold(form, "0.1");
    QSignalSpy saved(&form, &TForm1::saveFinished);
    form.savePlot(form.PaintBox1, "async.pdf", PlotBox::Format::Pdf);
    QVERIFY(form.saving());
    QVERIFY(form.SaveBar->isVisibleTo(&form));
    // A second save while the first runs is refused, not queued.
    form.savePlot(form.PaintBox2, "second.png", PlotBox::Format::Png);
    // wait() sees only signals sent after it starts. The refusal may already have been sent inside
    // savePlot, which the count covers; the loop then waits until both reports are in.
    QVERIFY(saved.wait(runTimeoutMs) || saved.count() > 0);
    while (saved.count() < 2) QVERIFY(saved.wait(runTimeoutMs));
    // The refused second save has to report first, so entry 0 is the failure and entry 1 the PDF.
    QCOMPARE(saved.at(0).at(0).toBool(), false);
    QVERIFY(saved.at(0).at(1).toString().contains("still being saved"));
    QCOMPARE(saved.at(1).at(0).toBool(), true);
    QVERIFY(QFile::exists("async.pdf"));
    QVERIFY(!QFile::exists("second.png"));
    QVERIFY(!form.saving());
    QVERIFY(!form.SaveBar->isVisibleTo(&form));
    // Success is not shown in the error colour.
    QCOMPARE(form.MessageLine->text(), QStringLiteral("Plot saved to async.pdf."));
    QVERIFY(form.MessageLine->palette().color(QPalette::WindowText) != QColor(192, 0, 0));
}

void PlotSaveTest::saveIntoAMissingFolderFails() {
    TForm1 form;
    QString error;
    for (auto f : {PlotBox::Format::Png, PlotBox::Format::Svg, PlotBox::Format::Pdf}) {
        QVERIFY(!form.PaintBox1->saveTo("missing/plot." + PlotBox::suffix(f), f, &error));
        QVERIFY(!error.isEmpty());
    }
    QSignalSpy saved(&form, &TForm1::saveFinished);
    form.savePlot(form.PaintBox1, "missing/plot.svg", PlotBox::Format::Svg);
    // Here wait() alone must succeed, so the failure has to be reported after savePlot has
    // returned.
    QVERIFY(saved.wait(runTimeoutMs));
    QCOMPARE(saved.at(0).at(0).toBool(), false);
    QVERIFY(form.MessageLine->text().startsWith("The plot could not be saved to missing/plot.svg"));
    QCOMPARE(form.MessageLine->palette().color(QPalette::WindowText), QColor(192, 0, 0));
}

void PlotSaveTest::toolsSvgMatchesItsRaster() {
    // The command-line tool's writer: rectangles in paint order, outlines
    // overlapping their neighbours, as a paving paints them.
    Raster raster(120, 80);
    // The first operation paints the white ground. As in the boxes below, y1 is the lower edge on
    // the screen and has the larger value.
    std::vector<RectangleOp> ops{{0, 80, 120, 0, colourWhite, colourWhite}};
    for (int i = 0; i < 40; ++i) {
        // The remainders scatter the boxes in a repeatable way. i = 1 gives x = 37, y = 23 and a
        // red box from (37, 35) to (48, 22); i = 3 gives a blue one from (1, 81) to (14, 68),
        // which passes the lower edge at 80, so both drawings must clip it alike.
        const int x = (i * 37) % 110, y = (i * 23) % 70;
        const bool proven = i % 3 != 0;
        ops.push_back({x, y + 12, x + 10 + i % 7, y - 1, proven ? colourRed : colourBlue,
                       proven ? colourOlive : colourBlue});
    }
    for (const RectangleOp& op : ops) raster.rectangle(op.x1, op.y1, op.x2, op.y2, op.brush, op.pen);
    QString error;
    QVERIFY2(saveSvg(ops, 120, 80, "tool.svg", &error), qPrintable(error));
    const QImage image = renderSvg("tool.svg");
    QCOMPARE(image.size(), QSize(120, 80));
    // The tool's picture has no margin, so the data area is the whole image.
    QVERIFY(dataMatches(image, QRect(0, 0, 120, 80), raster));
}

void PlotSaveTest::screenshotOfTheSpiralTest() {
    QCOMPARE(takeScreenshot("window.png"), 0);
    const QImage shot("window.png");
    QVERIFY(!shot.isNull());
    QVERIFY(shot.width() >= 1180 && shot.height() >= 760);
}

// The Q_OBJECT class is defined in a .cpp file, so moc's output for it is included here, after the
// class.
QTEST_MAIN(PlotSaveTest)
#include "plot_save_test.moc"
