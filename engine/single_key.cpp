#include "single_key.h"

namespace nw::engine {

void detect_single_key(int) {}

}  // namespace nw::engine
