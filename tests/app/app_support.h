// Helpers shared by the tests of the desktop program.
#pragma once

#include <QAction>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/plot_box.h"
#include "app/unit1.h"
#include "app/unit2.h"

// Read access to the main window's state.
struct TForm1Inspector {
    static double precision(const TForm1& f) { return f.precision; }
    static bool tested(const TForm1& f) { return f.tested; }
    static bool planeMap(const TForm1& f) { return f.planeMap; }
    static double xInf(const TForm1& f) { return f.xInf; }
    static double xSup(const TForm1& f) { return f.xSup; }
    static double yInf(const TForm1& f) { return f.yInf; }
    static double ySup(const TForm1& f) { return f.ySup; }
    static double imageXInf(const TForm1& f) { return f.imageXInf; }
    static double imageXSup(const TForm1& f) { return f.imageXSup; }
    static double imageYInf(const TForm1& f) { return f.imageYInf; }
    static double imageYSup(const TForm1& f) { return f.imageYSup; }
    static double mouseX(const TForm1& f) { return f.mouseX; }
    static double mouseY(const TForm1& f) { return f.mouseY; }
    static const std::vector<box>& boxList(const TForm1& f) { return f.boxList; }
};
using In = TForm1Inspector;

namespace app_test {

// Long enough for any run of these tests on a slow machine; a run that does
// not end by then is a fault of its own.
constexpr int runTimeoutMs = 300000;

// Runs the tests in a fresh directory, where the LaTeX files of the runs go.
class ScratchDirectory {
public:
    ScratchDirectory() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~ScratchDirectory() { QDir::setCurrent(previous_); }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

inline void setInputs(TForm1& form, const QString& f1, const QString& f2, const QString& xInf,
                      const QString& xSup, const QString& yInf, const QString& ySup) {
    form.Edit1->setText(f1);
    form.Edit2->setText(f2);
    form.Edit3->setText(xInf);
    form.Edit4->setText(xSup);
    form.Edit5->setText(yInf);
    form.Edit6->setText(ySup);
}

// Sets the precision the way a user does: the "Precision" dialog and OK.
inline void setPrecision(TForm1& form, const QString& text) {
    form.Precision1Click();
    form.Form2->Edit1->setText(text);
    form.Form2->Button1Click();
}

// Chooses the mode through the "Dimension" dialog and OK.
inline void setPlaneMap(TForm1& form, bool planeMap) {
    form.Dimension1Click();
    form.Form2->RadioGroup1->setItemIndex(planeMap ? 0 : 1);
    form.Form2->Button1Click();
}

// Clicks the test button and waits for the run's end.
inline RunSummary runTest(TForm1& form) {
    QSignalSpy finished(&form, &TForm1::testFinished);
    form.Button2Click();
    if (!finished.wait(runTimeoutMs)) {
        qWarning("the test did not end");
        RunSummary none;
        none.status = RunStatus::Fault;
        none.message = "no end";
        return none;
    }
    return finished.takeFirst().at(0).value<RunSummary>();
}

// The size of a plot's data area, where the boxes go.
inline QSize dataSize(PlotBox* plot) { return plot->dataRect().size(); }

// A copy of a plot's data pixels.
inline std::vector<Colour> pixels(PlotBox* plot) {
    const Raster& r = plot->raster();
    return std::vector<Colour>(r.data(), r.data() + std::size_t(r.clientWidth()) * r.clientHeight());
}

// Pixel colours of the plots.
inline QString colourName(Colour c) {
    switch (c) {
    case colourWhite: return QStringLiteral("white");
    case colourRed: return QStringLiteral("red");
    case colourOlive: return QStringLiteral("olive");
    case colourBlue: return QStringLiteral("blue");
    case colourPending: return QStringLiteral("grey");
    default: return QStringLiteral("#%1").arg(c, 8, 16, QLatin1Char('0'));
    }
}

inline bool allPixels(const Raster& r, Colour c) {
    for (int y = 0; y < r.clientHeight(); ++y)
        for (int x = 0; x < r.clientWidth(); ++x)
            if (r.pixel(x, y) != c) return false;
    return true;
}

inline bool anyPixel(const Raster& r, Colour c) {
    for (int y = 0; y < r.clientHeight(); ++y)
        for (int x = 0; x < r.clientWidth(); ++x)
            if (r.pixel(x, y) == c) return true;
    return false;
}

}  // namespace app_test
