// bmpx's help and manual page, both written from the same entries, so that
// an option or a command is described once.
#include "bmpx/help.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace bmpx {
namespace {

// The forms of a bmpx command line.
const char* const kUsages[] = {"[GLOBAL OPTIONS] COMMAND [ARGS...]", "COMMAND --help",
                               "--help | --version"};
const char kDescription[] =
    "Reads and writes BMP files through the translator module; converts PNG, JPEG, TIFF,\n"
    "WebP, GIF and netpbm pictures to BMP and BMP to PNG, PAM, PPM, PGM and PBM;\n"
    "inspects, checks, traces and shows BMP files.";

// Options of bmpx itself, taken anywhere before the command's "--".
const Option kGlobalOptions[] = {
    {"--module", "PATH", "load the translator module at PATH instead of looking for it"},
    {"--quiet", nullptr, "print nothing but errors (no progress, no warnings); also -q"},
    {"--verbose", nullptr, "say what is done, file by file; also -v"},
    {"--strict", nullptr,
     "read BMP files as the module alone does (else later and OS/2 headers are read as the "
     "40-byte kind)"},
};

std::string OptionLabel(const Option& o) {
    return std::string(o.name) + (o.value ? std::string(" ") + o.value : "");
}

void PrintOptions(FILE* out, std::span<const Option> options, const char* indent) {
    for (const Option& o : options) {
        const std::string label = OptionLabel(o);
        if (label.size() <= 26) {
            std::fprintf(out, "%s%-26s  %s\n", indent, label.c_str(), o.help);
        } else {
            std::fprintf(out, "%s%s\n%s%-26s  %s\n", indent, label.c_str(), indent, "", o.help);
        }
    }
}

std::string UsageLine(const Command& c) {
    std::string line = std::string("bmpx ") + c.name;
    if (c.operands[0]) line += std::string(" ") + c.operands;
    if (!c.options.empty()) line += " [OPTIONS]";
    return line;
}

// A one-line help text as a sentence: its first letter in capitals, a full stop at the end.
std::string Sentence(const char* text) {
    std::string sentence = text;
    if (!sentence.empty())
        sentence[0] = char(std::toupper(static_cast<unsigned char>(sentence[0])));
    return sentence + ".";
}

// Calls `line` with each line of `text`.
template <typename Line>
void ForEachLine(const char* text, Line line) {
    while (*text) {
        const char* end = std::strchr(text, '\n');
        const size_t n = end ? size_t(end - text) : std::strlen(text);
        line(std::string_view(text, n));
        text += n + (end ? 1 : 0);
    }
}

void PrintExample(FILE* out, const char* example) {
    ForEachLine(example, [out](std::string_view line) {
        std::fprintf(out, "  %.*s\n", int(line.size()), line.data());
    });
}

// Text for roff: backslashes and hyphens escaped, and a line that begins
// with a dot or a quote kept as text rather than read as a request.
std::string Roff(std::string_view text) {
    std::string roff;
    bool lineStart = true;
    for (const char c : text) {
        if (lineStart && (c == '.' || c == '\'')) roff += "\\&";
        if (c == '\\') {
            roff += "\\e";
        } else if (c == '-') {
            roff += "\\-";
        } else {
            roff += c;
        }
        lineStart = c == '\n';
    }
    return roff;
}

// A usage form or an option's label in roff: words in capitals (IN, DIR,
// N) are what the user fills in, in italics; the rest (names, options,
// values) is typed as it stands, in bold; "|", "[", "]", "..." and spaces
// stay plain.
std::string RoffForm(std::string_view form) {
    std::string roff;
    size_t i = 0;
    while (i < form.size()) {
        const size_t end = std::min(form.find_first_of(" |[]", i), form.size());
        if (end == i) {
            roff += form[i++];
            continue;
        }
        std::string_view word = form.substr(i, end - i);
        std::string_view rest;
        if (const size_t dots = word.find("..."); dots != std::string_view::npos && dots > 0) {
            rest = word.substr(dots);
            word = word.substr(0, dots);
        }
        bool upper = false, lower = false;
        for (const char c : word) {
            upper = upper || std::isupper(static_cast<unsigned char>(c));
            lower = lower || std::islower(static_cast<unsigned char>(c));
        }
        const bool filledIn = upper && !lower;
        roff += (filledIn ? "\\fI" : "\\fB") + Roff(word) + "\\fR" + std::string(rest);
        i = end;
    }
    return roff;
}

void PrintManOptions(FILE* out, std::span<const Option> options) {
    for (const Option& o : options) {
        std::fprintf(out, ".TP\n%s\n%s\n", RoffForm(OptionLabel(o)).c_str(),
                     Roff(Sentence(o.help)).c_str());
    }
}

}  // namespace

void PrintHelp(FILE* out) {
    for (size_t i = 0; i < std::size(kUsages); ++i)
        std::fprintf(out, "%s bmpx %s\n", i == 0 ? "usage:" : "      ", kUsages[i]);
    std::fprintf(out, "\n%s\n\ncommands:\n", kDescription);
    for (const Command* c : Commands()) {
        std::fprintf(out, "  %s\n      %s\n", UsageLine(*c).substr(5).c_str(), c->summary);
        PrintOptions(out, c->options, "      ");
    }
    std::fprintf(out, "\nglobal options:\n");
    PrintOptions(out, kGlobalOptions, "  ");
    std::fprintf(out,
                 "\nexit status: 0 success, 1 failure, 2 wrong usage.\n"
                 "'bmpx COMMAND --help' shows a command's options with an example; 'man bmpx' "
                 "all of it.\n");
}

void PrintCommandHelp(FILE* out, const Command& c) {
    std::fprintf(out, "usage: %s\n\n%s\n", UsageLine(c).c_str(), Sentence(c.summary).c_str());
    if (c.details[0]) std::fprintf(out, "\n%s\n", c.details);
    if (!c.options.empty()) {
        std::fprintf(out, "\noptions:\n");
        PrintOptions(out, c.options, "  ");
    }
    std::fprintf(out, "\nglobal options:\n");
    PrintOptions(out, kGlobalOptions, "  ");
    std::fprintf(out, "\nexample:\n");
    PrintExample(out, c.example);
}

void PrintManPage(FILE* out) {
    std::fprintf(out,
                 ".TH BMPX 1 \"\" \"bmpx %s\" \"User Commands\"\n"
                 ".SH NAME\n"
                 "bmpx \\- read, write, convert, inspect, trace and show BMP files through the BMP "
                 "translator module\n"
                 ".SH SYNOPSIS\n",
                 BMPX_VERSION);
    for (size_t i = 0; i < std::size(kUsages); ++i)
        std::fprintf(out, "%s.B bmpx\n%s\n", i == 0 ? "" : ".br\n", RoffForm(kUsages[i]).c_str());
    std::fprintf(out,
                 ".SH DESCRIPTION\n%s\n.PP\n"
                 "Every command prints its own help, with an example, for\n"
                 ".BR \"bmpx \\fICOMMAND\\fB \\-\\-help\" .\n"
                 ".SH COMMANDS\n",
                 Roff(kDescription).c_str());
    for (const Command* c : Commands()) {
        std::fprintf(out, ".TP\n\\fB%s\\fR %s\n%s\n", c->name, RoffForm(c->operands).c_str(),
                     Roff(Sentence(c->summary)).c_str());
        if (c->details[0]) std::fprintf(out, ".IP\n%s\n", Roff(c->details).c_str());
        if (!c->options.empty()) {
            std::fprintf(out, ".RS\n");
            PrintManOptions(out, c->options);
            std::fprintf(out, ".RE\n");
        }
    }
    std::fprintf(out, ".SH GLOBAL OPTIONS\n");
    PrintManOptions(out, kGlobalOptions);
    std::fprintf(out,
                 ".TP\n\\fB\\-\\-help\\fR, \\fB\\-h\\fR\n"
                 "Print the help: of bmpx before a command, of the command after it.\n"
                 ".TP\n\\fB\\-\\-version\\fR\n"
                 "Print the version of bmpx and the class version of the module.\n"
                 ".SH PROGRESS\n"
                 "On a terminal, work that takes longer than about half a second shows one "
                 "progress line on\nstandard error, rewritten in place: the rows of the current "
                 "file, or the files done of a\nbatch, with the rate and the time left. When "
                 "standard error is not a terminal nothing but\nerrors is printed there.\n"
                 ".SH EXIT STATUS\n"
                 "0 on success, 1 on a failed operation (in a batch: when any file failed), 2 on "
                 "wrong usage.\nA failure prints one sentence on standard error naming the file; "
                 "control characters in file\nnames are shown as escapes, so each message stays "
                 "on one line.\n"
                 ".SH EXAMPLES\n.nf\n");
    for (const Command* c : Commands())
        ForEachLine(c->example, [out](std::string_view line) {
            std::fprintf(out, "%s\n", Roff(line).c_str());
        });
    std::fprintf(out,
                 ".fi\n"
                 ".SH ENVIRONMENT\n"
                 ".TP\n.B BMP_TRANSLATOR_MODULE\n"
                 "The translator module to load when \\fB\\-\\-module\\fR is not given; without "
                 "either, bmpx loads\nlibbmptranslator.so beside\n.BR bmpx ,\nelse the one in the "
                 "installed library folder.\n"
                 ".TP\n.B TMPDIR\n"
                 "Where BMP output for a pipe goes once it passes 64 MiB, and the rows of an "
                 "image beyond the\nmemory budget while its palette is made (default "
                 "\\fI/tmp\\fR).\n"
                 ".TP\n.B BMPX_MEMORY_BUDGET\n"
                 "The bytes an image may take in memory while its palette is made (3 a pixel; "
                 "default 64 MiB);\nbeyond it the rows wait in an unnamed temporary file in "
                 "\\fBTMPDIR\\fR.\n");
}
}  // namespace bmpx
