// The program's forms: each interface of the forms registry bound to the
// window that implements it, and the Convert command provided.
#pragma once

namespace app {

void BindProgramForms();

} // namespace app
