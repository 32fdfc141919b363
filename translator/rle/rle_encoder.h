// The resumable RLE8 encoder of the export: 8-bit index rows in, RLE8 codes
// out, without ever holding the image. It is a state machine that suspends
// whenever its input runs out and resumes at the same point on the next
// call, so its output does not depend on how the rows are divided among the
// calls. It writes encoded runs and absolute runs, never deltas, ends every
// row but the last with an end of line and the last with the end of bitmap,
// and back-patches an open absolute run while its bytes are still buffered.
#pragma once

#include <cstdint>

#include "translator/host/host_services.h"
#include "translator/rle/rle_input_queue.h"
#include "translator/rle/rle_output_buffer.h"

// Where the machine continues on its next run.
enum class RleEncoderState : uint8_t {
    Unstarted,    // the header is still to be checked
    RowStart,     // waiting for a row's first pixel
    SecondPixel,  // one pixel A pending
    ThirdPixel,   // two different pixels A B pending
    AbsoluteRun,  // an absolute run is open, its last pixel L
    EncodedRun,   // a run of `runLength` pixels `lastPixel`
    RowPadding,   // the padding bytes after a row are still to be passed over
    Finished,     // the end of bitmap is written
};

class RleEncoder {
  public:
    // `header` is the codec's 40-byte info header, whose size must be 40,
    // its depth 8 and its compression none, RLE8 or RLE4 (the encoder writes
    // RLE8 whichever of them it says); it must outlive the encoder.
    RleEncoder(IZefStream* stream, const uint8_t* header);
    // An absolute run still open gets its count before the buffer writes out.
    ~RleEncoder();

    // Starts the machine for rows of `width` pixels, `height` of them:
    // kErrInvalid when the header is not one of those above or the image is
    // not 1 to 65535 pixels wide and high.
    ZefResult BeginEncoding(int32_t width, int32_t height);
    // Takes n more bytes of rows (each `width` indices and its padding to 4
    // bytes) and encodes as far as they reach. 0, kErrInvalid for a refused
    // header or input after the end of bitmap, kErrNoMemory when the queue
    // cannot grow, or the failure of a write-out.
    ZefResult EncodeRow(const uint8_t* row, uint32_t n);
    // Bytes produced so far; after the last row the whole pixel data.
    uint32_t EncodedSize() const { return output.Position(); }

    RleEncoderState encoderState = RleEncoderState::Unstarted;

  private:
    ZefResult Run();
    bool HeaderAccepted() const;
    bool ReadPixel(uint8_t* p);
    bool WasLast() const { return pixelsLeft == 0; }
    void Emit(uint8_t b) { output.PutByte(b); }
    void EmitRun(uint8_t value, uint32_t n);
    void Pad();
    void PixelPending(uint8_t a);
    void StartRun(uint8_t value, uint16_t n);
    void OpenAbsoluteRun(uint8_t a, uint8_t b, uint8_t l);
    void CloseAbsoluteRun(bool pad);
    void EndRow();

    const uint8_t* header;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    RleInputQueue queue;
    RleOutputBuffer output;

    uint16_t rowsLeft = 0;
    uint16_t pixelsLeft = 0;
    uint16_t width = 0;
    uint16_t padBytes = 0;
    uint8_t lastPixel = 0;
    uint8_t secondPixel = 0;
    uint16_t runLength = 0;     // up to a whole row of 65535 pixels
    uint32_t countPos = 0;      // output position of the open absolute run's count
    uint8_t absoluteCount = 0;  // its pixels, stored at countPos when it closes
};
