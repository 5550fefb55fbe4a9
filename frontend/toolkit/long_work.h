// Long work of a window (reading hours of a recording, say) on a thread of
// its own, so that the windows keep painting meanwhile. While it runs, a
// small modal window shows how far it has got and the user can act on no
// other window, as under the decoders' windows; it has nothing to cancel.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace nw {

// The share of the work done, 0 to 1, told from the thread that does it.
using WorkProgress = std::function<void(double share)>;

// The caption and the line of the window that shows the work.
struct LongWorkText {
    QString title;
    QString text;
};

// The object name of that window.
inline constexpr char kLongWorkWindow[] = "frmLongWork";

// Runs `work` on a thread of its own and returns once it has ended; what it
// threw is thrown again here. Work done within a moment shows no window;
// longer work shows one over the window of `owner` the user sees, which can
// be neither minimised nor maximised; windows that were on screen when it
// opened and got minimised meanwhile are shown again when it has gone.
// Throws std::system_error where no thread can be started.
void RunLongWork(QWidget* owner, const LongWorkText& text,
                 const std::function<void(const WorkProgress&)>& work);

} // namespace nw
