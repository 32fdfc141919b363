/* The one door: read and write BMP files in one call, with the reason when
 * it fails. A C API for hosts that want images rather than the component
 * interfaces; every call loads the translator module once per process and
 * goes through it. Usable from C, C++ and any foreign-function interface:
 * plain structs, fixed-size integers, no callbacks but a row sink's.
 *
 * Results: every call returns BMPT_OK (0), BMPT_NEED_MORE (bmpt_probe only)
 * or BMPT_FAILED, and on failure fills the caller's bmpt_error, if given,
 * with a code, a kind and one sentence. Nothing is thrown, nothing aborts.
 *
 * Threads: calls may come from any number of threads. Every call into the
 * module, with the callbacks it makes while it runs (a row sink's included),
 * holds one process-wide lock; only work outside the module (reading a
 * file's head, bmpt_probe, conversion after the image has arrived) runs
 * beside it. No parallel speed-up is promised.
 *
 * The 8-bit fixed palette dithers with a generator that carries on from
 * image to image within a process: the first such write in a process gives
 * the bytes `bmpx convert --palette fixed` gives for a PNG, PAM or PPM of the
 * same pixels (rows top first); later ones differ in the dither's noise, not
 * in the palette. */
#ifndef BMPTRANSLATOR_BMPT_H
#define BMPTRANSLATOR_BMPT_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define BMPT_API __attribute__((visibility("default")))
#else
#define BMPT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
#define BMPT_OK 0
#define BMPT_NEED_MORE 1 /* bmpt_probe: the bytes end inside the headers */
#define BMPT_FAILED (-1)

/* What kind of failure a bmpt_error holds. */
typedef enum bmpt_error_kind {
    BMPT_ERROR_NONE = 0,
    BMPT_ERROR_REFUSED = 1,   /* not a BMP file, or one no reading decodes, or over the limit */
    BMPT_ERROR_CUT_SHORT = 2, /* the file ends before its headers or pixels do */
    BMPT_ERROR_NO_MEMORY = 3,
    BMPT_ERROR_IO = 4,    /* a file could not be opened, read or written */
    BMPT_ERROR_USAGE = 5, /* a bad argument: a null pointer, a small buffer, an unknown layout */
} bmpt_error_kind;

typedef struct bmpt_error {
    uint32_t code; /* the module's result code, 0 where none was involved */
    int32_t kind;  /* a bmpt_error_kind */
    /* One sentence without a final full stop, in the words `bmpx` shows:
     * "the file ends inside the pixel data". Never an internal name. */
    char reason[480];
} bmpt_error;

/* How the pixels of an image lie, one byte a channel, rows from the top. */
typedef enum bmpt_layout {
    BMPT_LAYOUT_STORED = 0,  /* what the file holds: indices for palette files
                                (1 to 8 bits), RGBA where it reads as RGBA, else RGB;
                                a read resolves it to one of the three below */
    BMPT_LAYOUT_RGB = 1,     /* 3 bytes: red, green, blue */
    BMPT_LAYOUT_RGBA = 2,    /* 4 bytes: red, green, blue, alpha */
    BMPT_LAYOUT_INDEXED = 3, /* 1 byte: an index into the palette */
} bmpt_layout;

/* The order in which bmpt_read_rows hands rows over. */
typedef enum bmpt_order {
    BMPT_ORDER_TOP_FIRST = 0, /* a bottom-up file's rows are held until the last arrives */
    BMPT_ORDER_STORED = 1,    /* as the file stores them: memory of a few rows only */
} bmpt_order;

/* The depths a write produces. */
typedef enum bmpt_depth {
    BMPT_DEPTH_8 = 0,    /* 8 bits, uncompressed: indices as given, RGB through the fixed palette */
    BMPT_DEPTH_8RLE = 1, /* 8 bits, run-length coded */
    BMPT_DEPTH_16 = 2,   /* 5-5-5 */
    BMPT_DEPTH_24 = 3,
    BMPT_DEPTH_32 = 4, /* with alpha */
} bmpt_depth;

/* The kinds of header a file may carry, by its size field. */
typedef enum bmpt_header_kind {
    BMPT_HEADER_UNKNOWN = 0,
    BMPT_HEADER_CORE = 1,       /* 12 bytes */
    BMPT_HEADER_INFO = 2,       /* 40 bytes */
    BMPT_HEADER_INFO_MASKS = 3, /* 52 bytes */
    BMPT_HEADER_INFO_ALPHA = 4, /* 56 bytes */
    BMPT_HEADER_V4 = 5,         /* 108 bytes */
    BMPT_HEADER_V5 = 6,         /* 124 bytes */
    BMPT_HEADER_OS2 = 7,        /* 16 to 64 bytes: OS/2 2.x */
} bmpt_header_kind;

/* Options of every read and write. Set `size` to sizeof(bmpt_options), or
 * call bmpt_options_init; later versions add fields at the end, and a
 * caller built against an earlier header keeps its meaning. A null options
 * pointer means the defaults. */
typedef struct bmpt_options {
    uint32_t size;
    int32_t strict;      /* 0 (default): later headers read through the adapter;
                            1: as the module alone reads them */
    uint64_t max_pixels; /* images above this are refused from their header;
                            default 2^28, 0 for no limit */
    int32_t in_memory;   /* bmpt_read_file: 1 reads the file into memory first,
                            0 (default) reads it through a file stream */
    int32_t header;      /* writes: 0 (default) gives an RGBA image at depth 32 a
                            version-5 header with an alpha mask, which other
                            readers read; 40: the module's 40-byte header always */
} bmpt_options;

#define BMPT_DEFAULT_MAX_PIXELS (UINT64_C(1) << 28)

BMPT_API void bmpt_options_init(bmpt_options* options);

/* What bmpt_probe learns from a file's first bytes. */
typedef struct bmpt_info {
    int32_t width;
    int32_t height; /* rows, 0 or more */
    uint32_t bits;
    uint32_t compression; /* as stored: 0 none, 1 RLE8, 2 RLE4, 3 bit fields, ... */
    int32_t header_kind;  /* a bmpt_header_kind */
    uint32_t header_size;
    int32_t top_down;     /* 1 when the first stored row is the top one */
    int32_t palette_size; /* colour-table entries read, 0 without a palette */
    int32_t layout;       /* what BMPT_LAYOUT_STORED resolves to */
    int32_t has_alpha;    /* 1 when the file reads as RGBA */
    int32_t adapted;      /* 1 when the module reads it through the adapter */
    int32_t x_dpi, y_dpi; /* 72 where the file gives none */
    uint64_t data_offset; /* where the pixel data begin */
} bmpt_info;

/* The headers' facts from the first `count` bytes of a file. BMPT_NEED_MORE
 * when the bytes end inside the headers, colour table or masks: give more
 * and call again. BMPT_FAILED with the reason for a file no read would
 * accept from its headers, or one over the pixel limit. The pixel data are
 * not looked at, so a file cut inside them probes well. */
BMPT_API int bmpt_probe(const void* bytes, size_t count, const bmpt_options* options,
                        bmpt_info* info, bmpt_error* error);

/* The bytes of one row and of the whole image in `layout`, for an image of
 * `info` with rows `stride` bytes apart (0: packed, the row's own bytes).
 * 0 for an unknown layout or a stride smaller than a row. */
BMPT_API uint64_t bmpt_image_bytes(const bmpt_info* info, int32_t layout, uint64_t stride);
BMPT_API uint64_t bmpt_row_bytes(const bmpt_info* info, int32_t layout);

typedef struct bmpt_colour {
    uint8_t r, g, b, a;
} bmpt_colour;

/* An image in memory: rows from the top, `stride` bytes apart. A 0-row or
 * 0-column image has no pixel memory (pixels may be null). */
typedef struct bmpt_image {
    int32_t width;
    int32_t height;
    int32_t layout; /* a bmpt_layout other than STORED */
    uint64_t stride;
    uint8_t* pixels;
    int32_t palette_count; /* entries of `palette` in use (INDEXED) */
    bmpt_colour palette[256];
    int32_t x_dpi, y_dpi; /* dots per inch */
} bmpt_image;

/* Where a read takes its file from: `path` when not null, else the `count`
 * bytes at `bytes`. */
typedef struct bmpt_input {
    const char* path;
    const void* bytes;
    size_t count;
} bmpt_input;

/* Every header field of a file as stored, with what the reader makes of
 * it: what a tool shows when it lists a file's headers (`bmpx info`). Set
 * `size` to sizeof(bmpt_fields); later versions add fields at the end. */
typedef struct bmpt_fields {
    uint32_t size;
    int32_t signature;    /* 1 for "BM"; without it the rest is not filled */
    uint64_t file_size;   /* the bytes of the file */
    uint32_t data_offset; /* as the file header states it */
    uint32_t header_size; /* 0 when the file ends before the size field */
    int32_t header_kind;  /* a bmpt_header_kind */
    int32_t adapted;      /* 1 when the module reads it through the adapter */
    int32_t width;
    int32_t height; /* rows, 0 or more */
    int32_t top_down;
    uint32_t bits;
    uint32_t compression;
    uint32_t image_size;
    int32_t x_pixels_per_metre, y_pixels_per_metre;
    int32_t x_dpi, y_dpi; /* as the module gives them, 72 where the file gives none */
    uint32_t colours_used;
    uint32_t important_colours;
    int32_t palette_entries;
    uint32_t red_mask, green_mask, blue_mask; /* in force at 16 and 32 bits */
    int32_t masks_from_file;                  /* 0 when the masks in force are the defaults */
    int32_t has_alpha_mask;                   /* a 56-, 108- or 124-byte header */
    uint32_t alpha_mask;
    uint32_t colour_space;   /* 108 and 124 bytes: the colour-space type */
    uint32_t profile_offset; /* 124 bytes: an ICC profile, from the header's start */
    uint32_t profile_size;
    char header_name[48];      /* "version-5 header" */
    char compression_name[48]; /* "RLE8", "bit fields" */
    int32_t masks_transcoded;  /* the adapter turns the bit fields into byte masks */
    int32_t masks_unsound;     /* masks that overlap or have gaps, read as the module reads them */
} bmpt_fields;

/* The fields of a whole file (a path, or all its bytes), its pixels not
 * decoded. BMPT_OK when the headers are readable and the image within the
 * pixel limit; BMPT_FAILED with the reason otherwise, and then the fields
 * hold what was read before the refusal (all zero for a file that cannot
 * be opened). */
BMPT_API int bmpt_read_fields(const bmpt_input* input, const bmpt_options* options,
                              bmpt_fields* fields, bmpt_error* error);

/* A whole image in `layout` (STORED resolves to what the file holds), rows
 * packed; *image is null on failure, else freed by bmpt_image_free. */
BMPT_API int bmpt_read_memory(const void* bytes, size_t count, int32_t layout,
                              const bmpt_options* options, bmpt_image** image, bmpt_error* error);
BMPT_API int bmpt_read_file(const char* path, int32_t layout, const bmpt_options* options,
                            bmpt_image** image, bmpt_error* error);
BMPT_API void bmpt_image_free(bmpt_image* image);

/* The same into memory of the caller's: set image->layout, image->pixels
 * and image->stride (at least a row's bytes); `capacity` bytes lie at
 * pixels. The rest of *image is filled: size, resolved layout, palette,
 * resolution. Only the rows' own bytes are written, each once. */
BMPT_API int bmpt_read_into(const bmpt_input* input, bmpt_image* image, uint64_t capacity,
                            const bmpt_options* options, bmpt_error* error);

/* Rows to a callback, so that an image of any size streams. `begin` (may be
 * null) learns the image first (pixels null, the palette filled); `row` gets
 * each row's pixels, `y` counting from the top. A callback's non-zero return
 * stops the read, which then fails with kind BMPT_ERROR_USAGE. */
typedef struct bmpt_row_sink {
    void* context;
    int (*begin)(void* context, const bmpt_image* image);
    int (*row)(void* context, int32_t y, const uint8_t* pixels);
} bmpt_row_sink;

BMPT_API int bmpt_read_rows(const bmpt_input* input, int32_t layout, int32_t order,
                            const bmpt_row_sink* sink, const bmpt_options* options,
                            bmpt_error* error);

/* Writes `image` (RGB, RGBA or INDEXED with its palette) at `depth`. To a
 * file by safe replace: a new file that takes the target's place only once
 * complete, so a failure leaves an existing target as it was. To memory:
 * *bytes allocated, freed by bmpt_free. At 8 bits indices go as they are
 * and RGB pixels through the fixed palette; at 16, 24 and 32 bits indices
 * are looked up in the palette first. The file has the 40-byte header but
 * for an RGBA image at depth 32 (see bmpt_options.header). */
BMPT_API int bmpt_write_file(const char* path, const bmpt_image* image, int32_t depth,
                             const bmpt_options* options, bmpt_error* error);
BMPT_API int bmpt_write_memory(const bmpt_image* image, int32_t depth, const bmpt_options* options,
                               uint8_t** bytes, size_t* count, bmpt_error* error);
BMPT_API void bmpt_free(void* bytes);
/* The file to `fd`, a descriptor of the caller's open for writing, which
 * stays open and is not flushed. A regular file gets the file at the
 * descriptor's offset, the rows at their place through the runtime's 64 KiB
 * buffer, so the whole file is never in memory; the bytes before and after
 * it stay, and the offset is left just after it. Anything else (a pipe, a
 * socket, a device, a file opened to append) gets the file in one go once
 * it is complete. *count (count may be null) is the file's size. */
BMPT_API int bmpt_write_descriptor(int fd, const bmpt_image* image, int32_t depth,
                                   const bmpt_options* options, size_t* count, bmpt_error* error);

/* "8", "8rle", "16", "24" or "32" as a bmpt_depth, -1 for any other name;
 * and back ("24" for BMPT_DEPTH_24, null for an unknown depth). The depths
 * are numbered from 0 up, so bmpt_depth_name from 0 to its first null lists
 * them all. */
BMPT_API int32_t bmpt_depth_from_name(const char* name);
BMPT_API const char* bmpt_depth_name(int32_t depth);

/* The module every later call uses: `path`, or where the runtime looks when
 * null (BMP_TRANSLATOR_MODULE, beside the program, the library folder).
 * Calls that find it loaded already do nothing and succeed, so a host that
 * carries its own module calls this first. */
BMPT_API int bmpt_load_module(const char* path, bmpt_error* error);

/* "0.1.0". */
BMPT_API const char* bmpt_version(void);

#ifdef __cplusplus
}
#endif

#endif
