// A plot of the main window: a fixed-size paint box backed by an image.
//
// Everything is painted into the backing image (through a plot frame that
// draws on canvas()); the widget only copies that image to the screen, so a
// plot survives being covered, minimised or moved. The rectangles painted
// since the plot was last whitened are also recorded, so that the plot can be
// written as SVG exactly as painted. A right-click offers to save the plot.
#pragma once

#include <QString>
#include <QWidget>
#include <vector>

#include "plot/raster.h"
#include "plot/recorder.h"

class PlotBox : public QWidget {
    Q_OBJECT

public:
    PlotBox(int width, int height, QWidget* parent = nullptr);

    // The surface a frame paints on: the backing image and the recorder.
    Canvas* canvas() { return &tee_; }
    const Raster& raster() const { return raster_; }
    const std::vector<RectangleOp>& recorded() const { return recorder_.ops(); }

    // Fills the backing image white and forgets the recorded rectangles.
    void whiten();
    // Forgets the recorded rectangles (before a full-plot rectangle is painted).
    void forgetRecording() { recorder_.reset(); }

    bool savePngTo(const QString& path, QString* error) const;
    bool saveSvgTo(const QString& path, QString* error) const;

signals:
    // The pointer moved over the plot, at pixel (x, y) from its top-left corner.
    void mouseMoved(int x, int y);
    // Saving the plot from its context menu went wrong, or succeeded.
    void saveReported(const QString& message, bool failed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void saveAs(bool svg);

    Raster raster_;
    RecordingCanvas recorder_;
    TeeCanvas tee_;
};
