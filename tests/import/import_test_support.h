// What the import and decoder tests share: the one BMP builder and the
// recording receptor of tests/support, under the names these tests use.
#pragma once

#include "tests/support/bmp_builder.h"
#include "tests/support/recording_receptor.h"

namespace import_test {

using bmp_test::BmpFile;
using bmp_test::Bytes;
using bmp_test::ColourTable;
using bmp_test::CoreHeader;
using bmp_test::Hex;
using bmp_test::Info;
using bmp_test::InfoHeader;
using bmp_test::Put16;
using bmp_test::Put32;
using bmp_test::ReceivedRow;
using bmp_test::RecordingReceptor;
using bmp_test::TableColour;
using bmp_test::ToHex;

}  // namespace import_test
