// Export state kept in the instance after its listed fields: what a write
// needs beyond them (appended, so the listed offsets stay where hosts expect).
#pragma once

#include <cstdint>

struct ExportState {
    uint8_t reserved;  // filled in by the file writer
};
