// A plot's backing image: a width x height grid of 32-bit pixels.
#pragma once

#include <vector>

#include "plot/canvas.h"

class Raster : public Canvas {
public:
    Raster(int width, int height, Colour fill = colourWhite);

    int clientWidth() const override { return width_; }
    int clientHeight() const override { return height_; }
    void rectangle(int x1, int y1, int x2, int y2, Colour brush, Colour pen) override;

    // The index is not checked: x must lie in 0..width_ - 1 and y in 0..height_ - 1.
    Colour pixel(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
    const Colour* data() const { return pixels_.data(); }
    Colour* data() { return pixels_.data(); }
    void fill(Colour c);

private:
    int width_;
    int height_;
    // width_ * height_ pixels, row after row from the top; a negative size counts as 0.
    std::vector<Colour> pixels_;
};
