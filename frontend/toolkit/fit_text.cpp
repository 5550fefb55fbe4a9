/*
 * Measures text in the control's own font and trades progress bar width or font size for whatever
 * would be cut off.
 */
#include "toolkit/fit_text.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QWidget>
#include <algorithm>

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

void KeepStatusTextWhole(QStatusBar* bar, QLabel* text, QProgressBar* progress, const QString& widest,
                         int least) {
    // isHidden() reports only an explicit hide, so a bar whose window is not on screen yet still
    // counts as shown and stays so at the end.
    const bool hidden = progress->isHidden();
    progress->show(); // the progress bar takes its room in the layout only while shown
    bar->layout()->activate();
    // With 180 pixels needed and 150 there, shortBy is 30: a 100 pixel bar shrinks to 70, or to 80
    // when `least` is 80, and FitFont makes up the rest.
    const int shortBy = text->fontMetrics().horizontalAdvance(widest) - text->contentsRect().width();
    if (shortBy > 0) {
        progress->setFixedWidth(std::max(least, progress->width() - shortBy));
        // The label gets its new width only from this second pass, and FitFont measures against
        // it.
        bar->layout()->activate();
        FitFont(text, widest, text->width() - text->contentsRect().width());
    }
    progress->setHidden(hidden);
}

} // namespace nw
