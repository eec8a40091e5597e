// The image plot's window fitted to the image of the domain: f1 and f2 are
// evaluated on a grid of points of the domain, and the window is the smallest
// rectangle with round bounds that holds every finite image point with a
// small margin.
#pragma once

#include <optional>

#include "expression/expression.h"
#include "interval/box.h"

// The fitted window as a box (x range, y range); none when no grid point has
// a finite image.
std::optional<box> fittedImageWindow(const expression& f1, const expression& f2, const box& domain,
                                     int gridPoints = 129);

// [lo, hi] widened by `margin` of its width on each side and then out to
// round values (1, 2 or 5 times a power of ten, a tenth of the width or
// finer); a point becomes a range of width 1 around it.
void roundOut(double& lo, double& hi, double margin);
