// What an export works on of its codec instance, by reference: the record
// is the module's, and its listed fields keep the places hosts expect.
#pragma once

#include <cstdint>

#include "translator/export/export_state.h"
#include "translator/format/output_depth.h"
#include "translator/host/host_services.h"
#include "translator/host/module_interfaces.h"

struct RleCodec;

struct ExportFields {
    IZefHost* host;
    IZefReader*& source;  // the pixel source; borrowed
    IZefStream*& stream;  // the stream being written
    bool& ownsStream;
    int32_t& nextRow;  // the row index that PutRow expects next
    int32_t& width;
    int32_t& height;
    int32_t& rowBytes;  // one padded BMP row as written
    DepthChoice& depthChoice;
    PixelLayout& sourceLayout;
    int32_t& rowOrder;
    RleCodec*& rle;  // the RLE8 encoder's codec, owned
    uint32_t& imageSizePos;
    uint32_t& fileSizePos;
    ExportState& state;
};
