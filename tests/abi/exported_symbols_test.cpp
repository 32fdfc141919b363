// The module's dynamic symbol table holds its five entry points and no other
// defined symbol: nothing of the C++ runtime or of our own code leaks out.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
    std::set<std::string> names;
    std::string command = "nm -D --defined-only '" + library + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        size_t last = text.find_last_of(' ');
        std::string name = text.substr(last + 1);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        names.insert(name);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

TEST(ExportedSymbols, OnlyTheFiveEntryPoints) {
    std::set<std::string> expected = {"DllGetClassObject", "DllCanUnloadNow", "DllGetClassForm",
                                      "DllGetInterface", "DllGetClassInfo"};
    EXPECT_EQ(DefinedDynamicSymbols(BMP_BUILD_DIR "/libbmptranslator.so"), expected);
}

TEST(ExportedSymbols, NoUniqueSymbolsThatWouldPinTheLibrary) {
    std::string command = "nm -D '" BMP_BUILD_DIR "/libbmptranslator.so' | grep -c ' u ' || true";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    int count = -1;
    ASSERT_EQ(std::fscanf(pipe, "%d", &count), 1);
    pclose(pipe);
    EXPECT_EQ(count, 0);
}

}  // namespace
