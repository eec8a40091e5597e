// Fonts of the two windows. The forms were laid out for "MS Sans Serif"; a
// design height is a negative number of pixels (-11 is an 11-pixel font).
// Where that family is missing, the platform's sans-serif font stands in.
#pragma once

#include <QFont>

class QWidget;

QFont designFont(int height);
void setDesignFont(QWidget* widget, int height);
