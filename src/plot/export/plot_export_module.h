// The plot writers as a module that the command-line tool loads only when it
// writes a picture: Qt's image and SVG libraries take longer to load than a
// short run takes to compute. A plain C interface, so that the tool needs no
// link to them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plot/recorder.h"

extern "C" {
// Both return 1 on success; on failure 0, with the reason in `error`.
using SavePngFunction = int (*)(const std::uint32_t* pixels, int width, int height, const char* path, char* error,
                                std::size_t errorSize);
using SaveSvgFunction = int (*)(const RectangleOp* ops, std::size_t count, int width, int height, const char* path,
                                char* error, std::size_t errorSize);
}

// The module's file name, without the platform's prefix and suffix.
inline constexpr const char* plotExportModuleName = "korrim_plot_export_module";
