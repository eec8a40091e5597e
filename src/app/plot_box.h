// A plot of the main window: a paint box with axes around its data area.
//
// The plot's frame (a `repere`) paints into a backing image the size of the
// data area; the widget copies that image to the screen and draws the frame,
// ticks and tick labels around it, so a plot survives being covered,
// minimised or moved. Every box painted since the plot was last wiped is also
// kept in world coordinates: when the plot changes size, the image is made
// anew at the new size and the boxes are painted into it again, in their
// order. A right-click offers to save the plot as PNG, SVG or PDF, axes
// included.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "plot/export/plot_figure.h"
#include "plot/raster.h"
#include "plot/repere.h"

class PlotBox : public QWidget {
    Q_OBJECT

public:
    enum class Format { Png, Svg, Pdf };

    PlotBox(int width, int height, QWidget* parent = nullptr);

    // Ties the plot to a world rectangle and wipes it: the frame's own ranges
    // painted white, as a test does before it starts.
    void bind(const interval& xRange, const interval& yRange);
    bool bound() const { return ranges_.has_value(); }
    // The frame that paints into the data area (unbound before bind()).
    const repere& frame();
    // Paints a box through the frame and keeps it for repainting; the
    // widget shows it at its next update().
    void paint(const box& b, Colour brush, Colour pen);
    void paint(double xlo, double xhi, double ylo, double yhi, Colour brush, Colour pen);
    // Whitens the whole data area and forgets the boxes (the clear command).
    void whiten();

    // The data area: where the boxes go, in the widget's pixels.
    QRect dataRect();
    const Raster& raster();
    // Boxes painted since the last wipe, the wipe itself included.
    std::size_t paintedCount() const { return painted_.size(); }

    // A note in the data area's corner ("stopped", "Previous test"), and a
    // veil over the data that says the plot is not the current test's.
    void setNote(const QString& note, bool dimmed);
    QString note() const { return note_; }
    bool dimmed() const { return dimmed_; }

    // The plot as a picture to save, axes included.
    PlotPicture picture();
    bool saveTo(const QString& path, Format format, QString* error);

    static QString suffix(Format format);

signals:
    // The pointer moved over the data area, at pixel (x, y) from its
    // top-left corner.
    void mouseMoved(int x, int y);
    // The context menu asked to save the plot.
    void saveRequested(PlotBox* plot, PlotBox::Format format);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct PaintedBox {
        double xlo, xhi, ylo, yhi;
        Colour brush, pen;
    };
    // Lays the plot out anew when its size, font or ranges changed, and
    // repaints the boxes when the data area changed size.
    void refresh();
    void paintInto(const PaintedBox& p);

    std::optional<PlotRanges> ranges_;
    PlotLayout layout_;
    bool stale_ = true;  // the layout must be made anew
    Raster raster_;
    repere frame_;
    std::vector<PaintedBox> painted_;
    box scratch_;  // reused by paintInto, which runs once per box
    QString note_;
    bool dimmed_ = false;
};
