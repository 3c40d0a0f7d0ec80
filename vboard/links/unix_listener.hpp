// A listening Unix stream socket at a path, for the links that local programs
// attach to (console, control, telemetry). Only programs of this machine that
// may open the path can connect: the file's permissions are the access check.
#pragma once

#include <string>

namespace vb::links {

// Non-blocking listening socket at `path` (an old socket file there is
// replaced; any other file is refused), or -1 with `error` set.
int listen_on_unix_socket(const std::string& path, std::string& error);
// Accepts one waiting client (non-blocking), or -1 when none waits.
int accept_unix_client(int listen_fd);

}  // namespace vb::links
