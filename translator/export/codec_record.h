// The codec instance's record: the host's header, the listed fields at the
// places hosts expect, then the export's appended state. The export works on
// it whole, so that a receptor call reaches its fields through one pointer;
// the module's CZefTavBMPCodec is this record, and the import takes the few
// fields it needs as ImportFields.
#pragma once

#include <cstdint>

#include "translator/export/export_state.h"
#include "translator/format/output_depth.h"
#include "translator/host/host_services.h"
#include "translator/host/instance_header.h"
#include "translator/host/module_interfaces.h"

struct RleCodec;

struct CodecRecord {
    InstanceHeader header;  // the host's; never written by the module

    IZefReader* source;          // pixel source of an export; borrowed
    const StorageSpec* storage;  // storage of an import; borrowed
    IZefStream* stream;          // the stream being written or read
    bool ownsStream;             // true while `stream` is the module's to release
    int32_t nextRow;             // row index that PutRow expects next
    int32_t width;
    int32_t height;
    int32_t rowBytes;  // bytes of one padded BMP row as written
    DepthChoice depthChoice;
    PixelLayout sourceLayout;
    int32_t rowOrder;
    RleCodec* rle;  // owned
    uint32_t imageSizePos;
    uint32_t fileSizePos;

    // Appended state.
    ExportState exportState;
};
