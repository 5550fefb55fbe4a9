// Long work on a thread of its own: what it does and what it throws reach
// the caller once it has ended.
#include "toolkit/fakes.h"
#include "toolkit/long_work.h"

#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// Runs short jobs through nw::RunLongWork, one that ends normally and two that throw, and sorts
// what comes back to the caller into an Outcome. The job writes to the test's local variables by
// reference; the test reads them after the call has returned or thrown.
enum class Outcome { Done, OutOfMemory, Failed };

} // namespace

TEST(LongWork, RunsOnAThreadOfItsOwnAndHandsBackWhatItDidOrThrew) {
    nw::TestApplication();
    const struct {
        const char* what;
        std::function<void()> end;
        Outcome outcome;
    } cases[] = {
        {"ends", [] {}, Outcome::Done},
        {"runs out of memory", [] { throw std::bad_alloc(); }, Outcome::OutOfMemory},
        {"fails", [] { throw std::runtime_error("cut short"); }, Outcome::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Null and -1 are values the job does not write, so a job that never ran fails the checks
        // below.
        QThread* ranOn = nullptr;
        double lastShare = -1;
        Outcome outcome = Outcome::Done;
        try {
            nw::RunLongWork(nullptr, {QStringLiteral("Work"), QStringLiteral("Working")},
                            [&](const nw::WorkProgress& progress) {
                                ranOn = QThread::currentThread();
                                progress(0.25);
                                lastShare = 0.25;
                                // The end comes last, so the thread and the share are already
                                // noted when a case throws.
                                c.end();
                            });
        } catch (const std::bad_alloc&) {
            outcome = Outcome::OutOfMemory;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "cut short");
            outcome = Outcome::Failed;
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_NE(ranOn, nullptr);
        EXPECT_NE(ranOn, QThread::currentThread());
        EXPECT_EQ(lastShare, 0.25) << "what the work did is seen once it has ended";
    }
}
