#include "toolkit/fit_text.h"

#include <QFontMetrics>
#include <QStyle>
#include <QWidget>

namespace nw {

void FitFont(QWidget* control, const QString& text, int room) {
    if (!control) return;
    QFont font = control->font();
    if (font.pointSizeF() <= 0) return; // a font set in pixels is left alone
    const int width = control->width() - room;
    while (QFontMetrics(font).horizontalAdvance(text) > width && font.pointSizeF() > 6.0)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    if (font != control->font()) control->setFont(font);
}

int IndicatorRoom(const QWidget* control) {
    const QStyle* style = control->style();
    return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, control) +
           style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, control) + 4;
}

} // namespace nw
