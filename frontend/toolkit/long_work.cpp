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
// It can be neither minimised nor maximised. Window managers take the type
// and the size limits of a window from it, but some (openbox) ignore the
// buttons a window asks for: a tool window of a fixed size is one that no
// window manager offers to minimise (which would hide its owners with it) or
// to maximise.
class LongWorkWindow final : public QDialog {
  public:
    LongWorkWindow(QWidget* parent, const LongWorkText& text, WorkState& state)
        : QDialog(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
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
