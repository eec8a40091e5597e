#include "app/plot_box.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "plot/export/plot_export.h"

PlotBox::PlotBox(int width, int height, QWidget* parent)
    : QWidget(parent), raster_(width, height), recorder_(width, height), tee_(raster_, recorder_) {
    setFixedSize(width, height);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlotBox::whiten() {
    raster_.fill(colourWhite);
    recorder_.reset();
    update();
}

bool PlotBox::savePngTo(const QString& path, QString* error) const { return savePng(raster_, path, error); }

bool PlotBox::saveSvgTo(const QString& path, QString* error) const {
    return saveSvg(recorder_.ops(), raster_.clientWidth(), raster_.clientHeight(), path, error);
}

void PlotBox::paintEvent(QPaintEvent* event) {
    // Wraps the backing pixels without copying them.
    const QImage image(reinterpret_cast<const uchar*>(raster_.data()), raster_.clientWidth(),
                       raster_.clientHeight(), raster_.clientWidth() * 4, QImage::Format_RGB32);
    QPainter painter(this);
    painter.drawImage(event->rect(), image, event->rect());
}

void PlotBox::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit mouseMoved(p.x(), p.y());
}

void PlotBox::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* png = menu.addAction(tr("Save as PNG\u2026"));
    QAction* svg = menu.addAction(tr("Save as SVG\u2026"));
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == png)
        saveAs(false);
    else if (chosen == svg)
        saveAs(true);
}

void PlotBox::saveAs(bool svg) {
    const QString filter = svg ? tr("SVG pictures (*.svg)") : tr("PNG images (*.png)");
    QString path = QFileDialog::getSaveFileName(this, svg ? tr("Save the plot as SVG") : tr("Save the plot as PNG"),
                                                QString(), filter);
    if (path.isEmpty()) return;
    const QString suffix = svg ? QStringLiteral(".svg") : QStringLiteral(".png");
    if (!path.endsWith(suffix, Qt::CaseInsensitive)) path += suffix;
    QString error;
    const bool ok = svg ? saveSvgTo(path, &error) : savePngTo(path, &error);
    if (ok)
        emit saveReported(tr("Plot saved to %1.").arg(path), false);
    else
        emit saveReported(tr("The plot could not be saved to %1: %2").arg(path, error), true);
}
