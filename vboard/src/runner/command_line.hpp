// `kelvara-vb [ELF] --time SECONDS --console stdio|pty|none --script FILE
//             --watch NAME[,NAME..] --watch-interval SECONDS --stats` plus the
// options of the extensions.
#pragma once

namespace vb {

int run_command_line(int argc, char** argv);

}  // namespace vb
