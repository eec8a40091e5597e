// A plot as a picture: the data area (the frame's raster) inside a thin frame,
// with ticks and tick labels on the left and bottom sides. The window paints
// it on screen; the writers save the same picture as PNG, SVG or PDF.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <atomic>
#include <optional>
#include <vector>

#include "interval/interval.h"
#include "plot/axes.h"
#include "plot/raster.h"

class QPainter;

// The world rectangle a plot shows: x from left to right, y from bottom to
// top (the frame's ranges).
struct PlotRanges {
    interval x, y;
};

struct PlotLabel {
    QString text;
    QRect box;     // where the text goes, one line high
    int baseline;  // the text's baseline, in picture coordinates
    bool alignRight;
};

// Where everything of a plot goes, in the picture's pixels.
struct PlotLayout {
    QSize size;                  // the whole picture
    QRect data;                  // the data area: the raster's place
    std::vector<QRect> lines;    // the frame and the ticks, as one-pixel-wide rectangles
    std::vector<PlotLabel> labels;
    std::vector<AxisTick> xTicks, yTicks;  // positions from the data area's left and top
};

// Lays out a plot of `size` pixels in `font`. Without ranges (a plot that no
// test has bound yet) there is a frame but no ticks.
PlotLayout layoutPlot(QSize size, const std::optional<PlotRanges>& ranges, const QFont& font);

// Paints the frame, ticks and labels (not the data) in black.
void paintPlotFrame(QPainter& painter, const PlotLayout& layout, const QFont& font);

// A picture to be saved: its layout, its font and a copy of its data pixels.
struct PlotPicture {
    PlotLayout layout;
    QFont font;
    Raster raster{0, 0};  // layout.data.size()
};

// Shared with a thread that saves: how far it is (0 to 1000), and a request
// to give up.
struct SaveProgress {
    std::atomic<int> permille{0};
    std::atomic<bool> cancel{false};
};

// `bytes` to `path`, replacing the file only once all of them are written.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error);
// The image as a PNG file's bytes.
bool encodePng(const QImage& image, QByteArray& bytes, QString* error);

// Each writes the picture to `path`, replacing the file only when the whole
// picture was written. False, with the reason in *error, when it could not be
// written or the save was cancelled.
bool savePlotPng(const PlotPicture& picture, const QString& path, QString* error, SaveProgress* progress = nullptr);
// The data area as one filled path per colour (one per class of box), made
// of the raster's runs merged into rectangles: the picture matches the
// raster pixel for pixel, and its size grows with the plot's size, not with
// the number of boxes.
bool savePlotSvg(const PlotPicture& picture, const QString& path, QString* error, SaveProgress* progress = nullptr);
// The same shapes and text as vector graphics, one page the size of the
// picture (a pixel is a point).
bool savePlotPdf(const PlotPicture& picture, const QString& path, QString* error, SaveProgress* progress = nullptr);
