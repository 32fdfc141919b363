#include "runtime/row_copy.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zefrt {

namespace {

// Half of a 32 MiB last cache: an image above it would push the decode's own
// rows and tables out on its way through.
constexpr uint64_t kStreamedImageBytes = uint64_t{16} << 20;
// A row shorter than this fills few lines; the fence would cost more than it saves.
constexpr size_t kStreamedRowBytes = 256;

}  // namespace

bool StreamsRows(uint64_t imageBytes) {
    return imageBytes > kStreamedImageBytes;
}

void CopyRow(uint8_t* to, const uint8_t* from, size_t count, bool streaming) {
#if defined(__SSE2__)
    if (streaming && count >= kStreamedRowBytes) {
        // The head up to `to`'s first 16-byte boundary and the tail after its
        // last go by ordinary stores; the blocks between stream four at a time.
        const size_t head = (16 - (reinterpret_cast<uintptr_t>(to) & 15)) & 15;
        std::memcpy(to, from, head);
        size_t i = head;
        for (; count - i >= 64; i += 64) {
            const auto* s = reinterpret_cast<const __m128i*>(from + i);
            auto* d = reinterpret_cast<__m128i*>(to + i);
            const __m128i a = _mm_loadu_si128(s), b = _mm_loadu_si128(s + 1);
            const __m128i c = _mm_loadu_si128(s + 2), e = _mm_loadu_si128(s + 3);
            _mm_stream_si128(d, a);
            _mm_stream_si128(d + 1, b);
            _mm_stream_si128(d + 2, c);
            _mm_stream_si128(d + 3, e);
        }
        for (; count - i >= 16; i += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
        std::memcpy(to + i, from + i, count - i);
        // Streamed stores are weakly ordered: whoever reads the image next
        // must see them, on this thread or another.
        _mm_sfence();
        return;
    }
#else
    (void)streaming;
#endif
    if (count) std::memcpy(to, from, count);  // an empty row may have no memory at all
}

}  // namespace zefrt
