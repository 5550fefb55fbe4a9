#include "toolkit/tab_control.h"

#include <QTabBar>

namespace nw {

TabControl::TabControl(QWidget* parent) : QTabWidget(parent) {
    // QTabBar turns "&" in a caption into the tab's Alt shortcut.
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        const int previous = shown_;
        shown_ = index;
        // The first page added becomes the shown one without any change of tab.
        if (previous >= 0 && index >= 0) emit Click(previous);
    });
}

QWidget* TabControl::AddTab(const QString& caption) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page%1").arg(count()));
    addTab(page, caption);
    return page;
}

void TabControl::SetTab(int index) {
    if (index >= 0 && index < count()) setCurrentIndex(index);
}

} // namespace nw
