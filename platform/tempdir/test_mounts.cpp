/*
 * Moves the process into its own mount namespace once, then mounts the requested tmpfs there.
 */
#include "test_mounts.h"

#include <sched.h>
#include <sys/mount.h>

namespace nw::testing {

bool MountPrivateTmpfs(const char* folder, const char* options, bool read_only) {
    static bool own_namespace = false;
    if (!own_namespace) {
        // Private propagation keeps later mounts from spreading back to the namespace left behind.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        own_namespace = true;
    }
    const unsigned long flags = MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0);
    return ::mount("nw-test", folder, "tmpfs", flags, options) == 0;
}

} // namespace nw::testing
