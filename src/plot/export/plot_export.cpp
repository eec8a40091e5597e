/*
 * Turns a finished raster, or a list of painted rectangles, into a picture file by handing it to
 * the PNG and SVG writers of plot_figure.h.
 */
#include "plot/export/plot_export.h"

#include <QImage>

#include "plot/export/plot_figure.h"

bool savePng(const Raster& raster, const QString& path, QString* error) {
    // The image borrows the raster's pixels without copying them, so the raster must stay alive
    // and unchanged until encodePng returns.
    const QImage image(reinterpret_cast<const uchar*>(raster.data()), raster.clientWidth(), raster.clientHeight(),
                       raster.clientWidth() * 4, QImage::Format_RGB32);
    QByteArray bytes;
    return encodePng(image, bytes, error) && writeAtomically(path, bytes, error);
}

bool saveSvg(const std::vector<RectangleOp>& ops, int width, int height, const QString& path, QString* error) {
    PlotPicture picture;
    picture.raster = Raster(width, height);
    // Replayed in list order, so that later rectangles cover earlier ones.
    for (const RectangleOp& op : ops) picture.raster.rectangle(op.x1, op.y1, op.x2, op.y2, op.brush, op.pen);
    // The plot alone, without a frame or axes.
    picture.layout.size = QSize(width, height);
    picture.layout.data = QRect(0, 0, width, height);
    return savePlotSvg(picture, path, error);
}
