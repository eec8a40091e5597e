#include "app/design_font.h"

#include <QWidget>
#include <cstdlib>

namespace {

const QString designFamily = QStringLiteral("MS Sans Serif");

// Where the design family is missing, the closest narrow sans fonts stand in
// before the platform's default sans font, so that captions keep about the
// width they were laid out for.
void registerStandIns() {
    static const bool done = [] {
        QFont::insertSubstitutions(designFamily,
                                   {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                                    QStringLiteral("Arimo"), QStringLiteral("Arial"), QStringLiteral("Helvetica"),
                                    QStringLiteral("DejaVu Sans Condensed")});
        return true;
    }();
    (void)done;
}

}  // namespace

QFont designFont(int height) {
    registerStandIns();
    QFont font(designFamily);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::abs(height) > 0 ? std::abs(height) : 11);
    return font;
}

void setDesignFont(QWidget* widget, int height) { widget->setFont(designFont(height)); }
