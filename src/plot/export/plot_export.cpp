#include "plot/export/plot_export.h"

#include <QBuffer>
#include <QImage>
#include <QSaveFile>

#include "plot/export/plot_figure.h"

bool savePng(const Raster& raster, const QString& path, QString* error) {
    const QImage image(reinterpret_cast<const uchar*>(raster.data()), raster.clientWidth(), raster.clientHeight(),
                       raster.clientWidth() * 4, QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        if (error) *error = QStringLiteral("the PNG encoder failed");
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

bool saveSvg(const std::vector<RectangleOp>& ops, int width, int height, const QString& path, QString* error) {
    PlotPicture picture;
    picture.raster = Raster(width, height);
    for (const RectangleOp& op : ops) picture.raster.rectangle(op.x1, op.y1, op.x2, op.y2, op.brush, op.pen);
    // The plot alone, without a frame or axes.
    picture.layout.size = QSize(width, height);
    picture.layout.data = QRect(0, 0, width, height);
    return savePlotSvg(picture, path, error);
}
