// What the fuzz targets of bmpx's decoded inputs share: the input bytes as a
// FILE (which, like a pipe, cannot be stat'ed as a regular file; or, with
// ReadAllRowsOfFile, a regular file in memory, as a reader that takes such
// files its own way needs), the first two read as bmpx reads them, the reader
// opened and every row read. An image beyond a small pixel limit reads no
// row, as bmpx's own limit stops it before its first.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bmpx/io/pixel_input.h"

namespace bmpx_fuzz {

// Opens a reader on `file` (the reader owns it from then on) and reads every row.
template <typename Open>
int ReadRowsOf(std::FILE* file, Open open) {
    uint8_t head[2] = {};
    if (std::fread(head, 1, 2, file) != 2) {
        std::fclose(file);
        return 0;
    }
    std::string error;
    std::unique_ptr<bmpx::RowReader> reader = open(file, head, &error);
    if (!reader) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    if (reader->width <= 0 || reader->height <= 0) std::abort();
    const uint64_t pixels = uint64_t(reader->width) * uint64_t(reader->height);
    if (pixels > (uint64_t(1) << 22)) return 0;
    const int32_t rows = reader->height;
    std::vector<uint8_t> row(size_t(reader->width) * size_t(bmpx::BytesPerPixel(reader->kind)));
    for (int32_t y = 0; y < rows; ++y) {
        if (!reader->ReadRow(row.data())) {
            if (reader->error.empty()) std::abort();
            break;
        }
    }
    return 0;
}

template <typename Open>
int ReadAllRows(const uint8_t* data, size_t size, Open open) {
    if (size < 2) return 0;
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    return file ? ReadRowsOf(file, open) : 0;
}

template <typename Open>
int ReadAllRowsOfFile(const uint8_t* data, size_t size, Open open) {
    if (size < 2) return 0;
    const int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd < 0) return 0;
    std::FILE* file = write(fd, data, size) == ssize_t(size) && lseek(fd, 0, SEEK_SET) == 0
                          ? fdopen(fd, "rb")
                          : nullptr;
    if (!file) {
        close(fd);
        return 0;
    }
    return ReadRowsOf(file, open);
}

}  // namespace bmpx_fuzz
