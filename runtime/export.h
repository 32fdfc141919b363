// ZEFRT_API marks what the shared runtime, libbmpruntime.so, exports: the
// classes and functions of the installed headers that hosts call. It is built
// with everything else hidden, zefrt::detail and the format room included.
// Code built with the static runtime has ZEFRT_STATIC defined (its CMake
// target passes it on), so that a plug-in which hides its own symbols and
// links the runtime in hides the runtime's with them.
#pragma once

#if defined(__GNUC__) && !defined(ZEFRT_STATIC)
#define ZEFRT_API __attribute__((visibility("default")))
#else
#define ZEFRT_API
#endif
