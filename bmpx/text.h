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
// What a result code means, in words for a sentence ("there is not enough memory").
std::string DescribeResult(uint32_t result);
// A result code's own name (kErrInvalid, or its value in hexadecimal), for
// listings of calls such as bmpx trace's, never for a sentence.
std::string ResultCodeName(uint32_t result);
using zefrt::door::ShowName;
// `text` as a JSON string, quotes included; a byte that is not part of
// well-formed UTF-8 is given as U+FFFD.
std::string JsonString(const std::string& text);
bool IsUtf8(const std::string& text);
// `"file": NAME` for a JSON object, and for a name that is not UTF-8 also
// `"file_hex": HEX`, its bytes, so that the name can be found again.
std::string JsonFileName(const std::string& path);

}  // namespace bmpx
