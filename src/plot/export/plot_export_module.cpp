/*
 * Exposes the two plot writers as C functions: the caller's plain buffers are copied into a Raster
 * or a vector, the writer runs, and a failure's QString comes back as bytes in the caller's error
 * buffer.
 */
#include "plot/export/plot_export_module.h"

#include <QString>
#include <cstring>
#include <vector>

#include "plot/export/plot_export.h"

namespace {
void copyError(const QString& text, char* error, std::size_t size) {
    if (!error || size == 0) return;
    const QByteArray bytes = text.toUtf8();
    // One byte stays reserved for the terminator: with size 8 and a 20-byte message, 7 bytes are
    // copied and error[7] ends the text.
    const std::size_t n = std::min(size - 1, static_cast<std::size_t>(bytes.size()));
    std::memcpy(error, bytes.constData(), n);
    error[n] = '\0';
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int korrim_save_png(const std::uint32_t* pixels, int width, int height,
                                                           const char* path, char* error, std::size_t errorSize) {
    Raster raster(width, height);
    // The caller must supply width * height pixels, row after row without padding.
    std::memcpy(raster.data(), pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    QString why;
    if (savePng(raster, QString::fromLocal8Bit(path), &why)) return 1;
    copyError(why, error, errorSize);
    return 0;
}

__attribute__((visibility("default"))) int korrim_save_svg(const RectangleOp* ops, std::size_t count, int width,
                                                           int height, const char* path, char* error,
                                                           std::size_t errorSize) {
    const std::vector<RectangleOp> list(ops, ops + count);
    QString why;
    if (saveSvg(list, width, height, QString::fromLocal8Bit(path), &why)) return 1;
    copyError(why, error, errorSize);
    return 0;
}
}
