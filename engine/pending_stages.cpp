// Weak stand-ins for stage entry points whose own source has not landed yet.
// A stage's real definition replaces its stand-in at link time; delete the
// stand-in when the real one lands.
#include "stages.h"

namespace nw::engine {

} // namespace nw::engine
