// Writing through the one door: an image in memory handed row by row to a
// new instance's writer at the depth asked for, into memory or into a file
// by safe replace.
#pragma once

#include <bmptranslator/bmpt.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/door/failure.h"

namespace zefrt::door {

// Whether `image` can be written at `depth`: a usage failure for null
// pixels, a stride shorter than a row, an unknown layout or depth, an
// indexed image without colours.
Failure CheckImage(const bmpt_image* image, int32_t depth);

// The file into `out`. An RGBA image at depth 32 gets a version-5 header
// with an alpha mask unless `header40`.
Failure WriteToMemory(const bmpt_image& image, int32_t depth, bool header40,
                      std::vector<uint8_t>* out);
// The file at `path`: a regular file is replaced only once the new one is
// complete; a FIFO or device is written in place.
Failure WriteToFile(const std::string& path, const bmpt_image& image, int32_t depth, bool header40);
// The file to `fd`, which stays open: a regular file from its offset on
// (left after the file), anything else in one go once complete. `count`
// gets the file's size.
Failure WriteToDescriptor(int fd, const bmpt_image& image, int32_t depth, bool header40,
                          size_t* count);

}  // namespace zefrt::door
