// Standard input ("-") for the commands that open their files by name
// (info, check, trace): a path under which what standard input holds can be
// opened, probed and read like any file.
#pragma once

#include <string>
#include <vector>

namespace bmpx {

// Why standard input cannot be "-": closed when bmpx started, or a terminal
// (a picture's bytes are not typed in, and a read would wait unseen); empty
// when it can.
std::string StandardInputRefusal();

// `files` as named on the command line with "-" made a path: standard input
// itself when it is a regular file, else everything it holds copied once
// into an unnamed temporary file in $TMPDIR (or /tmp), which every "-"
// names. kExitOk, or when standard input is closed, a terminal, empty or
// cannot be read the failure printed and its exit status.
int OpenablePaths(const std::vector<std::string>& files, std::vector<std::string>* paths);

}  // namespace bmpx
