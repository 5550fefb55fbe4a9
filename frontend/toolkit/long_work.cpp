#include "toolkit/long_work.h"

#include "toolkit/services.h"
#include "toolkit/twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace nw {

namespace {

// Work that ends within this shows no window: a window that flashes up and
// goes would only distract.
constexpr std::chrono::milliseconds kQuiet(300);
// How often the window looks at the work.
constexpr int kLookMs = 50;

// The window types a window asks of an X11 window manager, as Qt's X11
// platform plugin reads them from the window: here _NET_WM_WINDOW_TYPE_TOOLBAR,
// ahead of the type of the window's flags.
constexpr char kX11WindowType[] = "_q_xcb_wm_window_type";
constexpr int kX11Toolbar = 0x8;

struct WorkState {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr error;
    std::atomic<double> share{0};
};

// Closes itself when the work has ended, and only then: neither Escape nor
// its close box end it, since the work cannot be stopped halfway.
//
// It can be neither minimised nor maximised: minimising a window hides its
// owners with it, and the user could not get them back until the work had
// ended. Some window managers (openbox) do not take the buttons a window asks
// for, only its type and its size limits: the window is of a fixed size
// (nothing to maximise), and on X11 its type is first that of a toolbar
// torn off its owner, which window managers (openbox among them) offer
// neither to minimise nor to maximise; then that of a dialog, for one that
// knows no toolbars.
class LongWorkWindow final : public QDialog {
  public:
    LongWorkWindow(QWidget* parent, const LongWorkText& text, WorkState& state)
        : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                              Qt::WindowTitleHint),
          state_(state) {
        setObjectName(QString::fromLatin1(kLongWorkWindow));
        setWindowTitle(text.title);
        setWindowModality(Qt::ApplicationModal);
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(text.text, this);
        label->setAlignment(Qt::AlignCenter);
        bar_ = new QProgressBar(this);
        bar_->setRange(0, 100);
        bar_->setValue(0);
        layout->addWidget(label);
        layout->addWidget(bar_);
        setFixedSize(sizeHint().expandedTo(QSize(Twips(4710), 0)));
        AskForToolbarType();
        connect(&look_, &QTimer::timeout, this, &LongWorkWindow::Look);
        look_.start(kLookMs);
        QTimer::singleShot(0, this, &LongWorkWindow::Look);
    }

    void reject() override {
        if (Ended()) QDialog::reject();
    }

  protected:
    void closeEvent(QCloseEvent* event) override {
        if (!Ended()) event->ignore();
    }

  private:
    // Qt's X11 plugin reads the types a window asks for whenever it gives
    // the window its flags: the window is made (not shown), the types are
    // held on it, and its flags are given again (a change of a flag that
    // means nothing on X11, then back).
    void AskForToolbarType() {
        (void)winId();
        QWindow* handle = windowHandle();
        if (!handle) return;
        handle->setProperty(kX11WindowType, kX11Toolbar);
        const Qt::WindowFlags flags = handle->flags();
        handle->setFlags(flags ^ Qt::MSWindowsFixedSizeDialogHint);
        handle->setFlags(flags);
    }
    bool Ended() {
        const std::lock_guard lock(state_.mutex);
        return state_.done;
    }
    void Look() {
        bar_->setValue(static_cast<int>(state_.share.load() * 100));
        if (Ended()) {
            look_.stop();
            accept();
        }
    }

    WorkState& state_;
    QProgressBar* bar_;
    QTimer look_;
};

// The windows on screen as the work's window opens. A window manager may
// still minimise them meanwhile (with the work's window, or one of them on
// its own); the ones minimised are shown again when the work has ended, so
// that nothing stays hidden behind a window that has gone.
class ShownWindows {
  public:
    ShownWindows() {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && !window->isMinimized()) windows_.emplace_back(window);
    }
    void Restore() const {
        for (const QPointer<QWidget>& window : windows_)
            if (window && window->isVisible() && window->isMinimized())
                window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    }

  private:
    std::vector<QPointer<QWidget>> windows_;
};

} // namespace

void RunLongWork(QWidget* owner, const LongWorkText& text,
                 const std::function<void(const WorkProgress&)>& work) {
    WorkState state;
    std::thread worker([&state, &work] {
        std::exception_ptr error;
        try {
            work([&state](double share) { state.share.store(share); });
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(state.mutex);
        state.error = error;
        state.done = true;
        state.ended.notify_all();
    });
    bool done = false;
    {
        std::unique_lock lock(state.mutex);
        done = state.ended.wait_for(lock, kQuiet, [&state] { return state.done; });
    }
    if (!done) {
        const ShownWindows shown;
        {
            LongWorkWindow window(WindowOnScreen(owner), text, state);
            window.exec();
        }
        shown.Restore();
    }
    worker.join();
    if (state.error) std::rethrow_exception(state.error);
}

} // namespace nw
