// Binds the window-free core's services to the windows: its message boxes
// become the toolkit's (with their Help buttons opening the help pages).
#pragma once

namespace Global {

void UseWindowServices();

} // namespace Global
