/*
 * Edits two settings held by the main window, the precision and the dimension mode, on a copy kept
 * in the dialog's controls. Opening a closed dialog loads both settings into the controls, and
 * only OK writes them back. Two flags record which settings have been asked for since the dialog
 * was opened; they decide both what is laid out and what OK checks and applies.
 */
#include "app/unit2.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/design_font.h"
#include "app/unit1.h"
#include "common/number_text.h"

// Each button's id is its position in `items`, so the group's checked id serves directly as the
// item index.
TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 2, 2);
    layout->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        buttons_->addButton(button, i);
        layout->addWidget(button);
    }
}

int TRadioGroup::itemIndex() const { return buttons_->checkedId(); }

// An index without a button leaves the selection as it was.
void TRadioGroup::setItemIndex(int index) {
    if (QAbstractButton* b = buttons_->button(index)) b->setChecked(true);
}

// `mainForm` must not be null: it is the Qt parent, which deletes the dialog, and the other
// methods read and write its settings directly.
TForm2::TForm2(TForm1* mainForm) : QDialog(mainForm, Qt::Tool), mainForm_(mainForm) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    setModal(false);
    setDesignFont(this, -11);
    move(704, 275);
    resize(392, 294);

    RadioGroup1 = new TRadioGroup(QStringLiteral("Dimension choice"),
                                  {QStringLiteral("function R^2 --> R^2"), QStringLiteral("function R --> R^2")},
                                  this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setGeometry(104, 56, 145, 65);

    Label1 = new QLabel(QStringLiteral("Precision"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    setDesignFont(Label1, -16);
    Label1->move(72, 120);
    Label1->adjustSize();

    Edit1 = new QLineEdit(QStringLiteral("Edit1"), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    setDesignFont(Edit1, -16);
    Edit1->setGeometry(160, 120, 121, 28);
    Edit1->setToolTip(tr("The width \u03b5 below which a box is no longer cut: a positive number with a decimal "
                         "point, like 0.01 or .005. Smaller is finer and slower."));
    Label1->setBuddy(Edit1);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(136, 184, 75, 25);
    Button1->setDefault(true);  // Enter anywhere in the dialog
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);

    ButtonCancel = new QPushButton(tr("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setGeometry(224, 184, 75, 25);
    // With auto-default on, Cancel would take over Enter from OK whenever it had the focus.
    ButtonCancel->setAutoDefault(false);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    MessageLabel = new QLabel(this);
    MessageLabel->setObjectName(QStringLiteral("MessageLabel"));
    MessageLabel->setGeometry(16, 224, 360, 48);
    MessageLabel->setWordWrap(true);
    QPalette red = MessageLabel->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    MessageLabel->setPalette(red);
    MessageLabel->hide();

    setTabOrder(RadioGroup1, Edit1);
    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, ButtonCancel);
    // Hidden explicitly, these controls stay hidden when the dialog itself is shown, until
    // arrange() reveals the ones asked for.
    RadioGroup1->hide();
    Label1->hide();
    Edit1->hide();
}

void TForm2::arrange() {
    RadioGroup1->setVisible(dimensionShown_);
    Label1->setVisible(precisionShown_);
    Edit1->setVisible(precisionShown_);
    // Alone, each control keeps its design place; together, the precision
    // moves below the mode.
    const int y = dimensionShown_ ? 132 : 120;
    // The group box covers rows 56 to 120, so a field at 120 would overlap it, while 132 leaves a
    // gap.
    Label1->move(72, y);
    Edit1->move(160, y);
}

void TForm2::showVariant(bool precision) {
    if (!isVisible()) {
        // Closing leaves the flags set, so they are cleared here; otherwise a control from the
        // previous opening would reappear and be applied.
        precisionShown_ = dimensionShown_ = false;
        shownPrecisionText_ = QString::fromStdString(showNumber(mainForm_->precision));
        // The field and the remembered text must start out identical, because Button1Click
        // compares them to detect an edit.
        Edit1->setText(shownPrecisionText_);
        RadioGroup1->setItemIndex(mainForm_->planeMap ? 0 : 1);
        MessageLabel->clear();
        MessageLabel->hide();
    }
    (precision ? precisionShown_ : dimensionShown_) = true;
    arrange();
    show();
    raise();
    activateWindow();
    if (precision) {
        Edit1->setFocus(Qt::OtherFocusReason);
        // With nothing selected and the cursor at the end, typing extends the number instead of
        // replacing it.
        Edit1->deselect();
        Edit1->end(false);
    } else if (QWidget* checked = RadioGroup1->findChildren<QRadioButton*>().value(RadioGroup1->itemIndex())) {
        // Children are found in creation order, which matches the item index; with no selection,
        // value(-1) gives null and the focus is left alone.
        checked->setFocus(Qt::OtherFocusReason);
    }
}

void TForm2::Button1Click() {
    double value = mainForm_->precision;
    if (precisionShown_) {
        const QString text = Edit1->text();
        // The text as shown stands for the precision as it is, to the last
        // digit; only a changed text is read.
        if (text != shownPrecisionText_) value = readNumber(text.toStdString());
        // Written as a negation so that NaN, which fails every comparison, is refused too.
        if (!(value > 0) || !std::isfinite(value)) {
            // Zero, a negative number or an overflow would leave the paving
            // without an end; nothing is changed and the dialog stays open.
            MessageLabel->setText(tr("The precision must be a positive number, like 0.01 (\"%1\" reads as %2).")
                                      .arg(text, QString::fromStdString(showNumber(value))));
            MessageLabel->show();
            return;
        }
    }
    MessageLabel->clear();
    MessageLabel->hide();
    // Writing starts only after the check has passed, so a refused precision also holds back a
    // changed mode.
    if (precisionShown_) mainForm_->precision = value;
    if (dimensionShown_) mainForm_->setPlaneMap(RadioGroup1->itemIndex() == 0);
    // Accepting hides the dialog, so the next showVariant reloads the settings.
    accept();
}
