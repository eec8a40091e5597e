// The main window: the formula and bound fields, the two plots, the test and
// clear commands, the menu, the pointer probe and the state of the last test.
//
// A test runs on a worker thread (TestWorker); a timer on the window's thread
// takes the classified boxes in the engine's order and paints them into the
// domain plot, so the window stays responsive and the plot grows as the test
// goes. A test can be stopped with the "Stop" button or Esc.
//
// The controls start at the places they were designed at, for a window of
// 938 x 630; when the window grows the plots take the extra room, and when it
// is smaller than its controls need, the client area scrolls. Saving a plot
// runs on a thread of its own.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMetaType>
#include <memory>
#include <thread>
#include <vector>

#include "app/plot_box.h"
#include "app/test_worker.h"
#include "injectivity/presets.h"
#include "injectivity/test_run.h"
#include "plot/repere.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTimer;
class TForm2;

Q_DECLARE_METATYPE(RunSummary)

class TForm1 : public QMainWindow {
    Q_OBJECT
    friend class TForm2;            // OK of the settings dialog writes the settings back
    friend struct TForm1Inspector;  // read access for the tests

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The size the window was designed at, and the size it starts at: the
    // design size, made smaller where the screen is smaller.
    static QSize designSize() { return QSize(938, 630); }
    static QSize startingSize(const QSize& available);

    QMenuBar* MainMenu1;
    QMenu* PrecisionMenu;
    QAction* Precision1;         // opens the settings dialog for ε
    QAction* RigorousRounding1;  // checked: outward rounding; unchecked: nearest
    QMenu* DimensionMenu;
    QAction* Dimension1;  // opens the settings dialog for the mode
    QAction* FitImage1;   // checked: the image plot's window fits the image of the domain
    QMenu* Examples1;
    QAction* Mfunction1;
    QAction* Ribbonfunction1;
    QAction* Spiralfunction1;
    QMenu* TestMenu;
    QAction* Run1;
    QAction* Stop1;
    QAction* SaveDomain1;
    QAction* SaveImage1;
    QAction* Clear1;

    QScrollArea* Scroller;
    QGroupBox* GroupBox1;
    QLabel* Label8;
    QLabel* Label9;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLabel* Label14;
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QLabel* Label15;
    QLineEdit* Edit5;
    QLineEdit* Edit6;
    QPushButton* Button2;
    QPushButton* Button1;
    QLabel* Label3;
    QLabel* Label10;
    PlotBox* PaintBox1;
    PlotBox* PaintBox2;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label1;
    QLabel* Label2;

    // Stops a running test (Esc does the same).
    QPushButton* ButtonStop;
    // The mode of the next test, and what grey means in the domain plot.
    QLabel* ModeLabel;
    QLabel* PendingLabel;
    // Status line: what went wrong or what was done (refused inputs, faults,
    // files), the progress of a running test or the summary of the last one,
    // and bars for a long level of the paving and for a plot being saved.
    QLabel* MessageLine;
    QLabel* RunLine;
    QProgressBar* LevelBar;
    QProgressBar* SaveBar;

    // The settings dialog: one, created with the window, hidden until asked for.
    TForm2* Form2 = nullptr;

    // From the test command until the run's summary has been shown.
    bool testRunning() const { return painting_; }
    bool saving() const { return saveThread_.joinable(); }

    // Saves a plot to `path` in `format` on a thread of its own; the end is
    // reported in the status line and by saveFinished.
    void savePlot(PlotBox* plot, const QString& path, PlotBox::Format format);

public slots:
    void Button2Click();
    void Button1Click();
    void ButtonStopClick();
    void PaintBox1MouseMove(int X, int Y);
    void Precision1Click();
    void Dimension1Click();
    void Mfunction1Click();
    void Ribbonfunction1Click();
    void Spiralfunction1Click();
    // Asks where to save a plot (the format follows the file's suffix or the
    // chosen filter) and saves it.
    void askToSave(PlotBox* plot, PlotBox::Format format);

signals:
    // A test ended: completed, refused, stopped or ended by a fault. A test
    // replaced by a newer one before it ended does not report.
    void testFinished(const RunSummary& summary);
    // A plot was saved (or not), with the message shown.
    void saveFinished(bool ok, const QString& message);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // What the plots show: nothing yet, a run in progress, or how it ended.
    enum class Shown { Nothing, Running, Completed, Stopped, Fault };

    void buildControls();
    void buildMenu();
    void buildStatusBar();
    void fillPreset(const Preset& preset);
    void setPlaneMap(bool plane);
    void openSettings(bool precisionVariant);
    void pollRun();
    void startPainting(const PreparedRun& prepared);
    void paintClassified(const ClassifiedBox& c);
    void levelStarted(const LevelEvent& e);
    void finishRun(const RunSummary& summary);
    void showProgress();
    void showMessage(const QString& text, bool error = true);
    void setRunLine(const QString& text);
    void setStopEnabled(bool enabled);
    void pollSave();
    QString modeText(TestMode mode) const;

    // State of the run, as the test and the probe see it.
    double precision = 0.01;
    bool tested = false;
    bool planeMap = true;
    double xInf = 0, xSup = 0, yInf = 0, ySup = 0;
    double imageXInf = 0, imageXSup = 0, imageYInf = 0, imageYSup = 0;
    double mouseX = 0, mouseY = 0;

    // The boxes proven by the last test that ended, in the order proven.
    std::vector<box> boxList;

    // f1 and f2 of the last run whose inputs were accepted: the probe's pair.
    expression probeF1_, probeF2_;

    TestWorker worker_;
    TestMode runMode_ = TestMode::PlaneMap;  // mode of the run being painted
    Arithmetic runArithmetic_ = Arithmetic::Rigorous;
    Shown shown_ = Shown::Nothing;
    bool painting_ = false;
    // What the run produced and the window has not painted yet.
    RunBatch pending_;
    std::size_t pendingBox_ = 0, pendingLevel_ = 0;
    QTimer* pollTimer_;
    QElapsedTimer clock_;
    RunSummary progress_;  // counts of the boxes painted so far

    // The level being classified, and the pace of the levels before it.
    struct LevelPace {
        std::size_t candidates;
        double seconds;
    };
    bool inLevel_ = false;
    LevelEvent level_;
    std::size_t classifiedBeforeLevel_ = 0;
    std::vector<LevelPace> paces_;

    // The plot being saved.
    struct SaveJob;
    std::thread saveThread_;
    std::shared_ptr<SaveJob> saveJob_;
    QTimer* saveTimer_;
};
