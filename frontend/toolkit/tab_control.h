// The tab control of tabbed windows: each tab has a caption with an access
// key ("&Audio": Alt+A shows that tab) and a page on which the window places
// its controls in twips, measured from the page's corner below the tab strip.
// Click reports every change of tab, made by the user, an access key or the
// code, once, with the tab shown before.
#pragma once

#include <QTabWidget>

namespace nw {

class TabControl : public QTabWidget {
    Q_OBJECT
  public:
    explicit TabControl(QWidget* parent = nullptr);

    // Adds a tab at the end and returns its page; the first tab added is shown.
    QWidget* AddTab(const QString& caption);
    QWidget* Page(int index) const { return widget(index); }
    int Tabs() const { return count(); }

    // The tab shown (the designed Tab property); SetTab ignores an index out of range.
    int Tab() const { return currentIndex(); }
    void SetTab(int index);

  signals:
    void Click(int previousTab);

  private:
    int shown_ = -1;
};

} // namespace nw
