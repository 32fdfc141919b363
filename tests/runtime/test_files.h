// Fresh file paths for one test, removed when the fixture goes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class TempFiles {
  public:
    ~TempFiles() {
        for (const std::string& path : paths_) std::remove(path.c_str());
    }
    std::string Path(const std::string& name) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string stem = std::string(test->test_suite_name()) + "_" + test->name() + "_" + name;
        for (char& c : stem) {
            if (c == '/') c = '_';
        }
        std::string path = ::testing::TempDir() + "zefrt_" + std::to_string(getpid()) + "_" + stem;
        paths_.push_back(path);
        return path;
    }

  private:
    std::vector<std::string> paths_;
};

inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}
