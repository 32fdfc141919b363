// The export options: the depth held in the instance, exchanged with hosts
// as two int32 dictionary entries, and edited in the options dialog.
#pragma once

#include <cstdint>

#include "translator/format/output_depth.h"
#include "translator/host/host_services.h"

inline constexpr const char kKeyBitsPerPixel[] = "PixelFormat_BitsPerPixel";
inline constexpr const char kKeyCompression[] = "PixelFormat_Compression";

// Reads both entries; the depth changes only when both were there.
ZefResult SetOptionsFromDict(IZefDict* options, DepthChoice* depthChoice);
// Puts the bits entry, then the compression entry; stops at the first failure.
ZefResult PutDepthEntries(IZefDict* options, const OutputDepth& depth);
// A new dictionary from the host's factory, holding the entries of `depth`.
ZefResult NewOptionsDict(IZefHost* host, const OutputDepth& depth, IZefDict** out);
// Shows the options dialog of the module whose handle is `module`, starting
// from `*depthChoice`, and puts the chosen entries into `*options` (a new
// dictionary when it is null, which is the caller's whatever the outcome).
// kErrCancelled for Cancel and for a dialog that could not be shown.
ZefResult EditDepthOptions(IZefHost* host, void* module, uintptr_t ownerWindow,
                           DepthChoice* depthChoice, IZefDict** options);
