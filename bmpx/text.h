// Text forms that several commands print.
#pragma once

#include <cstdint>
#include <string>

#include "translator/host/ids.h"

namespace bmpx {

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
std::string FormatId(const ZefId& id);
// A version word as its four bytes from the most significant: 8.5.1.192.
std::string FormatVersion(uint32_t version);
// The name of a result code and its meaning in words, e.g. "kErrInvalid (bad argument ...)".
std::string DescribeResult(uint32_t result);
// `path` with control characters shown as escapes (\n, \t, \x1b), so that a
// message about a file stays on one line.
std::string ShowName(const std::string& path);
// `text` as a JSON string, quotes included.
std::string JsonString(const std::string& text);

}  // namespace bmpx
