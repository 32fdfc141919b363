#include "translator/rle/rle_encoder.h"

#include <cstring>

#include "translator/format/bmp_constants.h"
#include "translator/format/little_endian.h"

namespace {

// An absolute run needs at least three pixels and holds at most 255.
constexpr uint8_t kMaxRun = 255;

}  // namespace

RleEncoder::RleEncoder(IZefStream* stream, const uint8_t* infoHeader)
    : header(infoHeader), output(stream) {}

RleEncoder::~RleEncoder() {
    if (encoderState == RleEncoderState::AbsoluteRun) output.SetAt(countPos, absoluteCount);
}

bool RleEncoder::HeaderAccepted() const {
    const uint32_t size = Load32(header);
    const uint32_t bits = Load16(header + kBitsField);
    const uint32_t compression = Load32(header + kCompressionField);
    return size == kInfoHeaderBytes && compression <= kCompressionRle4 && bits == 8 &&
           imageWidth >= 1 && imageWidth <= 65535 && imageHeight >= 1 && imageHeight <= 65535;
}

ZefResult RleEncoder::BeginEncoding(int32_t width, int32_t height) {
    imageWidth = width;
    imageHeight = height;
    encoderState = RleEncoderState::Unstarted;
    return Run();
}

ZefResult RleEncoder::EncodeRow(const uint8_t* row, uint32_t n) {
    // Nothing is queued that could never be encoded: a refused header would
    // otherwise gather the whole image in the queue.
    if (encoderState == RleEncoderState::Unstarted && !HeaderAccepted()) return kErrInvalid;
    if (encoderState == RleEncoderState::Finished) return kErrInvalid;
    if (output.failure()) return output.failure();
    if (ZefResult r = queue.Append(row, n)) return r;
    return Run();
}

bool RleEncoder::ReadPixel(uint8_t* p) {
    if (!queue.NextByte(p)) return false;
    --pixelsLeft;
    return true;
}

void RleEncoder::EmitRun(uint8_t value, uint32_t n) {
    while (n > 0) {
        const uint8_t k = static_cast<uint8_t>(n < kMaxRun ? n : kMaxRun);
        Emit(k);
        Emit(value);
        n -= k;
    }
}

// Every code has an even length from the start of the pixel data; only an
// absolute run of odd length needs a zero after it.
void RleEncoder::Pad() {
    if (output.Position() & 1) Emit(0);
}

// Pixel A is read; with nothing else pending it either ends the row as a run
// of one or waits for its neighbour.
void RleEncoder::PixelPending(uint8_t a) {
    lastPixel = a;
    if (WasLast()) {
        Emit(1);
        Emit(a);
        EndRow();
    } else {
        encoderState = RleEncoderState::SecondPixel;
    }
}

void RleEncoder::StartRun(uint8_t value, uint16_t n) {
    lastPixel = value;
    runLength = n;
    if (WasLast()) {
        EmitRun(value, runLength);
        EndRow();
    } else {
        encoderState = RleEncoderState::EncodedRun;
    }
}

// Opened with its count at 3 and grown in place byte by byte, so the run is
// written before its length is known; the count goes in when it closes.
void RleEncoder::OpenAbsoluteRun(uint8_t a, uint8_t b, uint8_t l) {
    output.HoldFrom(output.Position());
    Emit(0);
    countPos = output.Position();
    Emit(3);
    Emit(a);
    Emit(b);
    Emit(l);
    absoluteCount = 3;
    lastPixel = l;
}

void RleEncoder::CloseAbsoluteRun(bool pad) {
    output.SetAt(countPos, absoluteCount);
    if (pad) Pad();
    output.ReleaseHold();
}

void RleEncoder::EndRow() {
    --rowsLeft;
    Emit(0);
    if (rowsLeft == 0) {
        Emit(1);  // end of bitmap; the last row's padding stays unread
        encoderState = RleEncoderState::Finished;
    } else {
        Emit(0);  // end of line
        encoderState = RleEncoderState::RowPadding;
    }
    output.WriteOut();  // a failure is kept by the buffer and ends the run
}

ZefResult RleEncoder::Run() {
    for (;;) {
        if (ZefResult failed = output.failure()) return failed;
        uint8_t p = 0;
        switch (encoderState) {
            case RleEncoderState::Unstarted:
                if (!HeaderAccepted()) return kErrInvalid;
                width = static_cast<uint16_t>(imageWidth);
                rowsLeft = static_cast<uint16_t>(imageHeight);
                padBytes = static_cast<uint16_t>((0u - width) & 3);
                pixelsLeft = width;
                encoderState = RleEncoderState::RowStart;
                break;

            case RleEncoderState::RowStart:
                if (!ReadPixel(&p)) return kOk;
                PixelPending(p);
                break;

            case RleEncoderState::SecondPixel:
                if (!ReadPixel(&p)) return kOk;
                if (p == lastPixel) {
                    StartRun(p, 2);
                } else if (WasLast()) {
                    Emit(1);
                    Emit(lastPixel);
                    Emit(1);
                    Emit(p);
                    EndRow();
                } else {
                    secondPixel = p;
                    encoderState = RleEncoderState::ThirdPixel;
                }
                break;

            case RleEncoderState::ThirdPixel:
                if (!ReadPixel(&p)) return kOk;
                if (p == secondPixel) {
                    Emit(1);
                    Emit(lastPixel);
                    StartRun(p, 2);
                } else {
                    OpenAbsoluteRun(lastPixel, secondPixel, p);
                    if (WasLast()) {
                        CloseAbsoluteRun(true);
                        EndRow();
                    } else {
                        encoderState = RleEncoderState::AbsoluteRun;
                    }
                }
                break;

            case RleEncoderState::AbsoluteRun: {
                if (!ReadPixel(&p)) return kOk;
                if (p != lastPixel) {
                    Emit(p);
                    if (absoluteCount == kMaxRun) {
                        // The run already held 255 bytes: p's byte stays as its
                        // pad, and p starts afresh.
                        CloseAbsoluteRun(false);
                        PixelPending(p);
                    } else {
                        ++absoluteCount;
                        lastPixel = p;
                        if (WasLast()) {
                            CloseAbsoluteRun(true);
                            EndRow();
                        }
                    }
                    break;
                }
                // Two equal neighbours: L leaves the run to start an encoded
                // run, and its byte is written over.
                --absoluteCount;
                output.MoveBy(-1);
                if (absoluteCount >= 3) {
                    CloseAbsoluteRun(true);
                } else {
                    // 00 02 X Y cannot stand: rewrite it in place as 01 X 01 Y.
                    uint8_t x = 0;
                    output.Seek(countPos - 1);
                    output.MoveBy(2);
                    output.ByteAtCursor(&x);
                    output.MoveBy(-2);
                    Emit(1);
                    Emit(x);
                    Emit(1);
                    output.MoveBy(1);
                    output.ReleaseHold();  // the count's byte now holds X
                }
                StartRun(p, 2);
                break;
            }

            case RleEncoderState::EncodedRun: {
                // The run's equal pixels in one scan; what stops it is the
                // row's end, the queue's end (wait, the run kept), or a pixel
                // that differs.
                const uint32_t same = queue.SkipWhileEqual(lastPixel, pixelsLeft);
                runLength = static_cast<uint16_t>(runLength + same);
                pixelsLeft = static_cast<uint16_t>(pixelsLeft - same);
                if (WasLast()) {
                    EmitRun(lastPixel, runLength);
                    EndRow();
                    break;
                }
                if (!ReadPixel(&p)) return kOk;
                EmitRun(lastPixel, runLength);
                PixelPending(p);
                break;
            }

            case RleEncoderState::RowPadding:
                if (!queue.SkipBytes(padBytes)) return kOk;
                pixelsLeft = width;
                encoderState = RleEncoderState::RowStart;
                break;

            case RleEncoderState::Finished:
                return kOk;
        }
    }
}
