#include "plot/export/plot_export.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <algorithm>

namespace {

bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace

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
    return writeAtomically(path, bytes, error);
}

bool saveSvg(const std::vector<RectangleOp>& ops, int width, int height, const QString& path, QString* error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(width, height));
    svg.setViewBox(QRect(0, 0, width, height));
    svg.setTitle(QStringLiteral("Korrim plot"));
    QPainter p(&svg);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setClipRect(QRect(0, 0, width, height));
    p.fillRect(QRect(0, 0, width, height), Qt::white);
    for (const RectangleOp& op : ops) {
        // Same pixels as the raster: the border in the pen colour, the inside
        // in the brush colour.
        const long long left = std::min(op.x1, op.x2), right = static_cast<long long>(std::max(op.x1, op.x2)) - 1;
        const long long top = std::min(op.y1, op.y2), bottom = static_cast<long long>(std::max(op.y1, op.y2)) - 1;
        if (right < left || bottom < top) continue;
        auto clampC = [](long long v, long long lo, long long hi) { return std::max(lo, std::min(v, hi)); };
        const long long cl = clampC(left, -1, width), cr = clampC(right, -1, width);
        const long long ct = clampC(top, -1, height), cb = clampC(bottom, -1, height);
        const QRect outer(int(cl), int(ct), int(cr - cl + 1), int(cb - ct + 1));
        p.fillRect(outer, QColor::fromRgb(op.pen));
        if (right - left >= 2 && bottom - top >= 2) {
            const long long il = clampC(left + 1, -1, width), ir = clampC(right - 1, -1, width);
            const long long it = clampC(top + 1, -1, height), ib = clampC(bottom - 1, -1, height);
            p.fillRect(QRect(int(il), int(it), int(ir - il + 1), int(ib - it + 1)), QColor::fromRgb(op.brush));
        }
    }
    p.end();
    return writeAtomically(path, bytes, error);
}
