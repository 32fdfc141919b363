// The writes of an export: to a storage, or to a stream the caller gives.
#pragma once

#include "translator/export/export_fields.h"

// Opens a stream on `storage` for writing and hands it to
// `writer->WriteToStream`, then flushes, closes and releases it.
ZefResult WriteToStorage(const ExportFields& codec, const StorageSpec* storage, IZefWriter* writer);

// The source pushes the image into `receptor` (the instance's own, which the
// caller obtained), which writes it into `stream`. One reference to the
// stream and one to the receptor pass to this call and are given up on
// every path.
ZefResult WriteToStream(const ExportFields& codec, IZefStream* stream,
                        IZefReceptorPixels* receptor);
