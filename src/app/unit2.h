// The settings dialog: the precision and the dimension mode of the test.
//
// There is one dialog, owned by the main window and kept above it as a tool
// window. "Precision" and "Dimension" open it showing the matching control;
// opening the other one while it is open adds that control, so nothing typed
// is lost. OK (or Enter) applies what the dialog shows and closes it; Cancel,
// Esc or the window frame close it without applying anything. A precision
// that is not a positive finite number is refused in the dialog itself.
#pragma once

#include <QDialog>
#include <QGroupBox>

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

class TForm2 : public QDialog {
    Q_OBJECT

public:
    // The dialog belongs to `mainForm`, which keeps the settings it edits.
    explicit TForm2(TForm1* mainForm);

    TRadioGroup* RadioGroup1;
    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* Button1;  // "OK"
    QPushButton* ButtonCancel;
    // Says why OK refused the precision; empty and hidden otherwise.
    QLabel* MessageLabel;

    // Opens the dialog for the precision or for the mode. A closed dialog
    // starts again from the main window's settings; an open one keeps what
    // was typed and shows the requested control as well.
    void showVariant(bool precision);
    bool showsPrecision() const { return precisionShown_; }
    bool showsDimension() const { return dimensionShown_; }

public slots:
    void Button1Click();

private:
    void arrange();

    TForm1* mainForm_;
    bool precisionShown_ = false;
    bool dimensionShown_ = false;
    QString shownPrecisionText_;  // the precision's text when it was shown
};
