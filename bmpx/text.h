// Text forms that several commands print.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/door/failure.h"
#include "translator/host/ids.h"

namespace bmpx {

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
std::string FormatId(const ZefId& id);
// A version word as its four bytes from the most significant: 8.5.1.192.
std::string FormatVersion(uint32_t version);
// The name of a result code and its meaning in words, e.g. "kErrInvalid (bad argument ...)".
std::string DescribeResult(uint32_t result);
using zefrt::door::ShowName;
// `text` as a JSON string, quotes included.
std::string JsonString(const std::string& text);

}  // namespace bmpx
