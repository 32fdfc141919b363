// Which reader a decoded input gets: by its first two bytes, never by its
// name. A kind whose library this build leaves out is named as such. The
// readers of JPEG, TIFF, WebP and GIF live in shared objects of bmpx's own
// (bmpx-jpeg.so and the others), loaded the first time a file of their kind
// comes, so that a BMP, PNG or PNM conversion starts without their libraries.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "bmpx/io/pixel_input.h"
#include "runtime/module.h"

namespace bmpx {
namespace {

enum class Kind { kPng, kPnm, kJpeg, kTiff, kWebp, kGif, kNone };

Kind KindOf(const uint8_t* b) {
    if (b[0] == 0x89 && b[1] == 'P') return Kind::kPng;
    if (b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return Kind::kPnm;
    if (b[0] == 0xFF && b[1] == 0xD8) return Kind::kJpeg;
    if ((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M')) return Kind::kTiff;
    if (b[0] == 'R' && b[1] == 'I') return Kind::kWebp;
    if (b[0] == 'G' && b[1] == 'I') return Kind::kGif;
    return Kind::kNone;
}

[[maybe_unused]] std::unique_ptr<RowReader> LeftOut(std::FILE* file, const char* kind,
                                                    const char* option, std::string* error) {
    std::fclose(file);
    *error = std::string("it is a ") + kind + " file, and this bmpx is built without " + kind +
             " input (CMake option " + option + ")";
    return nullptr;
}

// The opener in reader object `object`, loaded once and kept for the run;
// null with `error` saying why a `kind` file cannot be read.
[[maybe_unused]] ReaderOpener LoadedOpener(const char* object, const char* kind,
                                           std::string* error) {
    struct Loaded {
        ReaderOpener opener = nullptr;
        std::string failure;
    };
    static std::mutex guard;
    static std::vector<std::pair<std::string, Loaded>> loaded;
    std::lock_guard<std::mutex> lock(guard);
    for (const auto& [name, done] : loaded) {
        if (name != object) continue;
        if (!done.opener) *error = done.failure;
        return done.opener;
    }
    Loaded done;
    const std::string lead = std::string("it is a ") + kind + " file, and bmpx cannot read those: ";
    const std::vector<std::string> places = zefrt::Module::PlacesOf(object);
    std::string path;
    for (const std::string& place : places) {
        if (access(place.c_str(), F_OK) == 0) {
            path = place;
            break;
        }
    }
    if (path.empty()) {
        done.failure = lead + "its reader " + object + " is missing (looked for it in ";
        for (size_t i = 0; i < places.size(); ++i) {
            done.failure += (i == 0 ? "" : i + 1 == places.size() ? " and " : ", ") + places[i];
        }
        done.failure += ")";
    } else if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); !handle) {
        const char* why = dlerror();
        done.failure = lead + "its reader " + path + " cannot be loaded (" +
                       (why ? why : "unknown reason") + ")";
    } else if (void* entry = dlsym(handle, "bmpx_reader_opener"); !entry) {
        dlclose(handle);
        done.failure = lead + path + " is not a reader of bmpx's";
    } else {
        done.opener = reinterpret_cast<ReaderOpener (*)()>(entry)();  // kept open for the run
    }
    if (!done.opener) *error = done.failure;
    loaded.emplace_back(object, done);
    return done.opener;
}

// A file of `kind` opened by the reader in `object`.
[[maybe_unused]] std::unique_ptr<RowReader> OpenWithObject(std::FILE* file,
                                                           const uint8_t* firstTwo,
                                                           const char* object, const char* kind,
                                                           std::string* error) {
    ReaderOpener opener = LoadedOpener(object, kind, error);
    if (!opener) {
        std::fclose(file);
        return nullptr;
    }
    return opener(file, firstTwo, error);
}

}  // namespace

std::unique_ptr<RowReader> OpenImageReader(std::FILE* file, const uint8_t* firstTwo,
                                           std::string* error) {
    switch (KindOf(firstTwo)) {
        case Kind::kPng:
            return OpenPngReader(file, firstTwo, error);
        case Kind::kPnm:
            return OpenPnmReader(file, firstTwo, error);
        case Kind::kJpeg:
#if BMPX_JPEG
            return OpenWithObject(file, firstTwo, "bmpx-jpeg.so", "JPEG", error);
#else
            return LeftOut(file, "JPEG", "BMP_JPEG", error);
#endif
        case Kind::kTiff:
#if BMPX_TIFF
            return OpenWithObject(file, firstTwo, "bmpx-tiff.so", "TIFF", error);
#else
            return LeftOut(file, "TIFF", "BMP_TIFF", error);
#endif
        case Kind::kWebp:
#if BMPX_WEBP
            return OpenWithObject(file, firstTwo, "bmpx-webp.so", "WebP", error);
#else
            return LeftOut(file, "WebP", "BMP_WEBP", error);
#endif
        case Kind::kGif:
#if BMPX_GIF
            return OpenWithObject(file, firstTwo, "bmpx-gif.so", "GIF", error);
#else
            return LeftOut(file, "GIF", "BMP_GIF", error);
#endif
        case Kind::kNone:
            break;
    }
    std::fclose(file);
    *error = "it is not a BMP, PNG, JPEG, TIFF, WebP, GIF, PAM, PPM, PGM or PBM file";
    return nullptr;
}

}  // namespace bmpx
