// The writes of an export: to a storage, or to a stream the caller gives.
#pragma once

#include "translator/export/codec_record.h"

// Opens a stream on `storage` for writing, writes the image into it as
// WriteToStream does, then flushes, closes and releases it.
ZefResult WriteToStorage(CodecRecord& codec, const StorageSpec* storage, IZefWriter* writer);

// The source pushes the image into the instance's own receptor, which the
// instance gives for `writer` (its writer object), and the receptor writes it
// into `stream`. One reference to the stream passes to this call and is
// given up on every path.
ZefResult WriteToStream(CodecRecord& codec, IZefStream* stream, IZefWriter* writer);
