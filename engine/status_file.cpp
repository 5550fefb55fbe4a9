#include "status_file.h"

namespace nw::engine {

Status engine_status;

} // namespace nw::engine
