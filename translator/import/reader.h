// The import: the format check and reading a BMP file into a receptor.
#pragma once

#include "translator/host/host_services.h"
#include "translator/host/pixel_receptor.h"

struct RleCodec;

// What an import works on of its codec instance, by reference: the record
// is the module's, and these fields keep the places hosts expect.
struct ImportFields {
    IZefHost* host;
    const StorageSpec* storage;  // borrowed
    IZefStream*& stream;         // the import's own stream while it runs
    bool& ownsStream;
    RleCodec*& rle;  // the run-length codec, which stays after the import
};

// Opens a stream of its own on `storage`, reads two bytes and closes it
// again: 0 for "BM", 1 for anything else, or the failure.
ZefResult CheckBmpFormat(IZefHost* host, const StorageSpec* storage);

// Reads the BMP file of `codec.storage` into `receptor`: the headers, the
// negotiation, every row and EndImage; 0 or the first failure.
ZefResult ImportImage(const ImportFields& codec, IZefReceptorPixels* receptor);
