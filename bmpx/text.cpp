#include "bmpx/text.h"

#include <cstdio>

#include "translator/host/result_codes.h"

namespace bmpx {

std::string FormatId(const ZefId& id) {
    // The text is always 38 characters, plus the terminating zero.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.data1,
                  id.data2, id.data3, id.data4[0], id.data4[1], id.data4[2], id.data4[3],
                  id.data4[4], id.data4[5], id.data4[6], id.data4[7]);
    return text;
}

std::string FormatVersion(uint32_t version) {
    return std::to_string(version >> 24) + "." + std::to_string((version >> 16) & 0xFF) + "." +
           std::to_string((version >> 8) & 0xFF) + "." + std::to_string(version & 0xFF);
}

namespace {

struct KnownResult {
    uint32_t code;
    const char* name;
    const char* meaning;
};
constexpr KnownResult kKnownResults[] = {
    {kOk, "0", "success"},
    {kErrInvalid, "kErrInvalid", "the data are invalid, unsupported or malformed"},
    {kErrNoMemory, "kErrNoMemory", "there is not enough memory"},
    {kErrInUse, "kErrInUse", "the module is in use"},
    {kErrNoInterface, "kErrNoInterface", "the module has no such interface"},
    {kErrNoClass, "kErrNoClass", "the module has no such class"},
    {kErrEndOfData, "kErrEndOfData", "the data ended early"},
    {kErrCancelled, "kErrCancelled", "it was cancelled"},
};

}  // namespace

std::string DescribeResult(uint32_t result) {
    for (const KnownResult& k : kKnownResults)
        if (k.code == result) return k.meaning;
    return "the module gave a result bmpx does not know";
}

std::string ResultCodeName(uint32_t result) {
    for (const KnownResult& k : kKnownResults)
        if (k.code == result) return k.name;
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X", result);
    return text;
}

namespace {

// The length of the well-formed UTF-8 sequence at `p` (of `n` bytes left),
// 0 when it is not one: overlong forms, surrogates and values past U+10FFFF
// are not.
size_t Utf8Length(const unsigned char* p, size_t n) {
    const unsigned c = p[0];
    if (c < 0x80) return 1;
    const size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                          : c >= 0xE0 && c <= 0xEF ? 3
                          : c >= 0xF0 && c <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || length > n) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // a surrogate
    if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // past U+10FFFF
    return length;
}

}  // namespace

bool IsUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8Length(p + i, text.size() - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = p[i];
        const size_t length = Utf8Length(p + i, text.size() - i);
        if (length == 0) {
            out += "\\ufffd";  // JSON text is UTF-8: a stray byte becomes U+FFFD
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out + "\"";
}

std::string JsonFileName(const std::string& path) {
    std::string out = "\"file\": " + JsonString(path);
    if (IsUtf8(path)) return out;
    out += ", \"file_hex\": \"";
    static const char kDigits[] = "0123456789abcdef";
    for (unsigned char c : path) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out + "\"";
}

}  // namespace bmpx
