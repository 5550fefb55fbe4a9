#include "toolkit/long_work.h"

#include "toolkit/services.h"
#include "toolkit/twips.h"

#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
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
        setMinimumWidth(Twips(4710));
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
        LongWorkWindow window(WindowOnScreen(owner), text, state);
        window.exec();
    }
    worker.join();
    if (state.error) std::rethrow_exception(state.error);
}

} // namespace nw
