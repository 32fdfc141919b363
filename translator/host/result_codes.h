// Result codes: every operation across the boundary returns one, 0 for success.
#pragma once

#include <cstdint>

using ZefResult = uint32_t;

inline constexpr ZefResult kOk = 0;
inline constexpr ZefResult kErrInvalid = 0x80040001;
inline constexpr ZefResult kErrNoMemory = 0x80040002;
inline constexpr ZefResult kErrInUse = 0x80040003;
inline constexpr ZefResult kErrNoInterface = 0x80040004;
inline constexpr ZefResult kErrNoClass = 0x80040005;
inline constexpr ZefResult kErrEndOfData = 0x80040054;
inline constexpr ZefResult kErrCancelled = 0x80045208;
