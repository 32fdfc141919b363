// The text form of a headless script: one action a line.
#include <charconv>
#include <sstream>

#include "translator/platform/window_host.h"

namespace win {

namespace {

// The whole word must be one decimal int32: from_chars takes a leading minus but no plus, reports
// overflow through `ec`, and stops at the first other character, so "12x" fails on `ptr`. It has
// stored 12 by then, so `value` means nothing after a false return.
bool ParseInt(const std::string& word, int32_t* value) {
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, *value);
    return ec == std::errc() && ptr == end && !word.empty();
}

struct KeyName {
    const char* name;
    Key key;
    bool shift;
};

// Names are compared exactly, in lower case. Shift is part of the name, so "shift+tab" is the one
// way for a script to press a key with Shift.
constexpr KeyName kKeyNames[] = {
    {"tab", Key::kTab, false},     {"shift+tab", Key::kTab, true}, {"up", Key::kUp, false},
    {"down", Key::kDown, false},   {"left", Key::kLeft, false},    {"right", Key::kRight, false},
    {"space", Key::kSpace, false}, {"enter", Key::kEnter, false},  {"escape", Key::kEscape, false},
};

// One line's words as an action; an empty string when they do not make one.
std::string ParseAction(const std::vector<std::string>& w, ScriptAction* a) {
    using Kind = ScriptAction::Kind;
    // Needs at least one word; ParseScript skips blank lines before it calls this.
    const std::string& verb = w[0];
    // The word count is part of each match, so a known verb with too few or too many words, such
    // as "click" alone, falls through to the general message at the end.
    if (verb == "click" && w.size() == 2) {
        a->kind = Kind::kClick;
        return ParseInt(w[1], &a->id) ? "" : "a control id is a number";
    }
    if (verb == "click-at" && w.size() == 3) {
        a->kind = Kind::kClickAt;
        return ParseInt(w[1], &a->x) && ParseInt(w[2], &a->y) ? "" : "a point is two numbers";
    }
    if (verb == "key" && w.size() == 2) {
        a->kind = Kind::kKey;
        for (const KeyName& k : kKeyNames) {
            if (w[1] == k.name) {
                a->key = k.key;
                a->shift = k.shift;
                return "";
            }
        }
        return "unknown key '" + w[1] + "'";
    }
    if (verb == "check" && w.size() == 3) {
        a->kind = Kind::kSetCheck;
        if (!ParseInt(w[1], &a->id)) return "a control id is a number";
        // Checked first because the assignment below would take any other word as "off".
        if (w[2] != "on" && w[2] != "off") return "a check is 'on' or 'off'";
        a->checked = w[2] == "on";
        return "";
    }
    if (verb == "close" && w.size() == 1) {
        a->kind = Kind::kClose;
        return "";
    }
    if (verb == "inspect" && w.size() == 1) {
        a->kind = Kind::kInspect;
        return "";
    }
    return "expected click ID, click-at X Y, key NAME, check ID on|off, close or inspect";
}

}  // namespace

// Actions are gathered in `parsed` and handed over only when every line is good, so on failure
// `actions` keeps what it held. `error` may be null and is not touched on success.
bool ParseScript(const std::string& text, std::vector<ScriptAction>* actions, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    std::vector<ScriptAction> parsed;
    // Counts blank and comment lines too, so the number in a message matches the line in the text.
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream in(line);
        std::vector<std::string> words;
        // Splitting on whitespace drops indentation and also the carriage return of a CRLF line
        // ending.
        for (std::string word; in >> word;) words.push_back(word);
        // The empty test must come first, as words[0] does not exist on a blank line. A '#' counts
        // only at the start of the first word: "click 1 # ok" has four words and is refused.
        if (words.empty() || words[0][0] == '#') continue;
        // The kind is only a starting value that ParseAction overwrites; fields the action does
        // not use keep their defaults.
        ScriptAction action{ScriptAction::Kind::kInspect};
        std::string problem = ParseAction(words, &action);
        if (!problem.empty()) {
            if (error) *error = "line " + std::to_string(number) + ": " + problem + ".";
            return false;
        }
        parsed.push_back(action);
    }
    *actions = std::move(parsed);
    return true;
}

}  // namespace win
