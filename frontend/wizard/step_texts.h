// The explanatory text of each wizard step, as its frame shows it.
#pragma once

#include "wizard/step_engine.h"

#include <QString>

namespace wizard {

// `drumsOnly`: the project editor's "Drums only" option is chosen (step 16).
QString StepText(int step, Source source, Instruments instruments, bool drumsOnly);

// The caption step 1 gives the record-directly option.
QString RecordDirectCaption();

} // namespace wizard
