// The main window: the formula and bound fields, the two plots, the test and
// clear commands, the menu, the pointer probe and the state of the last test.
//
// A test runs on a worker thread (TestWorker); a timer on the window's thread
// takes the classified boxes in the engine's order and paints them into the
// domain plot, so the window stays responsive and the plot grows as the test
// goes. A test can be stopped with the "Stop" button or Esc.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMetaType>
#include <vector>

#include "app/test_worker.h"
#include "injectivity/presets.h"
#include "injectivity/test_run.h"
#include "plot/repere.h"

class PlotBox;
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTimer;
class TForm2;

Q_DECLARE_METATYPE(RunSummary)

class TForm1 : public QMainWindow {
    Q_OBJECT
    friend class TForm2;           // OK of the settings dialog writes the settings back
    friend struct TForm1Inspector;  // read access for the tests

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QMenuBar* MainMenu1;
    QAction* Precision1;
    QAction* Dimension1;
    QMenu* Examples1;
    QAction* Mfunction1;
    QAction* Ribbonfunction1;
    QAction* Spiralfunction1;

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
    // Status line: what went wrong (refused inputs, faults, files), and the
    // progress of a running test or the summary of the last one.
    QLabel* MessageLine;
    QLabel* RunLine;

    // The settings dialog opened last (one is created at start-up and never
    // shown; every "Precision" or "Dimension" command creates a new one).
    TForm2* Form2 = nullptr;

    bool testRunning() const { return worker_.active(); }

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

signals:
    // A test ended: completed, refused, stopped or ended by a fault. A test
    // replaced by a newer one before it ended does not report.
    void testFinished(const RunSummary& summary);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildMenu();
    void fillPreset(const Preset& preset);
    void openSettings(bool precisionVariant);
    void pollRun();
    void startPainting(const PreparedRun& prepared);
    void finishRun(const RunSummary& summary);
    void showProgress();
    void showMessage(const QString& text);

    // State of the run, as the test and the probe see it.
    double precision = 0.01;
    bool tested = false;
    bool planeMap = true;
    double xInf = 0, xSup = 0, yInf = 0, ySup = 0;
    double imageXInf = 0, imageXSup = 0, imageYInf = 0, imageYSup = 0;
    double mouseX = 0, mouseY = 0;

    repere domainFrame;
    repere imageFrame;
    // The boxes proven by the last test that ended, in the order proven.
    std::vector<box> boxList;

    // f1 and f2 of the last run whose inputs were accepted: the probe's pair.
    expression probeF1_, probeF2_;

    TestWorker worker_;
    TestMode runMode_ = TestMode::PlaneMap;  // mode of the run being painted
    QTimer* pollTimer_;
    QElapsedTimer clock_;
    RunSummary progress_;  // counts of the boxes painted so far
};
