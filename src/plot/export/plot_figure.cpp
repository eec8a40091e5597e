/*
 * Lays out a plot with its frame, ticks and labels, and writes it as PNG, SVG or PDF. layoutPlot
 * fixes the geometry in whole pixels once, and the three writers draw from that layout, so the
 * formats agree on lines and label boxes. PNG copies the raster as it is, while SVG and PDF first
 * gather it into regions of one colour. Output goes through QSaveFile, which replaces the target
 * only on commit, so a save that fails or is cancelled earlier leaves an existing file as it was.
 * Progress counts in thousandths, and cancellation is polled between steps.
 */
#include "plot/export/plot_figure.h"

#include <QBuffer>
#include <QColor>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <string>

#include "plot/regions.h"

namespace {

constexpr int tickLength = 4;
constexpr int labelPad = 2;
constexpr int labelGap = 10;  // between neighbouring labels along the x axis

// Shifts the box without resizing it. Right and bottom are corrected before left and top, so a box
// larger than the picture keeps its start visible and loses its end. QRect's right() is the last
// column inside: a box at x = 95, 10 wide, in a picture 100 wide has right() 104 and moves to
// columns 90..99.
QRect clampedInto(QRect box, QSize size) {
    if (box.right() >= size.width()) box.moveRight(size.width() - 1);
    if (box.left() < 0) box.moveLeft(0);
    if (box.bottom() >= size.height()) box.moveBottom(size.height() - 1);
    if (box.top() < 0) box.moveTop(0);
    return box;
}

// The column (or row) of a tick at `position` pixels along an axis of
// `length` pixels: the pixel the position starts, the last frame line for the
// far end.
int tickPixel(double position, int length) {
    // Written as a negation so that a NaN position also takes the far end and never reaches the
    // cast to int. For length 100, position 99.7 gives pixel 99 and position 100 gives 100, the
    // frame line just past the data area.
    if (!(position < length)) return length;
    return std::max(0, static_cast<int>(std::floor(position)));
}

// Sets the message as well as answering, so callers can return false directly. Without a progress
// object a save cannot be cancelled.
bool cancelled(SaveProgress* progress, QString* error) {
    if (progress && progress->cancel.load()) {
        if (error) *error = QStringLiteral("saving was cancelled");
        return true;
    }
    return false;
}

void report(SaveProgress* progress, int permille) {
    if (progress) progress->permille.store(permille);
}

QImage rasterImage(const Raster& r) {
    // Borrows the raster's memory, so the image must not outlive the raster.
    return QImage(reinterpret_cast<const uchar*>(r.data()), r.clientWidth(), r.clientHeight(), r.clientWidth() * 4,
                  QImage::Format_RGB32);
}

// The data area's regions, reporting the rows done as the first `share` of
// the progress. Empty and false when cancelled.
bool regionsOf(const PlotPicture& picture, SaveProgress* progress, int share, std::vector<ColourRegion>& out) {
    // At least 1, because the progress computation divides by it.
    const int H = std::max(1, picture.raster.clientHeight());
    bool stopped = false;
    out = rasterRegions(picture.raster, colourWhite, [&](int y) {
        if (progress) {
            if (progress->cancel.load()) {
                stopped = true;
                return false;
            }
            // Multiplied in long long before dividing, so that tall rasters do not overflow. Row
            // 299 of 600 with share 700 reports 300 * 700 / 600 = 350.
            progress->permille.store(static_cast<int>(static_cast<long long>(y + 1) * share / H));
        }
        return true;
    });
    return !stopped;
}

// The mask drops the alpha byte and the padding keeps leading zeros: 0xFF0000FF becomes "#0000ff".
QString colourText(Colour c) { return QStringLiteral("#%1").arg(c & 0xFFFFFFu, 6, 16, QLatin1Char('0')); }

// What a colour stands for in the plots, for the SVG's class names.
const char* colourClass(Colour c) {
    switch (c) {
    case colourRed: return "proven";
    case colourOlive: return "proven-outline";
    case colourBlue: return "undetermined";
    case colourPending: return "unclassified";
    default: return "paint";
    }
}

QString xmlEscaped(const QString& s) { return s.toHtmlEscaped(); }

// The regions of a vector picture, then its file opened for writing.
bool startVectorSave(const PlotPicture& picture, SaveProgress* progress, int share, std::vector<ColourRegion>& regions,
                     QSaveFile& file, QString* error) {
    // Regions are gathered before the file is opened, so cancelling this long step creates no
    // temporary file. The call to cancelled() below serves to set the message.
    if (!regionsOf(picture, progress, share, regions)) {
        cancelled(progress, error);
        return false;
    }
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace

bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    // A short write counts as a failure. Without a successful commit, QSaveFile discards its
    // temporary file and the old target stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

bool encodePng(const QImage& image, QByteArray& bytes, QString* error) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        if (error) *error = QStringLiteral("the PNG encoder failed");
        return false;
    }
    return true;
}

// The order of steps matters: height gives the y ticks, their widest label gives the left margin,
// that gives the width, and the width gives the x ticks. Without ranges there are no ticks, and
// the left margin is sized for the text "0.00".
PlotLayout layoutPlot(QSize size, const std::optional<PlotRanges>& ranges, const QFont& font) {
    const QFontMetricsF fm(font);
    const int lineHeight = static_cast<int>(std::ceil(fm.height()));
    auto extent = [&](const std::string& s) { return fm.horizontalAdvance(QString::fromStdString(s)); };
    PlotLayout l;
    l.size = size;
    const int top = lineHeight / 2 + 2;
    // Adds up, from the data area downwards: frame line, tick, padding, label line and one spare
    // pixel. With a line height of 13 that is 1 + 4 + 2 + 13 + 1 = 21, and the top margin is 13 /
    // 2 + 2 = 8.
    const int bottom = 1 + tickLength + labelPad + lineHeight + 1;
    int right = 6;
    const int H = std::max(1, size.height() - top - bottom);
    int labelWidth = static_cast<int>(std::ceil(extent("0.00")));
    if (ranges) {
        // The y labels decide the left margin; their spacing depends on the
        // height alone.
        const double ylo = ranges->y.lower(), yhi = ranges->y.upper();
        l.yTicks = axisTicks(ylo, yhi, H, [&](const std::string&) { return fm.height(); }, lineHeight);
        // axisTicks measures from the lower bound, while pixel rows count from the top, so the
        // lower bound's tick moves from 0 to H.
        for (AxisTick& t : l.yTicks) t.position = H - t.position;
        labelWidth = 0;
        for (const AxisTick& t : l.yTicks) labelWidth = std::max(labelWidth, static_cast<int>(std::ceil(extent(t.label))));
    }
    // The margin is at least 16 pixels and at most a third of the picture, unless that third is
    // below 16. A 30-pixel label asks for 1 + 4 + 2 + 30 + 2 = 39, but a picture 90 wide allows
    // 30.
    const int left = std::min(std::max(1 + tickLength + labelPad + labelWidth + 2, 16), std::max(16, size.width() / 3));
    auto xTicksFor = [&](int W) {
        if (!ranges) return std::vector<AxisTick>{};
        return axisTicks(ranges->x.lower(), ranges->x.upper(), W, extent, labelGap);
    };
    int W = std::max(1, size.width() - left - right);
    l.xTicks = xTicksFor(W);
    // Room for half of the last label, when it sits at the right end.
    if (!l.xTicks.empty()) {
        const AxisTick& last = l.xTicks.back();
        // With W = 400, a last label 30 wide at position 400 reaches 15 pixels past the data area;
        // less the margin of 6, plus 2 spare, the overhang is 11. The margin grows once, and not
        // when that would take a quarter of the picture. The ticks are then recomputed, since
        // their positions depend on W.
        const int overhang = static_cast<int>(std::ceil(last.position + extent(last.label) / 2 - W)) - right + 2;
        if (overhang > 0 && overhang < size.width() / 4) {
            right += overhang;
            W = std::max(1, size.width() - left - right);
            l.xTicks = xTicksFor(W);
        }
    }
    l.data = QRect(left, top, W, H);

    // The frame, one pixel outside the data area on every side.
    const QRect d = l.data;
    // The horizontal lines are two pixels longer and cover the corners; the vertical ones fit
    // between them, so the four do not overlap.
    l.lines.push_back(QRect(d.left() - 1, d.top() - 1, d.width() + 2, 1));
    l.lines.push_back(QRect(d.left() - 1, d.bottom() + 1, d.width() + 2, 1));
    l.lines.push_back(QRect(d.left() - 1, d.top(), 1, d.height()));
    l.lines.push_back(QRect(d.right() + 1, d.top(), 1, d.height()));
    const int ascent = static_cast<int>(std::ceil(fm.ascent()));
    for (const AxisTick& t : l.xTicks) {
        const int x = d.left() + tickPixel(t.position, d.width());
        l.lines.push_back(QRect(x, d.bottom() + 2, 1, tickLength));
        const int w = static_cast<int>(std::ceil(extent(t.label))) + 2;
        // Centred under the tick, then pushed back inside the picture, so a label near an edge may
        // sit off its tick's centre. The baseline is taken from the shifted box, because SVG text
        // is placed by its baseline.
        const QRect box = clampedInto(QRect(x - w / 2, d.bottom() + 2 + tickLength + labelPad, w, lineHeight), size);
        l.labels.push_back({QString::fromStdString(t.label), box, box.top() + ascent, false});
    }
    for (const AxisTick& t : l.yTicks) {
        const int y = d.top() + tickPixel(t.position, d.height());
        l.lines.push_back(QRect(d.left() - 1 - tickLength, y, tickLength, 1));
        const int w = static_cast<int>(std::ceil(extent(t.label))) + 1;
        const QRect box =
            clampedInto(QRect(d.left() - 1 - tickLength - labelPad - w, y - lineHeight / 2, w, lineHeight), size);
        l.labels.push_back({QString::fromStdString(t.label), box, box.top() + ascent, true});
    }
    return l;
}

// Shared by PNG and PDF. The caller's font and pen are restored, but its transform still applies,
// so the painter must be in picture coordinates.
void paintPlotFrame(QPainter& painter, const PlotLayout& layout, const QFont& font) {
    painter.save();
    for (const QRect& r : layout.lines) painter.fillRect(r, Qt::black);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (const PlotLabel& label : layout.labels)
        painter.drawText(label.box, Qt::AlignVCenter | (label.alignRight ? Qt::AlignRight : Qt::AlignHCenter),
                         label.text);
    painter.restore();
}

bool savePlotPng(const PlotPicture& picture, const QString& path, QString* error, SaveProgress* progress) {
    QImage image(picture.layout.size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter's scope closes before the image is encoded, so that drawing has finished by
        // then.
        QPainter p(&image);
        // Drawn unscaled, so the raster fills the data area only if its size equals layout.data.
        p.drawImage(picture.layout.data.topLeft(), rasterImage(picture.raster));
        paintPlotFrame(p, picture.layout, picture.font);
    }
    report(progress, 500);
    if (cancelled(progress, error)) return false;
    QByteArray bytes;
    if (!encodePng(image, bytes, error)) return false;
    // The last point where cancelling works; the write and commit then run to their end.
    if (cancelled(progress, error)) return false;
    const bool ok = writeAtomically(path, bytes, error);
    report(progress, 1000);
    return ok;
}

bool savePlotSvg(const PlotPicture& picture, const QString& path, QString* error, SaveProgress* progress) {
    std::vector<ColourRegion> regions;
    QSaveFile file(path);
    // The region scan takes progress up to 700, writing the paths up to 950, and the commit
    // completes it. Each early return below leaves the file uncommitted.
    if (!startVectorSave(picture, progress, 700, regions, file, error)) return false;
    // Written in pieces, so that a large picture never sits in memory twice.
    std::string out;
    bool failed = false;
    auto flush = [&](bool force) {
        // Unless forced, text collects until it reaches 1 MiB. A failed write is remembered, later
        // pieces are dropped, and the failure is reported before the commit.
        if (!force && out.size() < (1u << 20)) return;
        if (!failed && file.write(out.data(), static_cast<qint64>(out.size())) != static_cast<qint64>(out.size()))
            failed = true;
        out.clear();
    };
    auto add = [&](const QString& s) { out += s.toStdString(); };
    const PlotLayout& l = picture.layout;
    const QString w = QString::number(l.size.width()), h = QString::number(l.size.height());
    add(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" "
                       "shape-rendering=\"crispEdges\">\n<title>Korrim plot</title>\n"
                       "<rect width=\"%1\" height=\"%2\" fill=\"#ffffff\"/>\n")
            .arg(w, h));
    // Region rectangles count from the data area's corner, so this group shifts them. It is closed
    // before the frame lines, which are already in picture coordinates.
    add(QStringLiteral("<g transform=\"translate(%1 %2)\">\n").arg(l.data.left()).arg(l.data.top()));
    std::size_t done = 0, total = 0;
    for (const ColourRegion& r : regions) total += r.rects.size();
    char buf[64];
    for (const ColourRegion& region : regions) {
        add(QStringLiteral("<path class=\"%1\" fill=\"%2\" d=\"")
                .arg(QLatin1String(colourClass(region.colour)), colourText(region.colour)));
        for (const PixelRect2& r : region.rects) {
            // Each rectangle is a closed subpath: x 3, y 5, width 4, height 2 gives "M3
            // 5h4v2h-4z". Five ints of at most 11 characters, six letters or spaces and the
            // terminator need 62 bytes, which the buffer holds.
            const int n = std::snprintf(buf, sizeof buf, "M%d %dh%dv%dh%dz", r.x, r.y, r.w, r.h, -r.w);
            out.append(buf, static_cast<std::size_t>(n));
            // Polled by rectangle count across regions, since one colour may own nearly the whole
            // picture. At 65536 of 131072 rectangles the report is 700 + 125 = 825.
            if (++done % 65536 == 0) {
                flush(false);
                if (cancelled(progress, error)) return false;
                report(progress, 700 + static_cast<int>(250 * done / std::max<std::size_t>(1, total)));
            }
        }
        out += "\"/>\n";
    }
    out += "</g>\n<path class=\"axes\" fill=\"#000000\" d=\"";
    for (const QRect& r : l.lines) {
        const int n = std::snprintf(buf, sizeof buf, "M%d %dh%dv%dh%dz", r.x(), r.y(), r.width(), r.height(),
                                    -r.width());
        out.append(buf, static_cast<std::size_t>(n));
    }
    out += "\"/>\n";
    // pixelSize() is -1 for a font sized in points; 11 is written then.
    add(QStringLiteral("<g font-family=\"%1, sans-serif\" font-size=\"%2px\" fill=\"#000000\">\n")
            .arg(xmlEscaped(picture.font.family()))
            .arg(picture.font.pixelSize() > 0 ? picture.font.pixelSize() : 11));
    for (const PlotLabel& label : l.labels) {
        // right() is the last pixel inside the box, so the end anchor goes one further, to the
        // box's outer edge.
        const int x = label.alignRight ? label.box.right() + 1 : label.box.center().x();
        add(QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"%3\">%4</text>\n")
                .arg(x)
                .arg(label.baseline)
                .arg(label.alignRight ? QStringLiteral("end") : QStringLiteral("middle"), xmlEscaped(label.text)));
    }
    out += "</g>\n</svg>\n";
    flush(true);
    if (cancelled(progress, error)) return false;
    if (failed || !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    report(progress, 1000);
    return true;
}

bool savePlotPdf(const PlotPicture& picture, const QString& path, QString* error, SaveProgress* progress) {
    std::vector<ColourRegion> regions;
    QSaveFile file(path);
    // Here the scan takes 600 of the progress and the fills the next 350.
    if (!startVectorSave(picture, progress, 600, regions, file, error)) return false;
    const PlotLayout& l = picture.layout;
    {
        // The writer lives in its own scope so that the document is complete in the file before
        // the commit below.
        QPdfWriter pdf(&file);
        pdf.setTitle(QStringLiteral("Korrim plot"));
        pdf.setCreator(QStringLiteral("Korrim"));
        pdf.setResolution(72);  // one pixel of the plot is one point of the page
        pdf.setPageLayout(QPageLayout(QPageSize(QSizeF(l.size), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                      QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        QPainter p;
        if (!p.begin(&pdf)) {
            if (error) *error = QStringLiteral("the PDF writer could not start");
            return false;
        }
        p.fillRect(QRect(QPoint(0, 0), l.size), Qt::white);
        p.save();
        p.translate(l.data.topLeft());
        p.setPen(Qt::NoPen);
        std::size_t i = 0;
        for (const ColourRegion& region : regions) {
            QPainterPath shape;
            // QPainterPath fills by the odd-even rule by default, so a region's rectangles must
            // not overlap: a pixel covered twice would stay unpainted.
            for (const PixelRect2& r : region.rects) shape.addRect(r.x, r.y, r.w, r.h);
            p.fillPath(shape, QColor::fromRgb(region.colour));
            // Advances once per colour, and cancellation is polled as often. With four regions the
            // reports are 687, 775, 862 and 950.
            report(progress, 600 + static_cast<int>(350 * ++i / regions.size()));
            if (cancelled(progress, error)) {
                p.end();
                return false;
            }
        }
        // Undoes the shift to the data area, since the frame and labels are in picture
        // coordinates.
        p.restore();
        paintPlotFrame(p, l, picture.font);
        p.end();
    }
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    report(progress, 1000);
    return true;
}
