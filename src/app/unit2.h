// The settings dialog: the precision and the dimension mode of the test.
//
// Each "Precision" or "Dimension" command of the main window opens a fresh,
// modeless instance showing the matching control. OK writes both settings
// back into the main window and closes the dialog it belongs to; a precision
// that is not a positive finite number is refused in the dialog itself.
#pragma once

#include <QGroupBox>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class TForm1;

// A framed group of radio buttons whose selection is an item index.
class TRadioGroup : public QGroupBox {
    Q_OBJECT

public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent);
    int itemIndex() const;  // -1 when no item is selected
    void setItemIndex(int index);

private:
    QButtonGroup* buttons_;
};

class TForm2 : public QWidget {
    Q_OBJECT

public:
    // The dialog belongs to `mainForm`, which keeps the settings it edits.
    explicit TForm2(TForm1* mainForm);

    TRadioGroup* RadioGroup1;
    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* Button1;
    // Says why OK refused the precision; empty and hidden otherwise.
    QLabel* MessageLabel;

public slots:
    void Button1Click();

private:
    TForm1* mainForm_;
};
