// The RLE8 encoder: the codes of every edge case, the same output however the
// input is divided, rows whose codes outgrow the output buffer, round trips
// through a decoder of the test's own, and its failures.
#include "translator/rle/rle_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/support/failing_new.h"
#include "tests/rle/rle_encoder_test_support.h"
#include "translator/rle/rle_codec.h"

using rle_test::Bytes;
using rle_test::InfoHeader;
using rle_test::RecordingStream;
using rle_test::StrictDecode;

namespace {

size_t RowBytes(size_t width) {
    return (width + 3) & ~size_t{3};
}

// The rows as the writer passes them: each padded to 4 bytes with bytes that
// must be passed over.
Bytes PaddedImage(const std::vector<Bytes>& rows) {
    Bytes all;
    for (const Bytes& row : rows) {
        Bytes padded = row;
        padded.resize(RowBytes(row.size()), 0xCC);
        all.insert(all.end(), padded.begin(), padded.end());
    }
    return all;
}

struct Encoded {
    ZefResult begin = kOk;
    ZefResult last = kOk;  // the last EncodeRow's result
    uint32_t size = 0;
    Bytes codes;
    std::vector<Bytes> writes;
};

// Encodes the padded image, handed over in calls of the given lengths (the
// rest in one call), through a codec on a recording stream.
Encoded Encode(const std::vector<Bytes>& rows, const std::vector<size_t>& calls = {}) {
    RecordingStream stream;
    const int32_t width = static_cast<int32_t>(rows.empty() ? 0 : rows[0].size());
    const int32_t height = static_cast<int32_t>(rows.size());
    const Bytes header = InfoHeader(width, height);
    RleCodec* codec = NewRleCodec(&stream, header.data());
    Encoded e;
    e.begin = codec->BeginEncoding(width, height);
    const Bytes input = PaddedImage(rows);
    size_t at = 0;
    for (size_t n : calls) {
        n = std::min(n, input.size() - at);
        e.last = codec->EncodeRow(input.data() + at, static_cast<uint32_t>(n));
        at += n;
    }
    if (calls.empty()) {
        // One call per row, as the writer makes them.
        for (; at < input.size(); at += RowBytes(rows[0].size())) {
            e.last = codec->EncodeRow(input.data() + at,
                                      static_cast<uint32_t>(RowBytes(rows[0].size())));
        }
    } else if (at + 1 < input.size()) {
        // The rest but the last row's padding, which nothing reads.
        e.last = codec->EncodeRow(input.data() + at, static_cast<uint32_t>(input.size() - at - 1));
    }
    codec->EncodedSize(&e.size);
    DeleteRleCodec(codec);
    EXPECT_EQ(stream.refs, 1) << "the codec's stream reference";
    e.codes = stream.All();
    e.writes = stream.writes;
    return e;
}

// Where two outputs first differ, for failure messages.
std::string FirstDifference(const Bytes& a, const Bytes& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return "first difference at byte " + std::to_string(i) + " of " + std::to_string(a.size()) +
           " and " + std::to_string(b.size());
}

Bytes Repeat(size_t n, uint8_t v) {
    return Bytes(n, v);
}
Bytes Cycle(size_t n, const Bytes& pattern) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = pattern[i % pattern.size()];
    return out;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(RleEncoder, CodesOfOneRow) {
    struct Case {
        const char* name;
        Bytes row;
        Bytes codes;
    };
    Bytes alternating255 = Cycle(255, {1, 2});
    const Case cases[] = {
        {"8 of 5", Repeat(8, 5), {8, 5, 0, 1}},
        {"1 to 8", {1, 2, 3, 4, 5, 6, 7, 8}, {0, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1}},
        {"a run of three shrinks",
         {1, 1, 1, 2, 3, 4, 4, 4, 5},
         {3, 1, 1, 2, 1, 3, 3, 4, 1, 5, 0, 1}},
        {"7", {7}, {1, 7, 0, 1}},
        {"7 8", {7, 8}, {1, 7, 1, 8, 0, 1}},
        {"7 7", {7, 7}, {2, 7, 0, 1}},
        {"7 8 8", {7, 8, 8}, {1, 7, 2, 8, 0, 1}},
        {"7 8 9", {7, 8, 9}, {0, 3, 7, 8, 9, 0, 0, 1}},
        {"7 8 7", {7, 8, 7}, {0, 3, 7, 8, 7, 0, 0, 1}},
        {"1 2 3 3 3", {1, 2, 3, 3, 3}, {1, 1, 1, 2, 3, 3, 0, 1}},
        {"run of three keeps its pad", {1, 2, 3, 4, 4}, {0, 3, 1, 2, 3, 0, 2, 4, 0, 1}},
        {"1 2 3 4 5 5", {1, 2, 3, 4, 5, 5}, {0, 4, 1, 2, 3, 4, 2, 5, 0, 1}},
        {"255 of 5", Repeat(255, 5), {255, 5, 0, 1}},
        {"256 of 5", Repeat(256, 5), {255, 5, 1, 5, 0, 1}},
        {"510 of 5", Repeat(510, 5), {255, 5, 255, 5, 0, 1}},
        {"511 of 5", Repeat(511, 5), {255, 5, 255, 5, 1, 5, 0, 1}},
        {"256 alternating", Cycle(256, {1, 2}),
         Cat({{0, 255}, alternating255, {2}, {1, 2}, {0, 1}})},
        {"255 alternating", alternating255, Cat({{0, 255}, alternating255, {0}, {0, 1}})},
        {"single between runs", {4, 4, 9, 4, 4}, {2, 4, 1, 9, 2, 4, 0, 1}},
        {"pair between runs", {4, 4, 9, 8, 4, 4}, {2, 4, 1, 9, 1, 8, 2, 4, 0, 1}},
        {"two different at the end", {4, 4, 9, 8}, {2, 4, 1, 9, 1, 8, 0, 1}},
    };
    for (const Case& c : cases) {
        const Encoded e = Encode({c.row});
        EXPECT_EQ(e.begin, kOk) << c.name;
        EXPECT_EQ(e.last, kOk) << c.name;
        EXPECT_EQ(e.codes, c.codes) << c.name;
        EXPECT_EQ(e.size, c.codes.size()) << c.name;
        EXPECT_EQ(e.writes.size(), 1u) << c.name;
    }
}

const std::vector<Bytes> kThreeRows = {{1, 1, 2}, {3, 4, 5}, {6, 6, 6}};

TEST(RleEncoder, OneWritePerRow) {
    const Encoded e = Encode(kThreeRows);
    ASSERT_EQ(e.writes.size(), 3u);
    EXPECT_EQ(e.writes[0], (Bytes{2, 1, 1, 2, 0, 0}));
    EXPECT_EQ(e.writes[1], (Bytes{0, 3, 3, 4, 5, 0, 0, 0}));
    EXPECT_EQ(e.writes[2], (Bytes{3, 6, 0, 1}));
    EXPECT_EQ(e.size, 18u);
}

// Twelve bytes of input, the last one the last row's padding: every division
// of the first eleven among the calls gives the same output.
TEST(RleEncoder, SameOutputHoweverTheInputIsDivided) {
    const Bytes whole = Encode(kThreeRows).codes;
    EXPECT_EQ(Encode(kThreeRows, {12}).codes, whole);
    for (size_t piece = 1; piece <= 11; ++piece) {
        std::vector<size_t> calls(11 / piece, piece);
        if (11 % piece) calls.push_back(11 % piece);
        const Encoded e = Encode(kThreeRows, calls);
        EXPECT_EQ(e.codes, whole) << "pieces of " << piece;
        EXPECT_EQ(e.last, kOk) << "pieces of " << piece;
    }
    // Every split into two calls, and every pair of split points.
    for (size_t a = 0; a <= 11; ++a) {
        EXPECT_EQ(Encode(kThreeRows, {a}).codes, whole) << a;
        for (size_t b = 0; a + b <= 11; ++b) EXPECT_EQ(Encode(kThreeRows, {a, b}).codes, whole);
    }
}

TEST(RleEncoder, RefusedHeadersProduceNothing) {
    struct Case {
        const char* name;
        int32_t width, height;
        Bytes header;
    };
    const Case cases[] = {
        {"height 0", 4, 0, InfoHeader(4, 0)},
        {"negative height", 4, -2, InfoHeader(4, -2)},
        {"width 0", 0, 4, InfoHeader(0, 4)},
        {"width 70000", 70000, 1, InfoHeader(70000, 1)},
        {"height 65536", 4, 65536, InfoHeader(4, 65536)},
        {"24 bits", 4, 1, InfoHeader(4, 1, 24)},
        {"core header size", 4, 1, InfoHeader(4, 1, 8, 12)},
        {"compression 3", 4, 1, InfoHeader(4, 1, 8, 40, 3)},
    };
    for (const Case& c : cases) {
        RecordingStream stream;
        RleCodec* codec = NewRleCodec(&stream, c.header.data());
        EXPECT_EQ(codec->BeginEncoding(c.width, c.height), kErrInvalid) << c.name;
        const Bytes row(8, 1);
        EXPECT_EQ(codec->EncodeRow(row.data(), 8), kErrInvalid) << c.name;
        EXPECT_EQ(codec->EncodeRow(row.data(), 8), kErrInvalid) << c.name;
        uint32_t size = 99;
        codec->EncodedSize(&size);
        EXPECT_EQ(size, 0u) << c.name;
        DeleteRleCodec(codec);
        EXPECT_TRUE(stream.writes.empty()) << c.name;
        EXPECT_EQ(stream.refs, 1) << c.name;
    }
}

TEST(RleEncoder, AcceptedGeometryLimits) {
    for (int32_t width : {1, 65535}) {
        const Encoded e = Encode({Repeat(static_cast<size_t>(width), 3)});
        EXPECT_EQ(e.begin, kOk) << width;
        EXPECT_EQ(e.last, kOk) << width;
        std::string why;
        auto rows = StrictDecode(e.codes, static_cast<size_t>(width), &why);
        ASSERT_TRUE(rows) << why;
    }
}

TEST(RleEncoder, InputAfterTheEndOfBitmapIsRefused) {
    RecordingStream stream;
    const Bytes header = InfoHeader(2, 1);
    RleCodec* codec = NewRleCodec(&stream, header.data());
    ASSERT_EQ(codec->BeginEncoding(2, 1), kOk);
    const Bytes row = {7, 7, 0, 0};
    EXPECT_EQ(codec->EncodeRow(row.data(), 4), kOk);
    EXPECT_EQ(codec->EncodeRow(row.data(), 4), kErrInvalid);
    DeleteRleCodec(codec);
    EXPECT_EQ(stream.All(), (Bytes{2, 7, 0, 1}));
}

// A row is a sequence of encoded runs and "absolute" stretches (neighbours
// all different), so that its codes follow from the pieces alone: the codes
// that an encoder with an unbounded buffer produces.
struct Piece {
    bool run;
    Bytes pixels;
};

Bytes ExpectedCodes(const std::vector<Piece>& pieces) {
    Bytes codes;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Bytes& p = pieces[i].pixels;
        if (pieces[i].run) {
            for (size_t left = p.size(); left > 0;) {
                const size_t k = std::min<size_t>(left, 255);
                codes.insert(codes.end(), {static_cast<uint8_t>(k), p[0]});
                left -= k;
            }
        } else if (p.size() <= 2) {
            for (uint8_t v : p) codes.insert(codes.end(), {1, v});
        } else if (p.size() == 255 && i + 1 < pieces.size()) {
            // The 256th pixel, the next run's first, stands as the pad and
            // then starts that run afresh.
            codes.insert(codes.end(), {0, 255});
            codes.insert(codes.end(), p.begin(), p.end());
            codes.push_back(pieces[i + 1].pixels[0]);
        } else {
            codes.insert(codes.end(), {0, static_cast<uint8_t>(p.size())});
            codes.insert(codes.end(), p.begin(), p.end());
            if (p.size() & 1) codes.push_back(0);
        }
    }
    return codes;
}

// Random pieces up to `width` pixels: runs of 2 or more, stretches of 1 to
// 255 whose neighbours differ, never two stretches side by side.
std::vector<Piece> RandomPieces(std::mt19937& random, size_t width) {
    std::vector<Piece> pieces;
    size_t used = 0;
    int previous = -1;
    bool lastWasStretch = false;
    while (used < width) {
        const size_t room = width - used;
        const bool stretch = !lastWasStretch && (room == 1 || random() % 2);
        Piece piece{!stretch, {}};
        if (stretch) {
            const size_t sizes[] = {1, 2, 3, 4, 254, 255, 1 + random() % 255};
            size_t n = std::min(room, sizes[random() % 7]);
            // Never leave a single pixel for the run that follows.
            if (room - n == 1) n += n < 254 ? 1 : -1;
            for (size_t k = 0; k < n; ++k) {
                int v;
                do v = static_cast<int>(random() % 4 == 0 ? random() % 256 : random() % 3);
                while (v == previous);
                piece.pixels.push_back(static_cast<uint8_t>(v));
                previous = v;
            }
        } else {
            const size_t sizes[] = {2, 3, 255, 256, 511, 2 + random() % 40, 2 + random() % 3000};
            size_t n = std::min(room, sizes[random() % 7]);
            if (room - n == 1) ++n;  // never leave a single pixel
            int v;
            do v = static_cast<int>(random() % 3);
            while (v == previous);
            piece.pixels.assign(n, static_cast<uint8_t>(v));
            previous = v;
        }
        used += piece.pixels.size();
        lastWasStretch = stretch;
        pieces.push_back(std::move(piece));
    }
    // A stretch must end with a pixel different from the run that follows.
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (!pieces[i].run && pieces[i].pixels.back() == pieces[i + 1].pixels[0]) {
            pieces[i].pixels.back() = static_cast<uint8_t>(pieces[i + 1].pixels[0] ^ 0x80);
            if (pieces[i].pixels.size() >= 2 &&
                pieces[i].pixels.back() == pieces[i].pixels[pieces[i].pixels.size() - 2])
                pieces[i].pixels.back() ^= 0x40;
        }
    }
    return pieces;
}

Bytes Pixels(const std::vector<Piece>& pieces) {
    Bytes row;
    for (const Piece& p : pieces) row.insert(row.end(), p.pixels.begin(), p.pixels.end());
    return row;
}

// 2,560 pixels repeating 0 0 1 0 1 take 4,096 bytes of codes before the end
// of line; longer rows of it and of other costly patterns are written out
// early but keep the codes whole.
TEST(RleEncoder, RowsOutgrowingTheBufferKeepTheirCodes) {
    for (size_t width : {2555u, 2560u, 2561u, 2562u, 2563u, 2565u, 3000u, 5000u, 65535u}) {
        std::vector<Piece> pieces;
        for (size_t used = 0; used < width;) {
            const size_t left = width - used;
            if (left >= 2) pieces.push_back({true, {0, 0}});
            if (left == 1) pieces.back().pixels.push_back(0);  // joins the stretch before it
            if (left > 2) {
                Bytes stretch = {1, 0, 1};
                stretch.resize(std::min<size_t>(3, left - 2));
                pieces.push_back({false, stretch});
            }
            used += std::min<size_t>(5, left);
        }
        const Bytes row = Pixels(pieces);
        ASSERT_EQ(row.size(), width);
        const Encoded e = Encode({row, row});
        const Bytes one = ExpectedCodes(pieces);
        const Bytes expected = Cat({one, {0, 0}, one, {0, 1}});
        EXPECT_EQ(e.codes, expected) << width << " " << FirstDifference(e.codes, expected);
        EXPECT_EQ(e.last, kOk) << width;
        if (width >= 2560) {
            EXPECT_GT(e.writes.size(), 2u) << width;
        }
        for (const Bytes& w : e.writes) EXPECT_LE(w.size(), 4096u);
    }
}

// Random rows of runs and stretches that put run boundaries, the 255-byte
// limit and the rewrite of a run of three at every place of the buffer.
TEST(RleEncoder, RandomRowsGiveTheCodesOfAnUnboundedBuffer) {
    std::mt19937 random(20240611);
    for (int trial = 0; trial < 600; ++trial) {
        const size_t width = trial < 100 ? 1 + random() % 64 : 1 + random() % 12000;
        const int height = 1 + static_cast<int>(random() % 3);
        std::vector<Bytes> rows;
        Bytes expected;
        for (int r = 0; r < height; ++r) {
            std::vector<Piece> pieces = RandomPieces(random, width);
            rows.push_back(Pixels(pieces));
            ASSERT_EQ(rows.back().size(), width);
            Bytes one = ExpectedCodes(pieces);
            expected.insert(expected.end(), one.begin(), one.end());
            expected.insert(expected.end(), {0, static_cast<uint8_t>(r + 1 == height ? 1 : 0)});
        }
        const Encoded e = Encode(rows);
        ASSERT_EQ(e.codes, expected)
            << "trial " << trial << " width " << width << " " << FirstDifference(e.codes, expected);
        ASSERT_EQ(e.size, expected.size());
    }
}

// Runs are taken many pixels at a time and absolute runs grow pixel by pixel:
// rows of long runs and stretches, handed over in pieces of every size up to
// past a word and in uneven pieces, give the codes of one call per row.
TEST(RleEncoder, RowsOfRunsGiveTheSameCodesHoweverTheInputIsDivided) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 40; ++trial) {
        // Rows with one byte of padding, which Encode leaves out at the end.
        const size_t width = 3 + 4 * (random() % 175);
        std::vector<Bytes> rows;
        for (int r = 0; r < 3; ++r) rows.push_back(Pixels(RandomPieces(random, width)));
        const Encoded whole = Encode(rows);
        // All but the last row's padding, which comes after the end of bitmap.
        const size_t used = PaddedImage(rows).size() - 1;
        std::vector<std::vector<size_t>> divisions;
        for (size_t piece : {1u, 2u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 255u, 256u}) {
            divisions.push_back(std::vector<size_t>(used / piece, piece));
        }
        std::vector<size_t> uneven;
        for (size_t at = 0; at < used; at += uneven.back()) {
            uneven.push_back(std::min<size_t>(1 + random() % 40, used - at));
        }
        divisions.push_back(uneven);
        for (const std::vector<size_t>& calls : divisions) {
            const Encoded e = Encode(rows, calls);
            ASSERT_EQ(e.last, kOk) << "trial " << trial << " pieces of " << calls[0];
            ASSERT_EQ(e.codes, whole.codes) << "trial " << trial << " pieces of " << calls[0] << " "
                                            << FirstDifference(e.codes, whole.codes);
        }
    }
}

// Rows of every width from 1 to 5000, random and adversarial, through the
// test's own decoder.
TEST(RleEncoder, RoundTripsAtEveryWidth) {
    std::mt19937 random(99);
    const std::vector<Bytes> patterns = {{0, 0, 1, 0, 1}, {1, 2},    {5},
                                         {1, 2, 3},       {7, 7, 8}, {1, 1, 2, 2, 3, 4, 5}};
    for (size_t width = 1; width <= 5000; ++width) {
        std::vector<Bytes> rows;
        Bytes noise(width), narrow(width);
        for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
        for (uint8_t& b : narrow) b = static_cast<uint8_t>(random() % 2);
        rows.push_back(noise);
        rows.push_back(narrow);
        rows.push_back(Cycle(width, patterns[width % patterns.size()]));
        const Encoded e = Encode(rows);
        ASSERT_EQ(e.last, kOk) << width;
        std::string why;
        const auto decoded = StrictDecode(e.codes, width, &why);
        ASSERT_TRUE(decoded) << "width " << width << ": " << why;
        ASSERT_EQ(*decoded, rows) << "width " << width;
    }
}

TEST(RleEncoder, FailedWritesAreReturned) {
    struct Case {
        const char* name;
        int failWrite;
        int shortWrite;
        ZefResult expected;
    };
    const Case cases[] = {
        {"end of line fails", 0, -1, kErrNoMemory},
        {"end of bitmap fails", 2, -1, kErrNoMemory},
        {"end of line short", -1, 1, kErrInvalid},
        {"end of bitmap short", -1, 2, kErrInvalid},
    };
    const Bytes input = PaddedImage(kThreeRows);
    for (const Case& c : cases) {
        RecordingStream stream;
        stream.failWriteNumber = c.failWrite;
        stream.failWith = kErrNoMemory;
        stream.shortWriteNumber = c.shortWrite;
        const Bytes header = InfoHeader(3, 3);
        RleCodec* codec = NewRleCodec(&stream, header.data());
        ASSERT_EQ(codec->BeginEncoding(3, 3), kOk);
        ZefResult first = kOk;
        int failedAt = -1;
        for (int row = 0; row < 3 && first == kOk; ++row) {
            first = codec->EncodeRow(input.data() + 4 * row, 4);
            if (first) failedAt = row;
        }
        EXPECT_EQ(first, c.expected) << c.name;
        EXPECT_EQ(failedAt, std::max(c.failWrite, c.shortWrite)) << c.name;
        DeleteRleCodec(codec);
        EXPECT_EQ(stream.refs, 1) << c.name;
    }
}

TEST(RleEncoder, FailedEarlyWriteOutIsReturned) {
    RecordingStream stream;
    stream.failWriteNumber = 0;
    const Bytes header = InfoHeader(3000, 1);
    RleCodec* codec = NewRleCodec(&stream, header.data());
    ASSERT_EQ(codec->BeginEncoding(3000, 1), kOk);
    Bytes row = Cycle(3000, {0, 0, 1, 0, 1});
    EXPECT_EQ(codec->EncodeRow(row.data(), 3000), kErrInvalid);
    DeleteRleCodec(codec);
    EXPECT_EQ(stream.refs, 1);
}

// An image abandoned in the middle of a row: deleting the codec writes out
// what the encoder had produced.
TEST(RleEncoder, DeletionWritesOutWhatIsBuffered) {
    struct Case {
        Bytes part;      // of an 8-pixel first row
        Bytes buffered;  // the codes written out at deletion
    };
    const Case cases[] = {
        {{4, 4, 4, 9, 9}, {3, 4}},
        // An absolute run still open, with the count of the pixels it holds.
        {{1, 2, 3, 4, 5}, {0, 5, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        RecordingStream stream;
        const Bytes header = InfoHeader(8, 2);
        RleCodec* codec = NewRleCodec(&stream, header.data());
        ASSERT_EQ(codec->BeginEncoding(8, 2), kOk);
        ASSERT_EQ(codec->EncodeRow(c.part.data(), static_cast<uint32_t>(c.part.size())), kOk);
        EXPECT_TRUE(stream.writes.empty());
        DeleteRleCodec(codec);
        EXPECT_EQ(stream.All(), c.buffered);
        EXPECT_EQ(stream.refs, 1);
    }
}

TEST(RleEncoder, NoMemoryForTheQueue) {
    RecordingStream stream;
    const Bytes header = InfoHeader(4, 2);
    RleCodec* codec = NewRleCodec(&stream, header.data());
    ASSERT_EQ(codec->BeginEncoding(4, 2), kOk);
    const Bytes row = {1, 1, 1, 1};
    failing_new::FailAllocation(1);
    EXPECT_EQ(codec->EncodeRow(row.data(), 4), kErrNoMemory);
    failing_new::Disarm();
    // Nothing was taken: the same row again encodes as the first.
    EXPECT_EQ(codec->EncodeRow(row.data(), 4), kOk);
    EXPECT_EQ(codec->EncodeRow(row.data(), 4), kOk);
    DeleteRleCodec(codec);
    EXPECT_EQ(stream.All(), (Bytes{4, 1, 0, 0, 4, 1, 0, 1}));
}

}  // namespace
