/*
 * Plans the copy first and starts the long-work window only when the plan reports no problem and
 * no copy to reuse.
 */
#include "toolkit/play_copy_work.h"

#include "core/player_copy.h"
#include "toolkit/long_work.h"

#include <exception>

namespace nw {

bool CopyForPlaying(QWidget* owner, const QString& file, const QString& copy, QString& problem) {
    const Global::PlayCopyPlan plan = Global::PlanPlayCopy(file, copy);
    problem = plan.problem;
    if (!problem.isEmpty()) return false;
    if (plan.reuse) return true;
    bool copied = false;
    try {
        RunLongWork(owner,
                    {QStringLiteral("Audio File Copy"),
                     QStringLiteral("Copying the audio file for playing... Please Wait")},
                    [&](const WorkProgress& progress) {
                        // The captures by reference hold because RunLongWork returns only after
                        // the work has ended; until then `problem` belongs to the worker thread.
                        copied = Global::MakePlayCopy(file, copy, plan, progress, problem);
                    });
    } catch (const std::exception& e) {
        // Both a thread that could not start and an exception from the copying end here.
        copied = false;
        problem = Global::AsSentence(QString::fromLocal8Bit(e.what()));
    }
    return copied;
}

} // namespace nw
