// A level check that the test holds halfway, and a watch that looks at the
// windows while it is held: the check's progress window, whether it keeps
// the user from other windows and whether a window behind it still paints.
// The check ends only when the watch has seen all that, so nothing here
// depends on how long anything takes.
#pragma once

#include "project_editor/level_check.h"
#include "toolkit/long_work.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSize>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace editortest {

// Reports half its work, then waits for Release() (for a minute at most)
// before it checks the file as the real check does. Run on the window's
// thread it does not wait: nothing could release it there.
class HeldLevelChecker final : public project_editor::LevelChecker {
  public:
    std::int16_t CheckWave(const QString& path, const Progress& progress) override {
        ++checks;
        if (QThread::currentThread() == QApplication::instance()->thread()) {
            ranOnWindowThread = true;
            return LevelChecker::CheckWave(path, progress);
        }
        if (progress) progress(0.5);
        {
            std::unique_lock lock(mutex_);
            held = true;
            released_.wait_for(lock, std::chrono::minutes(1), [this] { return release_; });
            release_ = false;
        }
        return LevelChecker::CheckWave(path, progress);
    }
    void Release() {
        const std::lock_guard lock(mutex_);
        release_ = true;
        released_.notify_all();
    }

    std::atomic<int> checks{0};
    std::atomic<bool> held{false};
    std::atomic<bool> ranOnWindowThread{false};

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
};

// What the watch saw while the check was held.
struct HeldCheckSeen {
    bool window = false;      // the progress window was on screen
    bool modal = false;       // application modal: no other window takes the user's input
    int percent = -1;         // its progress bar
    QString title, text;      // its caption and line
    bool stayedOpen = false;  // Escape and its close box left it open
    bool painted = false;     // the window behind it painted meanwhile
    QPointer<QWidget> parent; // the window it opened over
    Qt::WindowFlags flags;    // what it asks of the window manager
    QSize minimumSize, maximumSize;
    int x11Types = 0; // the X11 window types it asks for ahead of its flags' (Qt's own values)
};

class HeldCheckWatch final : public QObject {
  public:
    // `behind`, when given, must paint while the check is held.
    explicit HeldCheckWatch(HeldLevelChecker& checker, QWidget* behind = nullptr)
        : checker_(checker), behind_(behind) {
        connect(&look_, &QTimer::timeout, this, &HeldCheckWatch::Look);
        look_.start(10);
    }
    ~HeldCheckWatch() override {
        if (behind_) behind_->removeEventFilter(this);
    }

    HeldCheckSeen seen;
    // Done once to the progress window while the check is held, after the
    // watch has seen it (what a user or the window manager does meanwhile).
    std::function<void(QWidget* window)> whileHeld;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == behind_ && event->type() == QEvent::Paint && paintAsked_) seen.painted = true;
        return false;
    }

  private:
    void Look() {
        if (!checker_.held) return;
        QWidget* window = QApplication::activeModalWidget();
        if (!window || window->objectName() != QLatin1String(nw::kLongWorkWindow) || !window->isVisible())
            return;
        seen.window = true;
        seen.modal = window->windowModality() == Qt::ApplicationModal;
        seen.title = window->windowTitle();
        if (auto* label = window->findChild<QLabel*>()) seen.text = label->text();
        seen.parent = window->parentWidget();
        seen.flags = window->windowFlags();
        seen.minimumSize = window->minimumSize();
        seen.maximumSize = window->maximumSize();
        if (QWindow* handle = window->windowHandle())
            seen.x11Types = handle->property("_q_xcb_wm_window_type").toInt();
        if (auto* bar = window->findChild<QProgressBar*>()) seen.percent = bar->value();
        if (seen.percent != 50) return;
        if (behind_ && !seen.painted) {
            if (!paintAsked_) {
                behind_->installEventFilter(this);
                paintAsked_ = true;
                behind_->update();
            }
            return;
        }
        if (whileHeld) whileHeld(window);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(window, &escape);
        window->close();
        seen.stayedOpen = window->isVisible();
        look_.stop();
        checker_.Release();
    }

    HeldLevelChecker& checker_;
    QPointer<QWidget> behind_;
    bool paintAsked_ = false;
    QTimer look_;
};

} // namespace editortest
