// Reading a BMP file's headers, colour table or masks from an open stream,
// up to the first byte of the pixel data, by the format's own rules.
#pragma once

#include <cstdint>

#include "translator/format/bmp_header.h"
#include "translator/host/host_services.h"
#include "translator/host/pixel_receptor.h"

// Reads the file header, the header size, the info or core header and the
// colour table or masks, and leaves the stream at the pixel data. Fills the
// description's counts and palette (everything else stays as it was) and
// refuses, with kErrInvalid, whatever the parser refuses; a host failure
// comes back as it is, a short read as kErrInvalid.
ZefResult ReadBmpHeader(IZefStream* stream, BmpHeader* header, ImageDescription* description);
