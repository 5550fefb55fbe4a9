#include "request_reader.h"

#include "config.h"

namespace nw::engine {

Config cfg;

} // namespace nw::engine
