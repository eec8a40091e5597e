/*
 * Builds the main window and acts as the reader of two background jobs, the paving run in worker_
 * and a plot export in saveThread_. Button2Click turns the fields into TestInputs and starts the
 * worker; pollTimer_ then drives pollRun, which paints batches through startPainting, levelStarted
 * and paintClassified until finishRun shows the summary and emits testFinished. Saving follows the
 * same pattern through savePlot, pollSave and saveFinished. The widgets are touched on the
 * window's thread alone. runMode_, progress_ and shown_ belong to the run on the plots, while
 * planeMap, precision and the fields belong to the next one.
 */
#include "app/unit1.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/design_font.h"
#include "app/unit2.h"
#include "common/fp_faults.h"
#include "common/number_text.h"

// Shared by the window and the saving thread, each holding a shared_ptr. ok and error are plain
// members: the thread writes them before it sets done, and the window reads them after it has seen
// done, which is what orders the accesses. path is set before the thread starts and not changed
// afterwards.
struct TForm1::SaveJob {
    SaveProgress progress;
    std::atomic<bool> done{false};
    bool ok = false;
    QString error;
    QString path;
};

namespace {

QString numberText(double v) { return QString::fromStdString(showNumber(v)); }

// The client area: every control keeps its design rectangle at the design
// size, and takes a share of the difference when the area is larger or
// smaller (moving right or down, growing wider or taller).
class AnchoredPanel : public QWidget {
public:
    explicit AnchoredPanel(QWidget* parent) : QWidget(parent) {}

    struct Anchor {
        // Not owned here; the widget has to live as long as the panel may call arrange(), which
        // holds for its child widgets.
        QWidget* widget;
        QRect design;  // a width of 0: the widget keeps its own size
        // Shares of the panel's size difference, normally between 0 and 1. A growX of 0.5 turns
        // 100 extra pixels into 50 of width.
        double moveX, moveY, growX, growY;
    };
    void anchor(QWidget* w, QRect design, double moveX, double moveY, double growX, double growY) {
        anchors_.push_back({w, design, moveX, moveY, growX, growY});
    }
    void setDesignSize(QSize s) {
        design_ = s;
        updateGeometry();
    }
    QSize sizeHint() const override { return design_; }
    // Any larger difference would let controls overlap.
    QSize minimumSizeHint() const override { return design_ - QSize(130, 100); }
    void arrange() {
        // Both differences are negative when the panel is smaller than designed, and the same
        // shares then move and shrink the controls. Each position is computed from the design
        // rectangle and not from the current one, so rounding does not build up over many resizes.
        const int dw = width() - design_.width(), dh = height() - design_.height();
        for (const Anchor& a : anchors_) {
            const int x = a.design.x() + static_cast<int>(std::lround(a.moveX * dw));
            const int y = a.design.y() + static_cast<int>(std::lround(a.moveY * dh));
            // Labels anchored with width 0 are sized by setCaption or makeLabel, so only their
            // corner is placed.
            if (a.design.width() == 0) {
                a.widget->move(x, y);
            } else {
                a.widget->setGeometry(x, y, a.design.width() + static_cast<int>(std::lround(a.growX * dw)),
                                      a.design.height() + static_cast<int>(std::lround(a.growY * dh)));
            }
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        arrange();
    }

private:
    QSize design_;
    std::vector<Anchor> anchors_;
};

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int fontHeight) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    setDesignFont(label, fontHeight);
    label->adjustSize();
    return label;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, int fontHeight) {
    // The name doubles as the first text; the constructor replaces it in all six fields through
    // fillPreset.
    auto* edit = new QLineEdit(QString::fromLatin1(name), parent);
    edit->setObjectName(QString::fromLatin1(name));
    setDesignFont(edit, fontHeight);
    return edit;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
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

// "1.5 MB", "2.3 GB".
QString bytesText(std::size_t bytes) {
    // Units are decimal: 1,500,000 bytes gives "1.5 MB". The unit is chosen before rounding, so
    // 999,999 bytes reads "1000 kB".
    const double b = static_cast<double>(bytes);
    if (b >= 1e9) return QStringLiteral("%1 GB").arg(b / 1e9, 0, 'f', 1);
    if (b >= 1e6) return QStringLiteral("%1 MB").arg(b / 1e6, 0, 'f', 1);
    return QStringLiteral("%1 kB").arg(b / 1e3, 0, 'f', 0);
}

// The %1 is filled per field in buildControls. The text is rich text, so a literal < or & added
// here would have to be escaped.
const QString formulaTip = QStringLiteral(
    "<p>%1 in x and y (in x alone for a curve). Enter runs the test.</p>"
    "<p>Numbers take a decimal comma: <b>0,5</b> (a point is not part of a number).<br>"
    "Operators: + - * / and ^ for powers; ^ groups from the left: 2^3^2 is (2^3)^2.<br>"
    "Unary minus binds tightest: <b>-x^2 is (-x)^2</b>; write -(x^2) for the other.<br>"
    "Functions: sin, cos, tan, atan, sinh, cosh, exp, ln, sqrt, sqr (the square), each also "
    "Capitalised or in CAPITALS, with its argument in brackets: sin(x).</p>");

const QString boundTip = QStringLiteral(
    "%1. A number with a decimal point: -1, .5, 2.5e-3. Enter runs the test.");

}  // namespace

QSize TForm1::startingSize(const QSize& available) {
    // Room for the window's frame and title bar, which the size leaves out.
    const QSize room = available - QSize(16, 48);
    // The design size is an upper limit and the room on the screen a lower one. An available area
    // of 800 x 600 leaves 784 x 552, and a tiny one still counts as 200 x 150.
    return designSize().boundedTo(room.expandedTo(QSize(200, 150)));
}

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Korrim"));
    setDesignFont(this, -11);

    // The menu and the status bar come first because buildControls subtracts their heights from
    // the design height.
    buildMenu();
    buildStatusBar();
    buildControls();

    // Neither timer starts here: Button2Click starts this one and savePlot the other, and each is
    // stopped when its job has been reported.
    pollTimer_ = new QTimer(this);
    pollTimer_->setInterval(25);
    connect(pollTimer_, &QTimer::timeout, this, &TForm1::pollRun);
    saveTimer_ = new QTimer(this);
    saveTimer_->setInterval(50);
    connect(saveTimer_, &QTimer::timeout, this, &TForm1::pollSave);

    // The design size, and the design place, where the screen has room.
    QPoint place(210, 48);
    QSize size = designSize();
    if (const QScreen* s = screen()) {
        const QRect available = s->availableGeometry();
        size = startingSize(available.size());
        // The inner max keeps the upper limit from falling below the lower one, which std::clamp
        // requires. On a screen 1000 pixels wide starting at 0, a window of 900 has the limit 999
        // - 900 - 16 = 83, so x becomes 83 and not 210.
        place.setX(std::clamp(available.x() + place.x(), available.x(),
                              std::max(available.x(), available.right() - size.width() - 16)));
        place.setY(std::clamp(available.y() + place.y(), available.y(),
                              std::max(available.y(), available.bottom() - size.height() - 48)));
    }
    move(place);
    resize(size);

    Form2 = new TForm2(this);

    tested = false;
    setPlaneMap(true);
    // Needs the six fields and ModeLabel, so it has to follow buildControls.
    fillPreset(spiralPreset());
    precision = 0.01;
    Edit1->setFocus();
}

TForm1::~TForm1() {
    // The cancel flag is set before the join so that a long export can be cut short. The join
    // itself is required: destroying a joinable std::thread terminates the program. The paving
    // thread is handled by the destructor of worker_.
    if (saveJob_) saveJob_->progress.cancel.store(true);
    if (saveThread_.joinable()) saveThread_.join();
}

void TForm1::buildControls() {
    Scroller = new QScrollArea(this);
    Scroller->setObjectName(QStringLiteral("Scroller"));
    Scroller->setFrameShape(QFrame::NoFrame);
    // The scroll area resizes the client with its viewport, which triggers arrange() through
    // resizeEvent. Below the client's minimum size it stops shrinking it and shows scroll bars.
    Scroller->setWidgetResizable(true);
    Scroller->setFocusPolicy(Qt::NoFocus);
    setCentralWidget(Scroller);
    auto* client = new AnchoredPanel(Scroller);
    client->setObjectName(QStringLiteral("client"));
    Scroller->setWidget(client);

    // Shares of the extra width: the formula fields take half of it (the
    // controls right of them move by as much), the domain plot 55% and the
    // image plot the rest; both plots take all the extra height.
    const double fields = 0.5, domain = 0.55;

    GroupBox1 = new QGroupBox(client);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    client->anchor(GroupBox1, QRect(0, 0, 929, 105), 0, 0, 1, 0);
    // The group box sits at the client's origin, so its children keep the
    // client's coordinates.
    Label8 = makeLabel(GroupBox1, "Label8", QStringLiteral("F1 :"), -16);
    client->anchor(Label8, QRect(64, 32, 0, 0), 0, 0, 0, 0);
    Label9 = makeLabel(GroupBox1, "Label9", QStringLiteral("F2 :"), -16);
    client->anchor(Label9, QRect(64, 64, 0, 0), 0, 0, 0, 0);
    Label14 = makeLabel(GroupBox1, "Label14", QStringLiteral("Bound for [x]"), -16);
    client->anchor(Label14, QRect(520, 24, 0, 0), fields, 0, 0, 0);
    Label15 = makeLabel(GroupBox1, "Label15", QStringLiteral("Bound for [y]"), -16);
    client->anchor(Label15, QRect(512, 64, 0, 0), fields, 0, 0, 0);
    Edit5 = makeEdit(GroupBox1, "Edit5", -11);
    client->anchor(Edit5, QRect(616, 64, 81, 21), fields, 0, 0, 0);
    Edit6 = makeEdit(GroupBox1, "Edit6", -11);
    client->anchor(Edit6, QRect(728, 64, 65, 21), fields, 0, 0, 0);

    // These four fields are children of the client and not of the group box, although they appear
    // inside it. They must be created after GroupBox1, since later siblings are stacked above
    // earlier ones.
    Edit1 = makeEdit(client, "Edit1", -19);
    client->anchor(Edit1, QRect(104, 24, 233, 32), 0, 0, fields, 0);
    Edit2 = makeEdit(client, "Edit2", -19);
    client->anchor(Edit2, QRect(104, 64, 233, 32), 0, 0, fields, 0);
    Edit3 = makeEdit(client, "Edit3", -11);
    client->anchor(Edit3, QRect(616, 24, 81, 21), fields, 0, 0, 0);
    Edit4 = makeEdit(client, "Edit4", -11);
    client->anchor(Edit4, QRect(728, 24, 65, 21), fields, 0, 0, 0);
    Edit1->setToolTip(formulaTip.arg(tr("First component f1")));
    Edit2->setToolTip(formulaTip.arg(tr("Second component f2")));
    Edit3->setToolTip(boundTip.arg(tr("Lower bound of x")));
    Edit4->setToolTip(boundTip.arg(tr("Upper bound of x")));
    Edit5->setToolTip(boundTip.arg(tr("Lower bound of y")));
    Edit6->setToolTip(boundTip.arg(tr("Upper bound of y")));
    Label8->setBuddy(Edit1);
    Label9->setBuddy(Edit2);
    Label14->setBuddy(Edit3);
    Label15->setBuddy(Edit5);
    // Enter in any field runs the test.
    for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6})
        connect(e, &QLineEdit::returnPressed, this, &TForm1::Button2Click);

    Button2 = makeButton(client, "Button2", QStringLiteral("VELTO"));
    client->anchor(Button2, QRect(384, 40, 75, 25), fields, 0, 0, 0);
    Button2->setToolTip(tr("Runs the test (F5, or Enter in a field)"));
    Button1 = makeButton(client, "Button1", QStringLiteral("clear"));
    client->anchor(Button1, QRect(384, 64, 75, 25), fields, 0, 0, 0);
    Button1->setToolTip(tr("Clears the image plot (Ctrl+L)"));
    ButtonStop = makeButton(client, "ButtonStop", tr("Stop"));
    client->anchor(ButtonStop, QRect(384, 112, 75, 25), fields, 0, 0, 0);
    // Stays disabled until a test starts; setStopEnabled keeps it in step with the menu's Stop1.
    ButtonStop->setEnabled(false);
    ButtonStop->setToolTip(tr("Stops the running test (Esc)"));
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ButtonStop, &QPushButton::clicked, this, &TForm1::ButtonStopClick);

    Label3 = makeLabel(client, "Label3", QStringLiteral("The injective domain are depicted in red"), -13);
    client->anchor(Label3, QRect(32, 112, 0, 0), 0, 0, 0, 0);
    setTextColour(Label3, QColor(255, 0, 0));
    Label10 = makeLabel(client, "Label10", QStringLiteral("The indertminate domain are depicted in blue"), -13);
    client->anchor(Label10, QRect(32, 136, 0, 0), 0, 0, 0, 0);
    setTextColour(Label10, QColor(0, 0, 255));
    ModeLabel = makeLabel(client, "ModeLabel", QString(), -13);
    client->anchor(ModeLabel, QRect(472, 112, 0, 0), fields, 0, 0, 0);
    PendingLabel = makeLabel(client, "PendingLabel", tr("Grey: not classified yet"), -13);
    client->anchor(PendingLabel, QRect(472, 136, 0, 0), fields, 0, 0, 0);
    setTextColour(PendingLabel, QColor(112, 112, 112));

    PaintBox1 = new PlotBox(497, 361, client);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    // The plot grows by the same rounded share by which PaintBox2 moves, so the gap between them
    // stays at 63 pixels.
    client->anchor(PaintBox1, QRect(0, 160, 497, 361), 0, 0, domain, 1);
    connect(PaintBox1, &PlotBox::mouseMoved, this, &TForm1::PaintBox1MouseMove);
    PaintBox2 = new PlotBox(337, 265, client);
    PaintBox2->setObjectName(QStringLiteral("PaintBox2"));
    // The two shares add up to 1, which keeps the right margin. With 100 extra pixels the plot
    // moves from 560 to 615 and widens from 337 to 382, so its right edge goes from 897 to 997.
    client->anchor(PaintBox2, QRect(560, 168, 337, 265), domain, 0, 1 - domain, 1);
    for (PlotBox* plot : {PaintBox1, PaintBox2}) {
        connect(plot, &PlotBox::saveRequested, this, &TForm1::askToSave);
        setDesignFont(plot, -11);
    }
    PaintBox1->setToolTip(tr("The domain: red where f is proven injective, blue where it is undetermined at the "
                             "precision. Right-click to save it."));
    PaintBox2->setToolTip(tr("The image plane: moving the pointer over the domain marks f(x, y) here. "
                             "Right-click to save it."));

    // The captions of Label4 to Label7 are placeholders until startPainting writes the image
    // window's bounds into them.
    Label4 = makeLabel(client, "Label4", QStringLiteral("Label4"), -11);
    client->anchor(Label4, QRect(520, 424, 0, 0), domain, 1, 0, 0);
    Label5 = makeLabel(client, "Label5", QStringLiteral("Label5"), -11);
    client->anchor(Label5, QRect(872, 440, 0, 0), 1, 1, 0, 0);
    Label6 = makeLabel(client, "Label6", QStringLiteral("Label6"), -11);
    client->anchor(Label6, QRect(512, 408, 0, 0), domain, 1, 0, 0);
    Label7 = makeLabel(client, "Label7", QStringLiteral("Label7"), -11);
    client->anchor(Label7, QRect(504, 160, 0, 0), domain, 0, 0, 0);

    Label1 = makeLabel(client, "Label1", QStringLiteral("Label1"), -16);
    // This label and Label2 have a design width, so they keep a fixed size while the probe changes
    // their text on each pointer move.
    client->anchor(Label1, QRect(16, 528, 185, 17), 0, 1, 0, 0);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label2 = makeLabel(client, "Label2", QStringLiteral("Label2"), -16);
    client->anchor(Label2, QRect(264, 528, 193, 17), 0, 1, 0, 0);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The tab order follows the screen: the formulas, the buttons beside
    // them, then the bounds.
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Button2);
    setTabOrder(Button2, Button1);
    setTabOrder(Button1, ButtonStop);
    setTabOrder(ButtonStop, Edit3);
    setTabOrder(Edit3, Edit4);
    setTabOrder(Edit4, Edit5);
    setTabOrder(Edit5, Edit6);

    // The client area at the design size of the window.
    const int bars = menuBar()->sizeHint().height() + statusBar()->sizeHint().height();
    // The design size covers the whole window, so the heights of the bars are taken off to get the
    // area the design coordinates refer to.
    client->setDesignSize(QSize(designSize().width(), designSize().height() - bars));
    client->resize(client->sizeHint());
    client->setMinimumSize(client->minimumSizeHint());
    // Called directly because Qt holds back the resize event of a widget that is not visible yet,
    // so the controls would otherwise stay unplaced until the window is shown.
    client->arrange();
}

void TForm1::buildStatusBar() {
    MessageLine = new QLabel(this);
    MessageLine->setObjectName(QStringLiteral("MessageLine"));
    RunLine = new QLabel(this);
    RunLine->setObjectName(QStringLiteral("RunLine"));
    // A line too long for the window is cut at its edge; its tooltip holds
    // all of it.
    const int lineHeight = RunLine->sizeHint().height();
    LevelBar = new QProgressBar(this);
    LevelBar->setObjectName(QStringLiteral("LevelBar"));
    // Counts thousandths, as showProgress multiplies its fraction by 1000. SaveBar has the same
    // range and takes the permille value of the job directly.
    LevelBar->setRange(0, 1000);
    LevelBar->setFixedSize(110, lineHeight);
    LevelBar->setToolTip(tr("How far the paving is through the current level of candidates (where only proven "
                            "boxes are reported, estimated from the pace of the levels before)"));
    LevelBar->hide();
    SaveBar = new QProgressBar(this);
    SaveBar->setObjectName(QStringLiteral("SaveBar"));
    SaveBar->setRange(0, 1000);
    SaveBar->setFormat(tr("Saving %p%"));
    SaveBar->setFixedSize(110, lineHeight);
    SaveBar->hide();
    // The stretch gives the message the free width on the left, while the permanent widgets keep
    // to the right.
    statusBar()->addWidget(MessageLine, 1);
    statusBar()->addPermanentWidget(RunLine);
    statusBar()->addPermanentWidget(LevelBar);
    statusBar()->addPermanentWidget(SaveBar);
}

void TForm1::buildMenu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));

    PrecisionMenu = MainMenu1->addMenu(QStringLiteral("&Precision"));
    PrecisionMenu->setObjectName(QStringLiteral("PrecisionMenu"));
    Precision1 = PrecisionMenu->addAction(tr("&Precision \u03b5\u2026"));
    Precision1->setObjectName(QStringLiteral("Precision1"));
    Precision1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(Precision1, &QAction::triggered, this, &TForm1::Precision1Click);
    RigorousRounding1 = PrecisionMenu->addAction(tr("&Rigorous rounding"));
    RigorousRounding1->setObjectName(QStringLiteral("RigorousRounding1"));
    RigorousRounding1->setCheckable(true);
    // The check mark is read when a test starts and not by the running test, so switching it
    // during a run changes nothing until the next one.
    RigorousRounding1->setChecked(true);
    RigorousRounding1->setToolTip(tr("Checked: every bound is rounded outward, so a red box is a proof. "
                                     "Unchecked: bounds are rounded to nearest, as plain arithmetic does. "
                                     "Applies to the next test."));
    PrecisionMenu->setToolTipsVisible(true);

    DimensionMenu = MainMenu1->addMenu(QStringLiteral("&Dimension"));
    DimensionMenu->setObjectName(QStringLiteral("DimensionMenu"));
    Dimension1 = DimensionMenu->addAction(tr("&Dimension\u2026"));
    Dimension1->setObjectName(QStringLiteral("Dimension1"));
    Dimension1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    connect(Dimension1, &QAction::triggered, this, &TForm1::Dimension1Click);
    FitImage1 = DimensionMenu->addAction(tr("&Fit the image plot to the image of the domain"));
    FitImage1->setObjectName(QStringLiteral("FitImage1"));
    FitImage1->setCheckable(true);
    FitImage1->setChecked(false);
    FitImage1->setToolTip(tr("Checked: the next test's image plot shows the image of the domain, sampled on a "
                             "grid. Unchecked: the fixed window (-9..9 x -8..8, or -1..10 x -2..2 for a curve)."));
    DimensionMenu->setToolTipsVisible(true);

    Examples1 = MainMenu1->addMenu(QStringLiteral("&Examples"));
    Examples1->setObjectName(QStringLiteral("Examples1"));
    Mfunction1 = Examples1->addAction(QStringLiteral("&M function"));
    Mfunction1->setObjectName(QStringLiteral("Mfunction1"));
    Mfunction1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    connect(Mfunction1, &QAction::triggered, this, &TForm1::Mfunction1Click);
    Ribbonfunction1 = Examples1->addAction(QStringLiteral("&Ribbon function"));
    Ribbonfunction1->setObjectName(QStringLiteral("Ribbonfunction1"));
    Ribbonfunction1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));
    connect(Ribbonfunction1, &QAction::triggered, this, &TForm1::Ribbonfunction1Click);
    Spiralfunction1 = Examples1->addAction(QStringLiteral("&Spiral function"));
    Spiralfunction1->setObjectName(QStringLiteral("Spiralfunction1"));
    Spiralfunction1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_3));
    connect(Spiralfunction1, &QAction::triggered, this, &TForm1::Spiralfunction1Click);

    TestMenu = MainMenu1->addMenu(tr("&Test"));
    TestMenu->setObjectName(QStringLiteral("TestMenu"));
    Run1 = TestMenu->addAction(tr("&Run"));
    Run1->setObjectName(QStringLiteral("Run1"));
    // Both key sequences trigger the same action as the test button. Starting during a run is
    // allowed and replaces that run.
    Run1->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)});
    connect(Run1, &QAction::triggered, this, &TForm1::Button2Click);
    Stop1 = TestMenu->addAction(tr("&Stop"));
    Stop1->setObjectName(QStringLiteral("Stop1"));
    Stop1->setShortcut(QKeySequence(Qt::Key_Escape));
    // While the action is disabled its Escape shortcut does nothing either.
    Stop1->setEnabled(false);
    connect(Stop1, &QAction::triggered, this, &TForm1::ButtonStopClick);
    TestMenu->addSeparator();
    SaveDomain1 = TestMenu->addAction(tr("Save the &domain plot\u2026"));
    SaveDomain1->setObjectName(QStringLiteral("SaveDomain1"));
    SaveDomain1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(SaveDomain1, &QAction::triggered, this, [this] { askToSave(PaintBox1, PlotBox::Format::Png); });
    SaveImage1 = TestMenu->addAction(tr("Save the &image plot\u2026"));
    SaveImage1->setObjectName(QStringLiteral("SaveImage1"));
    SaveImage1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    connect(SaveImage1, &QAction::triggered, this, [this] { askToSave(PaintBox2, PlotBox::Format::Png); });
    Clear1 = TestMenu->addAction(tr("&Clear the image plot"));
    Clear1->setObjectName(QStringLiteral("Clear1"));
    Clear1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(Clear1, &QAction::triggered, this, &TForm1::Button1Click);
}

QString TForm1::modeText(TestMode mode) const {
    return mode == TestMode::PlaneMap ? tr("Map of the plane") : tr("Plane curve");
}

void TForm1::setPlaneMap(bool plane) {
    // Affects the next test only; a run in progress goes by runMode_, which Button2Click copied
    // from this flag.
    planeMap = plane;
    setCaption(ModeLabel, plane ? tr("Next test: map of the plane, R^2 --> R^2")
                                : tr("Next test: plane curve, R --> R^2"));
}

// ---- Examples -------------------------------------------------------------

void TForm1::fillPreset(const Preset& preset) {
    // Pairs each field with a pointer into the preset, which stays valid for the length of this
    // call even when the caller passed a temporary.
    const std::pair<QLineEdit*, const std::string*> fields[] = {{Edit1, &preset.f1},   {Edit2, &preset.f2},
                                                                {Edit3, &preset.xInf}, {Edit4, &preset.xSup},
                                                                {Edit5, &preset.yInf}, {Edit6, &preset.ySup}};
    for (const auto& [edit, text] : fields) {
        edit->setText(QString::fromStdString(*text));
        edit->setCursorPosition(0);  // show a long formula from its start
    }
    setPlaneMap(true);
}

void TForm1::Mfunction1Click() { fillPreset(mPreset()); }
void TForm1::Ribbonfunction1Click() { fillPreset(ribbonPreset()); }
void TForm1::Spiralfunction1Click() { fillPreset(spiralPreset()); }

// ---- Settings dialog ------------------------------------------------------

void TForm1::openSettings(bool precisionVariant) { Form2->showVariant(precisionVariant); }

void TForm1::Precision1Click() { openSettings(true); }
void TForm1::Dimension1Click() { openSettings(false); }

// ---- Test command ---------------------------------------------------------

void TForm1::Button2Click() {
    // A run still being painted is replaced: it stops without reaching its end.
    if (painting_ && shown_ == Shown::Running) shown_ = Shown::Stopped;
    painting_ = true;
    // Drops what was taken from the old run but not yet painted. Left in place, its boxes would be
    // painted as part of the new run.
    pending_ = RunBatch{};
    pendingBox_ = pendingLevel_ = 0;
    boxList.clear();
    TestInputs inputs;
    // The texts go over as typed. They are read on the worker's thread, and a refusal comes back
    // in the prepared part of a batch.
    inputs.f1 = Edit1->text().toStdString();
    inputs.f2 = Edit2->text().toStdString();
    inputs.xInf = Edit3->text().toStdString();
    inputs.xSup = Edit4->text().toStdString();
    inputs.yInf = Edit5->text().toStdString();
    inputs.ySup = Edit6->text().toStdString();
    inputs.precision = precision;
    inputs.mode = planeMap ? TestMode::PlaneMap : TestMode::PlaneCurve;
    inputs.arithmetic = RigorousRounding1->isChecked() ? Arithmetic::Rigorous : Arithmetic::Nearest;
    // Kept apart from planeMap and the menu, which the user may change while the run is still
    // being painted.
    runMode_ = inputs.mode;
    runArithmetic_ = inputs.arithmetic;

    // Counts the boxes as they are painted, so it starts from zero here and startPainting adds the
    // domain's area.
    progress_ = RunSummary{};
    progress_.arithmetic = inputs.arithmetic;
    inLevel_ = false;
    paces_.clear();
    classifiedBeforeLevel_ = 0;
    LevelBar->hide();
    clock_.start();
    MessageLine->clear();
    MessageLine->setToolTip(QString());
    setRunLine(tr("%1: preparing the test\u2026, %2 rounding")
                         .arg(modeText(runMode_), QLatin1String(arithmeticName(runArithmetic_))));
    setStopEnabled(true);
    // Even when no thread can be started, the worker produces a batch with a Fault summary. The
    // timer below will therefore reach finishRun in that case too.
    worker_.start(std::move(inputs), FitImage1->isChecked());
    pollTimer_->start();
}

void TForm1::setStopEnabled(bool enabled) {
    // A disabled button that has the focus would hand it to the next field in
    // the tab order, text selected; the test button takes it instead.
    if (!enabled && ButtonStop->hasFocus()) Button2->setFocus(Qt::OtherFocusReason);
    ButtonStop->setEnabled(enabled);
    Stop1->setEnabled(enabled);
}

void TForm1::ButtonStopClick() {
    // The worker is no longer active once the batch with the summary has been taken, so a press
    // while that last batch is being painted changes nothing.
    if (!worker_.active()) return;
    worker_.stop();
    setRunLine(tr("%1: stopping the test\u2026").arg(modeText(runMode_)));
}

// Runs on each tick of pollTimer_ and takes a new batch when the previous one is fully painted, so
// pending_ is not overwritten while it still holds boxes. A batch that carries the summary blocks
// further taking, because the worker has nothing more to give.
void TForm1::pollRun() {
    // A batch is painted in slices of about 40 ms, so that the window answers
    // while a level of millions of boxes arrives.
    if (pendingBox_ >= pending_.boxes.size() && !pending_.finished) {
        RunBatch batch = worker_.take();
        if (batch.run != worker_.currentRun()) return;  // nothing of an older run is painted
        // Comes before any box of the batch, since it binds the plot's frame and lays the grey
        // background that the boxes are painted over.
        if (batch.prepared) startPainting(*batch.prepared);
        pending_ = std::move(batch);
        pendingBox_ = pendingLevel_ = 0;
    }
    QElapsedTimer slice;
    slice.start();
    const std::size_t first = pendingBox_;
    while (pendingBox_ < pending_.boxes.size()) {
        // A level's boxIndex counts the boxes before it in the batch. With boxIndex 3 the event is
        // handled when pendingBox_ is 3, after three boxes and before the fourth, so the counts it
        // reads from progress_ are right. The loop allows several levels at the same index.
        while (pendingLevel_ < pending_.levels.size() && pending_.levels[pendingLevel_].boxIndex <= pendingBox_)
            levelStarted(pending_.levels[pendingLevel_++]);
        paintClassified(pending_.boxes[pendingBox_++]);
        // The clock is read once per 4096 boxes to keep its cost small against the painting, so a
        // slice can run somewhat past 40 ms.
        if (pendingBox_ % 4096 == 0 && slice.elapsed() > 40) break;
    }
    if (pendingBox_ > first) PaintBox1->update();
    // The slice ran out. Control goes back to the event loop and the next tick continues at
    // pendingBox_.
    if (pendingBox_ < pending_.boxes.size()) {
        showProgress();
        return;
    }
    while (pendingLevel_ < pending_.levels.size()) levelStarted(pending_.levels[pendingLevel_++]);
    if (pending_.finished) {
        // Copied before pending_ is cleared. The clearing has to come before finishRun, which
        // emits testFinished: a handler that starts another test must not find the old batch.
        const RunSummary summary = *pending_.finished;
        boxList = std::move(pending_.boxList);
        pending_ = RunBatch{};
        pendingBox_ = pendingLevel_ = 0;
        finishRun(summary);
    } else {
        showProgress();
    }
}

void TForm1::paintClassified(const ClassifiedBox& c) {
    if (c.cls == BoxClass::Undetermined)
        PaintBox1->paint(c.xlo, c.xhi, c.ylo, c.yhi, colourBlue, colourBlue);
    else
        PaintBox1->paint(c.xlo, c.xhi, c.ylo, c.yhi, colourRed,
                         runMode_ == TestMode::PlaneMap ? colourOlive : colourRed);
    // The totals follow what has been painted and not what the worker has already computed, so the
    // status line agrees with the plot.
    if (c.cls == BoxClass::Proven) {
        ++progress_.proven;
        progress_.provenArea += (c.xhi - c.xlo) * (c.yhi - c.ylo);
    } else {
        ++progress_.undetermined;
    }
}

// The start of a level closes the one before it. If a level of 2000 candidates started at 10.0 s
// and the next at 12.0 s, the pace {2000, 2.0} is stored. The times were stamped on the worker's
// thread, so delays in painting do not distort them. The first level of a run has no predecessor
// and adds no pace.
void TForm1::levelStarted(const LevelEvent& e) {
    if (inLevel_ && level_.candidates > 0) {
        const double seconds = std::chrono::duration<double>(e.time - level_.time).count();
        paces_.push_back({level_.candidates, seconds});
    }
    level_ = e;
    inLevel_ = true;
    // The baseline that showProgress subtracts to get the boxes classified within this level.
    classifiedBeforeLevel_ = progress_.proven + progress_.undetermined;
    LevelBar->hide();
}

void TForm1::startPainting(const PreparedRun& prepared) {
    // Returns before anything is changed, so the plots, the bounds and the probe's functions of
    // the previous test stay usable. finishRun later marks the plots as belonging to that test.
    if (!prepared.accepted) {
        showMessage(QString::fromStdString(prepared.refusal));
        return;
    }
    xInf = prepared.xInf;
    xSup = prepared.xSup;
    yInf = prepared.yInf;
    ySup = prepared.ySup;

    // Binding sets the ranges that painting maps through, so it comes before the grey fill.
    PaintBox1->bind(prepared.domain.item(1), prepared.domain.item(2));
    // What no box has been classified in yet shows grey, not white.
    PaintBox1->paint(prepared.domain, colourPending, colourPending);
    PaintBox1->update();

    tested = true;
    imageXInf = prepared.imageXInf;
    setCaption(Label4, numberText(imageXInf));
    imageXSup = prepared.imageXSup;
    setCaption(Label5, numberText(imageXSup));
    imageYInf = prepared.imageYInf;
    setCaption(Label6, numberText(imageYInf));
    imageYSup = prepared.imageYSup;
    setCaption(Label7, numberText(imageYSup));

    PaintBox2->bind(prepared.imageWindow.item(1), prepared.imageWindow.item(2));
    // Removes a note such as "stopped" that an earlier run left on the plots.
    for (PlotBox* plot : {PaintBox1, PaintBox2}) plot->setNote(QString(), false);
    shown_ = Shown::Running;

    // The probe evaluates the functions of the test on the plots, even after the fields have been
    // edited.
    probeF1_ = prepared.f1;
    probeF2_ = prepared.f2;
    progress_.domainArea = Width(prepared.domain.item(1)) * Width(prepared.domain.item(2));

    if (!prepared.warnings.empty()) {
        QString text = QString::fromStdString(prepared.warnings.front());
        // With three warnings the line shows the first and "(and 2 more)".
        if (prepared.warnings.size() > 1) text += tr(" (and %1 more)").arg(prepared.warnings.size() - 1);
        QStringList all;
        for (const std::string& w : prepared.warnings) all << QString::fromStdString(w);
        showMessage(text);
        // Set after showMessage, which would otherwise overwrite the tooltip with the shortened
        // text.
        MessageLine->setToolTip(all.join(QLatin1Char('\n')));
    }
}

void TForm1::showProgress() {
    // Until an accepted run has been bound there is nothing to count, and the "preparing" line
    // stays.
    if (shown_ != Shown::Running) return;
    const double seconds = clock_.elapsed() / 1000.0;
    const std::size_t classified = progress_.proven + progress_.undetermined;
    QString levelText;
    if (inLevel_)
        levelText = tr(", level %1 (%2 candidates, %3 in use)")
                        .arg(level_.level)
                        .arg(level_.candidates)
                        .arg(bytesText(level_.memoryBytes));
    setRunLine(tr("%1%2: %3 boxes classified, %4 of the area proven, %5 s, %6 rounding")
                         .arg(modeText(runMode_), levelText)
                         .arg(classified)
                         .arg(QString::fromStdString(provenShareText(progress_)))
                         .arg(seconds, 0, 'f', 1)
                         .arg(QLatin1String(arithmeticName(runArithmetic_))));

    // A level that lasts shows how far it is: exactly where each candidate
    // is classified (the last level), otherwise estimated from the pace of
    // the levels before, since only proven candidates are reported.
    if (!inLevel_ || level_.candidates == 0) return;
    const double inLevel = std::chrono::duration<double>(std::chrono::steady_clock::now() - level_.time).count();
    // A level gets no bar in its first second, so short levels do not make it flicker.
    if (inLevel < 1.0) return;
    // The counted share: 250 boxes classified among 1000 candidates give 0.25. The division is
    // safe from zero because of the return above.
    double done = static_cast<double>(classified - classifiedBeforeLevel_) / static_cast<double>(level_.candidates);
    // Candidates grow cheaper as they grow smaller: the cheaper of the two
    // levels before sets the pace.
    double perCandidate = 0;
    // Looks at the last two stored levels, or at fewer if there are fewer: with five paces i runs
    // over 3 and 4. Levels of under 1000 candidates or with no measured time are left out. If none
    // remains, perCandidate stays 0 and the counted share stands alone.
    for (std::size_t i = paces_.size() >= 2 ? paces_.size() - 2 : 0; i < paces_.size(); ++i)
        if (paces_[i].candidates >= 1000 && paces_[i].seconds > 0) {
            const double t = paces_[i].seconds / static_cast<double>(paces_[i].candidates);
            perCandidate = perCandidate > 0 ? std::min(perCandidate, t) : t;
        }
    // The larger of the counted and the estimated share wins. At 1 ms per candidate, 10,000
    // candidates should take 10 s, so after 4 s the estimate is 0.4. After 12 s it would be 1.2
    // and is held at 0.95, so that time alone never fills the bar.
    if (perCandidate > 0)
        done = std::max(done, std::min(0.95, inLevel / (perCandidate * static_cast<double>(level_.candidates))));
    LevelBar->setValue(static_cast<int>(std::clamp(done, 0.0, 1.0) * 1000));
    LevelBar->setFormat(QStringLiteral("%p%"));
    LevelBar->show();
}

// The common end of a run, whatever its status. The timer, painting_ and the stop controls are
// reset before the status is looked at, and the signal goes out last, so a handler may start the
// next test from a settled window.
void TForm1::finishRun(const RunSummary& summary) {
    pollTimer_->stop();
    painting_ = false;
    setStopEnabled(false);
    LevelBar->hide();
    inLevel_ = false;
    const QString line = QString::fromStdString(summaryLine(summary));
    const QString mode = modeText(runMode_);
    switch (summary.status) {
    case RunStatus::Completed:
        setRunLine(tr("%1: %2").arg(mode, line));
        shown_ = Shown::Completed;
        break;
    case RunStatus::Stopped:
        setRunLine(tr("%1, stopped: %2").arg(mode, line));
        // shown_ is Running only if this run was accepted and bound. A run stopped earlier leaves
        // the plots of the previous test and their state as they are.
        if (shown_ == Shown::Running) {
            shown_ = Shown::Stopped;
            PaintBox1->setNote(tr("stopped"), false);
        }
        break;
    case RunStatus::Fault:
        showMessage(QString::fromStdString(summary.message));
        setRunLine(tr("%1, ended by a fault: %2").arg(mode, line));
        if (shown_ == Shown::Running) {
            shown_ = Shown::Fault;
            PaintBox1->setNote(tr("ended by a fault"), false);
        }
        break;
    case RunStatus::OutOfMemory:
        // The message says how far the run got and what to do; what was
        // painted stays.
        showMessage(QString::fromStdString(summary.message));
        setRunLine(tr("%1, ended by its memory budget, the boxes painted so far kept: %2").arg(mode, line));
        if (shown_ == Shown::Running) {
            // Recorded as Fault, so after a later refusal the note reads "Previous test, ended by
            // a fault" for this case as well.
            shown_ = Shown::Fault;
            PaintBox1->setNote(tr("ended by its memory budget"), false);
        }
        break;
    case RunStatus::Refused: {
        // The refusal is already in the message line.
        if (MessageLine->text().isEmpty()) showMessage(QString::fromStdString(summary.message));
        QString note;
        // Chooses the note from how the test on the plots ended. Nothing leaves the note empty,
        // which below means that there is no earlier test to refer to.
        switch (shown_) {
        case Shown::Nothing: break;
        case Shown::Stopped: note = tr("Previous test, stopped"); break;
        case Shown::Fault: note = tr("Previous test, ended by a fault"); break;
        default: note = tr("Previous test"); break;
        }
        if (!note.isEmpty()) {
            for (PlotBox* plot : {PaintBox1, PaintBox2}) plot->setNote(note, true);
            setRunLine(tr("No test was run; the plots show the previous test."));
        } else {
            setRunLine(tr("No test was run."));
        }
        break;
    }
    }
    // Last on purpose: a handler such as a local event loop's quit sees the labels, notes and
    // shown_ in their final state.
    emit testFinished(summary);
}

void TForm1::setRunLine(const QString& text) {
    RunLine->setText(text);
    RunLine->setToolTip(text);
}

void TForm1::showMessage(const QString& text, bool error) {
    // The colour is set on every call, so an ordinary message does not inherit the red of an
    // earlier error.
    setTextColour(MessageLine, error ? QColor(192, 0, 0) : palette().color(QPalette::WindowText));
    MessageLine->setText(text);
    MessageLine->setToolTip(text);
}

// ---- Clear command --------------------------------------------------------

void TForm1::Button1Click() {
    // Before the first test the image plot has no frame yet: nothing to clear.
    if (!PaintBox2->bound()) return;
    PaintBox2->whiten();
}

// ---- Pointer probe --------------------------------------------------------

void TForm1::PaintBox1MouseMove(int X, int Y) {
    // The point under the pointer as the plot draws it: the frame's ranges,
    // whatever order the bounds were typed in.
    const QSize data = PaintBox1->dataRect().size();
    const repere& frame = PaintBox1->frame();
    Label1->setText(QStringLiteral("x = "));
    // Without a bound frame there is no range to convert with, so the stored lower bound is shown,
    // and rows below do the same.
    mouseX = PaintBox1->bound() ? columnToWorld(frame.xRange, X, data.width()) : xInf;
    Label1->setText(Label1->text() + numberText(mouseX));
    Label2->setText(QStringLiteral("y = "));
    mouseY = PaintBox1->bound() ? rowToWorld(frame.yRange, Y, data.height()) : yInf;
    Label2->setText(Label2->text() + numberText(mouseY));
    // The coordinates are shown even before the first test; a mark needs the functions that
    // startPainting stores.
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
    // Widens the point to a square about 0.02 across in world units: p = 2 gives roughly 1.99 to
    // 2.01. The mark is painted into the plot and stays, so moving the pointer leaves a trail
    // until Button1Click whitens it.
    mark.item(1) = interval(p) + interval(-0.01, 0.01);
    mark.item(2) = interval(q) + interval(-0.01, 0.01);
    PaintBox2->paint(mark, colourBlue, colourBlue);
    PaintBox2->update();
}

// ---- Saving a plot --------------------------------------------------------

void TForm1::askToSave(PlotBox* plot, PlotBox::Format format) {
    const QString png = tr("PNG images (*.png)"), svg = tr("SVG pictures (*.svg)"), pdf = tr("PDF documents (*.pdf)");
    // Passed in as the preselected filter and overwritten by the dialog with the one chosen, which
    // is why it is compared again below.
    QString filter = format == PlotBox::Format::Svg ? svg : format == PlotBox::Format::Pdf ? pdf : png;
    const QString title = plot == PaintBox1 ? tr("Save the domain plot") : tr("Save the image plot");
    QString path = QFileDialog::getSaveFileName(this, title, QString(), QStringList{png, svg, pdf}.join(";;"),
                                                &filter);
    // An empty path means that the dialog was cancelled.
    if (path.isEmpty()) return;
    // The file's own suffix decides; without one, the chosen filter does.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png"))
        format = PlotBox::Format::Png;
    else if (suffix == QLatin1String("svg"))
        format = PlotBox::Format::Svg;
    else if (suffix == QLatin1String("pdf"))
        format = PlotBox::Format::Pdf;
    else {
        // Reached for a missing suffix and for an unknown one. "plot.v2" has the suffix "v2", so
        // with the SVG filter the path becomes "plot.v2.svg" if that is the format's suffix.
        format = filter == svg ? PlotBox::Format::Svg : filter == pdf ? PlotBox::Format::Pdf : PlotBox::Format::Png;
        path += QLatin1Char('.') + PlotBox::suffix(format);
    }
    savePlot(plot, path, format);
}

void TForm1::savePlot(PlotBox* plot, const QString& path, PlotBox::Format format) {
    // One export at a time: assigning to saveThread_ while it is joinable would terminate the
    // program. The signal is emitted here too, so a caller waiting for an answer gets one.
    if (saving()) {
        const QString text = tr("A plot is still being saved; %1 was not saved.").arg(path);
        showMessage(text);
        emit saveFinished(false, text);
        return;
    }
    auto job = std::make_shared<SaveJob>();
    job->path = path;
    // Taken on the window's thread. The saving thread works from this object and does not touch
    // the widget.
    PlotPicture picture = plot->picture();
    saveJob_ = job;
    SaveBar->setValue(0);
    SaveBar->show();
    try {
        // The lambda holds its own shared_ptr, so the job outlives any reset of saveJob_. path is
        // read from the job, as nothing changes it after this point.
        saveThread_ = std::thread([job, picture = std::move(picture), format] {
            QString error;
            switch (format) {
            case PlotBox::Format::Png: job->ok = savePlotPng(picture, job->path, &error, &job->progress); break;
            case PlotBox::Format::Svg: job->ok = savePlotSvg(picture, job->path, &error, &job->progress); break;
            case PlotBox::Format::Pdf: job->ok = savePlotPdf(picture, job->path, &error, &job->progress); break;
            }
            job->error = error;
            // Must stay the last write: once the window sees done it reads ok and error without a
            // lock.
            job->done.store(true);
        });
    } catch (const std::system_error& e) {
        // A thread that could not be started is recorded as a finished, failed job, so pollSave
        // reports it in the same way as a failed write.
        job->ok = false;
        job->error = QString::fromLocal8Bit(e.what());
        job->done.store(true);
    }
    saveTimer_->start();
}

void TForm1::pollSave() {
    if (!saveJob_) return;
    SaveBar->setValue(saveJob_->progress.permille.load());
    if (!saveJob_->done.load()) return;
    // done is set in the thread's last statement, so this join returns almost at once. It also
    // leaves saveThread_ free for the next export.
    if (saveThread_.joinable()) saveThread_.join();
    saveTimer_->stop();
    SaveBar->hide();
    // Empties saveJob_ before the signal below, while the local pointer keeps the path and error
    // alive for the message. A handler that asks for another save then finds the old job gone.
    const std::shared_ptr<SaveJob> job = std::move(saveJob_);
    saveJob_.reset();
    const QString text = job->ok ? tr("Plot saved to %1.").arg(job->path)
                                 : tr("The plot could not be saved to %1: %2").arg(job->path, job->error);
    showMessage(text, !job->ok);
    emit saveFinished(job->ok, text);
}

// ---- Closing --------------------------------------------------------------

void TForm1::closeEvent(QCloseEvent* event) {
    // The run winds down on its own thread; the worker joins it when the
    // window is destroyed.
    worker_.stop();
    // Accepting the close does not wait for the run, so the window disappears at once; if a thread
    // is still winding down, the wait falls in the worker's destructor.
    QMainWindow::closeEvent(event);
}
