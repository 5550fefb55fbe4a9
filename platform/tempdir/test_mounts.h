// For tests that need a small or read-only file system of their own (a full
// disk, a read-only folder) without touching the machine's mounts.
#pragma once

namespace nw::testing {

// Gives this process a mount namespace of its own (once; mounts made in it
// stay in it) and mounts a tmpfs at `folder` with `options` ("size=64k",
// "size=1m,mode=0700"), read-only where asked. False, with errno set, where
// the system does not allow it (no privilege for mounts). Async-signal-safe,
// for a child between fork and exec.
bool MountPrivateTmpfs(const char* folder, const char* options, bool read_only = false);

} // namespace nw::testing
