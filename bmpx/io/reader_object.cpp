// The one export of a reader's shared object (bmpx-jpeg.so and the others),
// built once per reader with BMPX_READER_OPENER naming its opener: bmpx asks
// for it when the first file of that kind comes.
#include "bmpx/io/pixel_input.h"

extern "C" __attribute__((visibility("default"))) bmpx::ReaderOpener bmpx_reader_opener() {
    return &bmpx::BMPX_READER_OPENER;
}
