// Writing plots to files for the command-line tool: the backing image as
// PNG, the painted rectangles as SVG. The window's pictures, with axes, are
// in plot_figure.h.
#pragma once

#include <QString>
#include <vector>

#include "plot/raster.h"
#include "plot/recorder.h"

// Writes the raster as a PNG file (replaced atomically). False and *error set
// when it cannot be written.
bool savePng(const Raster& raster, const QString& path, QString* error);

// Writes the rectangles, painted in order on a white plot of width x height
// pixels, as an SVG picture that matches that raster pixel for pixel: one
// path per colour, whatever the number of rectangles.
bool saveSvg(const std::vector<RectangleOp>& ops, int width, int height, const QString& path, QString* error);
