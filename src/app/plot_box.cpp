/*
 * Keeps a plot in two forms, a pixel image for the screen and a list of boxes in world coordinates
 * from which that image can be rebuilt. Resizes, font changes and bind only mark the layout stale;
 * refresh does the work when a method next needs the layout or pixels. Painting changes both forms
 * but does not schedule a repaint, so callers must call update() after a batch of boxes.
 */
#include "app/plot_box.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

PlotBox::PlotBox(int width, int height, QWidget* parent) : QWidget(parent), raster_(0, 0), scratch_(2) {
    resize(width, height);
    setMinimumSize(120, 90);
    setMouseTracking(true);
    // Qt no longer erases the background, so paintEvent has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    // The frame keeps this address for good: refresh assigns a new Raster into raster_ and never
    // replaces the object.
    frame_.paintBox = &raster_;
}

QString PlotBox::suffix(Format format) {
    switch (format) {
    case Format::Png: return QStringLiteral("png");
    case Format::Svg: return QStringLiteral("svg");
    case Format::Pdf: return QStringLiteral("pdf");
    }
    return {};
}

void PlotBox::refresh() {
    if (!stale_) return;
    stale_ = false;
    layout_ = layoutPlot(size(), ranges_, font());
    const QSize data = layout_.data.size();
    // A new layout can leave the data area's size unchanged, and then the existing pixels are
    // still right and no box is replayed.
    if (data == QSize(raster_.clientWidth(), raster_.clientHeight())) return;
    raster_ = Raster(data.width(), data.height());
    for (const PaintedBox& p : painted_) paintInto(p);
}

void PlotBox::paintInto(const PaintedBox& p) {
    scratch_.item(1) = interval(p.xlo, p.xhi);
    scratch_.item(2) = interval(p.ylo, p.yhi);
    drawBox(frame_, scratch_, p.brush, p.pen);
}

void PlotBox::bind(const interval& xRange, const interval& yRange) {
    ranges_ = PlotRanges{xRange, yRange};
    frame_.xRange = xRange;
    frame_.yRange = yRange;
    // The old boxes must go before refresh, which would otherwise replay them against the new
    // ranges. The white box painted at the end becomes the first entry of the new list, so
    // paintedCount() is 1 after a bind.
    painted_.clear();
    stale_ = true;
    refresh();
    raster_.fill(colourWhite);
    box all(2);
    all.item(1) = xRange;
    all.item(2) = yRange;
    paint(all, colourWhite, colourWhite);
    update();
}

const repere& PlotBox::frame() {
    refresh();
    return frame_;
}

void PlotBox::paint(const box& b, Colour brush, Colour pen) {
    if (b.empty) return;
    paint(b.item(1).lower(), b.item(1).upper(), b.item(2).lower(), b.item(2).upper(), brush, pen);
}

void PlotBox::paint(double xlo, double xhi, double ylo, double yhi, Colour brush, Colour pen) {
    if (!ranges_) return;
    // Refreshing before the box is stored matters: a rebuild replays the whole list, and a box
    // already in it would be painted twice.
    refresh();
    const PaintedBox p{xlo, xhi, ylo, yhi, brush, pen};
    painted_.push_back(p);
    paintInto(p);
}

void PlotBox::whiten() {
    refresh();
    painted_.clear();
    raster_.fill(colourWhite);
    update();
}

QRect PlotBox::dataRect() {
    refresh();
    return layout_.data;
}

const Raster& PlotBox::raster() {
    refresh();
    return raster_;
}

void PlotBox::setNote(const QString& note, bool dimmed) {
    if (note == note_ && dimmed == dimmed_) return;
    note_ = note;
    dimmed_ = dimmed;
    update();
}

PlotPicture PlotBox::picture() {
    refresh();
    PlotPicture p;
    p.layout = layout_;
    p.font = font();
    p.raster = raster_;
    return p;
}

bool PlotBox::saveTo(const QString& path, Format format, QString* error) {
    const PlotPicture p = picture();
    switch (format) {
    case Format::Png: return savePlotPng(p, path, error);
    case Format::Svg: return savePlotSvg(p, path, error);
    case Format::Pdf: return savePlotPdf(p, path, error);
    }
    return false;
}

void PlotBox::paintEvent(QPaintEvent*) {
    refresh();
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // Wraps the backing pixels without copying them.
    const QImage image(reinterpret_cast<const uchar*>(raster_.data()), raster_.clientWidth(), raster_.clientHeight(),
                       raster_.clientWidth() * 4, QImage::Format_RGB32);
    painter.drawImage(layout_.data.topLeft(), image);
    paintPlotFrame(painter, layout_, font());
    if (dimmed_) painter.fillRect(layout_.data, QColor(255, 255, 255, 170));
    if (!note_.isEmpty()) {
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        const QFontMetrics fm(bold);
        QRect box(0, 0, fm.horizontalAdvance(note_) + 10, fm.height() + 4);
        box.moveTopRight(layout_.data.topRight() + QPoint(-3, 3));
        // A note wider than the data area is aligned to the left edge, so that its beginning stays
        // readable.
        if (box.left() < layout_.data.left()) box.moveLeft(layout_.data.left());
        painter.fillRect(box, QColor(255, 255, 224));
        painter.setPen(QColor(96, 96, 96));
        // A one-pixel outline drawn by drawRect reaches one pixel beyond the given width and
        // height, so the rectangle is shrunk to keep it on the filled area.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignCenter, note_);
    }
}

void PlotBox::resizeEvent(QResizeEvent* event) {
    stale_ = true;
    QWidget::resizeEvent(event);
}

void PlotBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) stale_ = true;
    QWidget::changeEvent(event);
}

void PlotBox::mouseMoveEvent(QMouseEvent* event) {
    const QRect data = dataRect();
    const QPoint p = event->position().toPoint();
    if (!data.contains(p)) return;
    emit mouseMoved(p.x() - data.left(), p.y() - data.top());
}

void PlotBox::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* png = menu.addAction(tr("Save as &PNG\u2026"));
    QAction* svg = menu.addAction(tr("Save as &SVG\u2026"));
    QAction* pdf = menu.addAction(tr("Save as P&DF\u2026"));
    // Dismissing the menu returns null, which matches none of the actions, so no signal is sent.
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == png) emit saveRequested(this, Format::Png);
    if (chosen == svg) emit saveRequested(this, Format::Svg);
    if (chosen == pdf) emit saveRequested(this, Format::Pdf);
}
