/*
 * ResetProject returns at once and leaves the global state unchanged.
 */
#include "shell/core/global_state.h"

#include "shell/core/project_file.h"

namespace Global {

void ResetProject() {}

} // namespace Global
