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

void TRadioGroup::setItemIndex(int index) {
    if (QAbstractButton* b = buttons_->button(index)) b->setChecked(true);
}

TForm2::TForm2(TForm1* mainForm) : QWidget(mainForm, Qt::Window), mainForm_(mainForm) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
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

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(136, 184, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);

    MessageLabel = new QLabel(this);
    MessageLabel->setObjectName(QStringLiteral("MessageLabel"));
    MessageLabel->setGeometry(16, 224, 360, 48);
    MessageLabel->setWordWrap(true);
    QPalette red = MessageLabel->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    MessageLabel->setPalette(red);
    MessageLabel->hide();
}

void TForm2::Button1Click() {
    const QString text = Edit1->text();
    const double value = readNumber(text.toStdString());
    if (!(value > 0) || !std::isfinite(value)) {
        // Zero, a negative number or an overflow would leave the paving
        // without an end; nothing is changed and the dialog stays open.
        MessageLabel->setText(tr("The precision must be a positive number, like 0.01 (\"%1\" reads as %2).")
                                  .arg(text, QString::fromStdString(showNumber(value))));
        MessageLabel->show();
        return;
    }
    MessageLabel->clear();
    MessageLabel->hide();
    mainForm_->precision = value;
    mainForm_->planeMap = RadioGroup1->itemIndex() == 0;
    close();
}
