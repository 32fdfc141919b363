#include "bmpx/text.h"

#include <cstdio>

#include "translator/host/result_codes.h"

namespace bmpx {

std::string FormatId(const ZefId& id) {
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

std::string DescribeResult(uint32_t result) {
    struct Known {
        uint32_t code;
        const char* name;
        const char* meaning;
    };
    static const Known kKnown[] = {
        {kOk, "0", "success"},
        {kErrInvalid, "kErrInvalid", "invalid argument, unsupported or malformed data"},
        {kErrNoMemory, "kErrNoMemory", "out of memory"},
        {kErrInUse, "kErrInUse", "the module is in use"},
        {kErrNoInterface, "kErrNoInterface", "no such interface"},
        {kErrNoClass, "kErrNoClass", "no such class"},
        {kErrEndOfData, "kErrEndOfData", "the data ended early"},
        {kErrCancelled, "kErrCancelled", "cancelled"},
    };
    for (const Known& k : kKnown)
        if (k.code == result) return std::string(k.name) + " (" + k.meaning + ")";
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X", result);
    return std::string(text) + " (unknown result code)";
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

}  // namespace bmpx
