// A canvas that keeps the rectangles drawn on it, in order, so that a plot
// can be written again as vector graphics exactly as it was painted.
#pragma once

#include <vector>

#include "plot/canvas.h"

struct RectangleOp {
    int x1, y1, x2, y2;
    Colour brush, pen;
};

class RecordingCanvas : public Canvas {
public:
    RecordingCanvas(int width, int height) : width_(width), height_(height) {}
    int clientWidth() const override { return width_; }
    int clientHeight() const override { return height_; }
    void rectangle(int x1, int y1, int x2, int y2, Colour brush, Colour pen) override {
        ops_.push_back({x1, y1, x2, y2, brush, pen});
    }
    const std::vector<RectangleOp>& ops() const { return ops_; }
    void reset() { ops_.clear(); }

private:
    int width_, height_;
    std::vector<RectangleOp> ops_;
};

// Forwards every rectangle to two canvases (a backing image and a recorder).
class TeeCanvas : public Canvas {
public:
    TeeCanvas(Canvas& a, Canvas& b) : a_(a), b_(b) {}
    int clientWidth() const override { return a_.clientWidth(); }
    int clientHeight() const override { return a_.clientHeight(); }
    void rectangle(int x1, int y1, int x2, int y2, Colour brush, Colour pen) override {
        a_.rectangle(x1, y1, x2, y2, brush, pen);
        b_.rectangle(x1, y1, x2, y2, brush, pen);
    }

private:
    Canvas& a_;
    Canvas& b_;
};
