// Writing plots to files: the backing image as PNG, the recorded rectangles
// as SVG. Both go through Qt's image and SVG writers.
#pragma once

#include <QString>
#include <vector>

#include "plot/raster.h"
#include "plot/recorder.h"

// Writes the raster as a PNG file (replaced atomically). False and *error set
// when it cannot be written.
bool savePng(const Raster& raster, const QString& path, QString* error);

// Writes the rectangles, in order, as an SVG picture of width x height pixels
// whose pixels match the raster painted with the same rectangles.
bool saveSvg(const std::vector<RectangleOp>& ops, int width, int height, const QString& path, QString* error);
