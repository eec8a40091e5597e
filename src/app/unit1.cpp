#include "app/unit1.h"

#include <QAction>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <cmath>

#include "app/design_font.h"
#include "app/plot_box.h"
#include "app/unit2.h"
#include "common/fp_faults.h"
#include "common/number_text.h"
#include "injectivity/paint.h"

namespace {

QString numberText(double v) { return QString::fromStdString(showNumber(v)); }

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int fontHeight) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    setDesignFont(label, fontHeight);
    label->move(x, y);
    label->adjustSize();
    return label;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, int x, int y, int w, int h, int fontHeight) {
    auto* edit = new QLineEdit(QString::fromLatin1(name), parent);
    edit->setObjectName(QString::fromLatin1(name));
    setDesignFont(edit, fontHeight);
    edit->setGeometry(x, y, w, h);
    return edit;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, y, 75, 25);
    return button;
}

void setTextColour(QLabel* label, QColor colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

// An auto-sized label takes the size of its new text.
void setCaption(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Korrim"));
    setDesignFont(this, -11);
    move(210, 48);
    resize(938, 630);

    buildControls();
    buildMenu();

    pollTimer_ = new QTimer(this);
    pollTimer_->setInterval(25);
    connect(pollTimer_, &QTimer::timeout, this, &TForm1::pollRun);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &TForm1::ButtonStopClick);

    tested = false;
    planeMap = true;
    fillPreset(spiralPreset());
    precision = 0.01;
    Edit1->setFocus();
}

TForm1::~TForm1() = default;

void TForm1::buildControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    GroupBox1 = new QGroupBox(client);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(0, 0, 929, 105);
    // The group box sits at the client's origin, so its children keep the
    // client's coordinates.
    Label8 = makeLabel(GroupBox1, "Label8", QStringLiteral("F1 :"), 64, 32, -16);
    Label9 = makeLabel(GroupBox1, "Label9", QStringLiteral("F2 :"), 64, 64, -16);
    Label14 = makeLabel(GroupBox1, "Label14", QStringLiteral("Bound for [x]"), 520, 24, -16);
    Label15 = makeLabel(GroupBox1, "Label15", QStringLiteral("Bound for [y]"), 512, 64, -16);
    Edit5 = makeEdit(GroupBox1, "Edit5", 616, 64, 81, 21, -11);
    Edit6 = makeEdit(GroupBox1, "Edit6", 728, 64, 65, 21, -11);

    Edit1 = makeEdit(client, "Edit1", 104, 24, 233, 32, -19);
    Edit2 = makeEdit(client, "Edit2", 104, 64, 233, 32, -19);
    Edit3 = makeEdit(client, "Edit3", 616, 24, 81, 21, -11);
    Edit4 = makeEdit(client, "Edit4", 728, 24, 65, 21, -11);

    Button2 = makeButton(client, "Button2", QStringLiteral("VELTO"), 384, 40);
    Button1 = makeButton(client, "Button1", QStringLiteral("clear"), 384, 64);
    ButtonStop = makeButton(client, "ButtonStop", tr("Stop"), 384, 112);
    ButtonStop->setEnabled(false);
    ButtonStop->setToolTip(tr("Stops the running test (Esc)"));
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ButtonStop, &QPushButton::clicked, this, &TForm1::ButtonStopClick);

    Label3 = makeLabel(client, "Label3", QStringLiteral("The injective domain are depicted in red"), 32, 112, -13);
    setTextColour(Label3, QColor(255, 0, 0));
    Label10 = makeLabel(client, "Label10", QStringLiteral("The indertminate domain are depicted in blue"), 32, 136, -13);
    setTextColour(Label10, QColor(0, 0, 255));

    PaintBox1 = new PlotBox(497, 361, client);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->move(0, 160);
    connect(PaintBox1, &PlotBox::mouseMoved, this, &TForm1::PaintBox1MouseMove);
    PaintBox2 = new PlotBox(337, 265, client);
    PaintBox2->setObjectName(QStringLiteral("PaintBox2"));
    PaintBox2->move(560, 168);
    for (PlotBox* plot : {PaintBox1, PaintBox2})
        connect(plot, &PlotBox::saveReported, this, [this](const QString& text, bool) { showMessage(text); });

    Label4 = makeLabel(client, "Label4", QStringLiteral("Label4"), 520, 424, -11);
    Label5 = makeLabel(client, "Label5", QStringLiteral("Label5"), 872, 440, -11);
    Label6 = makeLabel(client, "Label6", QStringLiteral("Label6"), 512, 408, -11);
    Label7 = makeLabel(client, "Label7", QStringLiteral("Label7"), 504, 160, -11);

    Label1 = makeLabel(client, "Label1", QStringLiteral("Label1"), 16, 528, -16);
    Label1->resize(185, 17);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label2 = makeLabel(client, "Label2", QStringLiteral("Label2"), 264, 528, -16);
    Label2->resize(193, 17);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    MessageLine = new QLabel(this);
    MessageLine->setObjectName(QStringLiteral("MessageLine"));
    setTextColour(MessageLine, QColor(192, 0, 0));
    RunLine = new QLabel(this);
    RunLine->setObjectName(QStringLiteral("RunLine"));
    statusBar()->addWidget(MessageLine, 1);
    statusBar()->addPermanentWidget(RunLine);
}

void TForm1::buildMenu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    Precision1 = MainMenu1->addAction(QStringLiteral("Precision"));
    Precision1->setObjectName(QStringLiteral("Precision1"));
    connect(Precision1, &QAction::triggered, this, &TForm1::Precision1Click);
    Dimension1 = MainMenu1->addAction(QStringLiteral("Dimension"));
    Dimension1->setObjectName(QStringLiteral("Dimension1"));
    connect(Dimension1, &QAction::triggered, this, &TForm1::Dimension1Click);
    Examples1 = MainMenu1->addMenu(QStringLiteral("Examples"));
    Examples1->setObjectName(QStringLiteral("Examples1"));
    Mfunction1 = Examples1->addAction(QStringLiteral("M function"));
    Mfunction1->setObjectName(QStringLiteral("Mfunction1"));
    connect(Mfunction1, &QAction::triggered, this, &TForm1::Mfunction1Click);
    Ribbonfunction1 = Examples1->addAction(QStringLiteral("Ribbon function"));
    Ribbonfunction1->setObjectName(QStringLiteral("Ribbonfunction1"));
    connect(Ribbonfunction1, &QAction::triggered, this, &TForm1::Ribbonfunction1Click);
    Spiralfunction1 = Examples1->addAction(QStringLiteral("Spiral function"));
    Spiralfunction1->setObjectName(QStringLiteral("Spiralfunction1"));
    connect(Spiralfunction1, &QAction::triggered, this, &TForm1::Spiralfunction1Click);
}

// ---- Examples -------------------------------------------------------------

void TForm1::fillPreset(const Preset& preset) {
    const std::pair<QLineEdit*, const std::string*> fields[] = {{Edit1, &preset.f1},   {Edit2, &preset.f2},
                                                                {Edit3, &preset.xInf}, {Edit4, &preset.xSup},
                                                                {Edit5, &preset.yInf}, {Edit6, &preset.ySup}};
    for (const auto& [edit, text] : fields) {
        edit->setText(QString::fromStdString(*text));
        edit->setCursorPosition(0);  // show a long formula from its start
    }
    planeMap = true;
}

void TForm1::Mfunction1Click() { fillPreset(mPreset()); }
void TForm1::Ribbonfunction1Click() { fillPreset(ribbonPreset()); }
void TForm1::Spiralfunction1Click() { fillPreset(spiralPreset()); }

// ---- Settings dialog ------------------------------------------------------

void TForm1::openSettings(bool precisionVariant) {
    Form2 = new TForm2(this);
    Form2->Edit1->setText(numberText(precision));
    Form2->RadioGroup1->setItemIndex(planeMap ? 0 : 1);
    if (precisionVariant) {
        Form2->RadioGroup1->hide();
    } else {
        // The precision stays in the hidden field, so OK writes it back as is.
        Form2->Label1->hide();
        Form2->Edit1->hide();
        Form2->RadioGroup1->show();
    }
    Form2->show();
}

void TForm1::Precision1Click() { openSettings(true); }
void TForm1::Dimension1Click() { openSettings(false); }

// ---- Test command ---------------------------------------------------------

void TForm1::Button2Click() {
    boxList.clear();
    TestInputs inputs;
    inputs.f1 = Edit1->text().toStdString();
    inputs.f2 = Edit2->text().toStdString();
    inputs.xInf = Edit3->text().toStdString();
    inputs.xSup = Edit4->text().toStdString();
    inputs.yInf = Edit5->text().toStdString();
    inputs.ySup = Edit6->text().toStdString();
    inputs.precision = precision;
    inputs.mode = planeMap ? TestMode::PlaneMap : TestMode::PlaneCurve;
    runMode_ = inputs.mode;

    progress_ = RunSummary{};
    clock_.start();
    MessageLine->clear();
    MessageLine->setToolTip(QString());
    RunLine->setText(tr("Preparing the test\u2026"));
    ButtonStop->setEnabled(true);
    worker_.start(std::move(inputs));
    pollTimer_->start();
}

void TForm1::ButtonStopClick() {
    if (!worker_.active()) return;
    worker_.stop();
    RunLine->setText(tr("Stopping the test\u2026"));
}

void TForm1::pollRun() {
    RunBatch batch = worker_.take();
    if (batch.run != worker_.currentRun()) return;  // nothing of an older run is painted
    if (batch.prepared) startPainting(*batch.prepared);
    for (const ClassifiedBox& c : batch.boxes) {
        paintClassified(domainFrame, c.b, c.cls, runMode_);
        if (c.cls == BoxClass::Proven) {
            ++progress_.proven;
            progress_.provenArea += Width(c.b.item(1)) * Width(c.b.item(2));
        } else {
            ++progress_.undetermined;
        }
    }
    if (!batch.boxes.empty()) PaintBox1->update();
    if (batch.finished) {
        boxList = std::move(batch.boxList);
        finishRun(*batch.finished);
    } else {
        showProgress();
    }
}

void TForm1::startPainting(const PreparedRun& prepared) {
    if (!prepared.accepted) {
        showMessage(QString::fromStdString(prepared.refusal));
        return;
    }
    xInf = prepared.xInf;
    xSup = prepared.xSup;
    yInf = prepared.yInf;
    ySup = prepared.ySup;

    domainFrame.paintBox = PaintBox1->canvas();
    domainFrame.xRange = prepared.domain.item(1);
    domainFrame.yRange = prepared.domain.item(2);
    PaintBox1->whiten();
    wipeFrame(domainFrame);

    tested = true;
    imageXInf = prepared.imageXInf;
    setCaption(Label4, numberText(imageXInf));
    imageXSup = prepared.imageXSup;
    setCaption(Label5, numberText(imageXSup));
    imageYInf = prepared.imageYInf;
    setCaption(Label6, numberText(imageYInf));
    imageYSup = prepared.imageYSup;
    setCaption(Label7, numberText(imageYSup));

    imageFrame.paintBox = PaintBox2->canvas();
    imageFrame.xRange = prepared.imageWindow.item(1);
    imageFrame.yRange = prepared.imageWindow.item(2);
    PaintBox2->whiten();
    wipeFrame(imageFrame);
    PaintBox1->update();
    PaintBox2->update();

    probeF1_ = prepared.f1;
    probeF2_ = prepared.f2;
    progress_.domainArea = Width(prepared.domain.item(1)) * Width(prepared.domain.item(2));

    if (!prepared.warnings.empty()) {
        QString text = QString::fromStdString(prepared.warnings.front());
        if (prepared.warnings.size() > 1) text += tr(" (and %1 more)").arg(prepared.warnings.size() - 1);
        QStringList all;
        for (const std::string& w : prepared.warnings) all << QString::fromStdString(w);
        showMessage(text);
        MessageLine->setToolTip(all.join(QLatin1Char('\n')));
    }
}

void TForm1::showProgress() {
    if (progress_.domainArea == 0 && progress_.proven + progress_.undetermined == 0) return;
    const double seconds = clock_.elapsed() / 1000.0;
    RunLine->setText(tr("Testing: %1 boxes classified, %2 of the area proven, %3 s")
                         .arg(progress_.proven + progress_.undetermined)
                         .arg(QString::fromStdString(provenShareText(progress_)))
                         .arg(seconds, 0, 'f', 1));
}

void TForm1::finishRun(const RunSummary& summary) {
    pollTimer_->stop();
    ButtonStop->setEnabled(false);
    const QString line = QString::fromStdString(summaryLine(summary));
    switch (summary.status) {
    case RunStatus::Completed: RunLine->setText(line); break;
    case RunStatus::Stopped: RunLine->setText(tr("Stopped: %1").arg(line)); break;
    case RunStatus::Fault:
        showMessage(QString::fromStdString(summary.message));
        RunLine->setText(line);
        break;
    case RunStatus::Refused:
        // The refusal is already in the message line.
        if (MessageLine->text().isEmpty()) showMessage(QString::fromStdString(summary.message));
        RunLine->setText(tr("No test was run."));
        break;
    }
    emit testFinished(summary);
}

void TForm1::showMessage(const QString& text) { MessageLine->setText(text); }

// ---- Clear command --------------------------------------------------------

void TForm1::Button1Click() {
    // Before the first test the image plot has no frame yet: nothing to clear.
    if (imageFrame.paintBox == nullptr) return;
    PaintBox2->forgetRecording();
    clear(imageFrame);
    PaintBox2->update();
}

// ---- Pointer probe --------------------------------------------------------

void TForm1::PaintBox1MouseMove(int X, int Y) {
    const double w = PaintBox1->width();
    const double h = PaintBox1->height();
    Label1->setText(QStringLiteral("x = "));
    mouseX = xInf + X / (w - 1) * (xSup - xInf);
    Label1->setText(Label1->text() + numberText(mouseX));
    Label2->setText(QStringLiteral("y = "));
    mouseY = yInf + (Y / (1 - h) + 1) * (ySup - yInf);
    Label2->setText(Label2->text() + numberText(mouseY));
    if (!tested) return;

    // A point where f has no finite value, or where computing it raises a
    // floating-point flag, gets no mark.
    clearFaults();
    const double p = evalPoint(probeF1_, mouseX, mouseY);
    const double q = evalPoint(probeF2_, mouseX, mouseY);
    const bool faulted = raisedFaults() != 0;
    clearFaults();
    if (faulted || !std::isfinite(p) || !std::isfinite(q)) return;
    box mark(2);
    mark.item(1) = interval(p) + interval(-0.01, 0.01);
    mark.item(2) = interval(q) + interval(-0.01, 0.01);
    drawBox(imageFrame, mark, colourBlue, colourBlue);
    PaintBox2->update();
}

// ---- Closing --------------------------------------------------------------

void TForm1::closeEvent(QCloseEvent* event) {
    // The run winds down on its own thread; the worker joins it when the
    // window is destroyed.
    worker_.stop();
    QMainWindow::closeEvent(event);
}
