// The copy of a decoded row into the image a host keeps. A large image is
// written a row at a time and not read again until the decode is done, so
// its rows go past the caches: ordinary stores would first read every line
// they fill and push out what the decode itself still reads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zefrt {

// Whether the rows of an image of `imageBytes` in all are best streamed:
// above what a processor's last cache holds for one core's work.
bool StreamsRows(uint64_t imageBytes);

// `count` bytes from `from` to `to`, which do not overlap; with `streaming`,
// the whole 16-byte blocks of `to` are written with non-temporal stores,
// finished before the call returns. Any alignment of either buffer.
void CopyRow(uint8_t* to, const uint8_t* from, size_t count, bool streaming);

}  // namespace zefrt
