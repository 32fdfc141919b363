"""A small byte-level BMP writer for the import tests.

Every variant that the reader accepts is built here from a picture given as
rows of pixels, top row first, together with the picture a correct decoder
must produce (RGBA, top row first). Nothing here decodes BMP: the expected
pixels come from the model the file was written from.
"""

import struct

# Pixels per metre for 72 and 96 dots per inch.
PPM_72 = 2835
PPM_96 = 3780


def file_header(total_size, data_offset):
    return b"BM" + struct.pack("<IHHI", total_size, 0, 0, data_offset)


def info_header(width, height, bits, compression=0, image_size=0, xppm=PPM_72, yppm=PPM_72,
                colours_used=0, important=0):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, image_size, xppm,
                       yppm, colours_used, important)


def core_header(width, height, bits):
    return struct.pack("<IHHHH", 12, width, height, 1, bits)


def quad_table(colours):
    """Colour table after a 40-byte header: blue, green, red, 0."""
    return b"".join(bytes([b, g, r, 0]) for (r, g, b) in colours)


def triple_table(colours):
    """Colour table after a 12-byte header: blue, green, red."""
    return b"".join(bytes([b, g, r]) for (r, g, b) in colours)


def pad4(row):
    return row + b"\0" * (-len(row) % 4)


def pack_indices(bits, indices):
    """One row of indices packed leftmost pixel in the high bits, padded to 4 bytes."""
    per_byte = 8 // bits
    out = bytearray()
    for start in range(0, len(indices), per_byte):
        byte = 0
        for k, index in enumerate(indices[start:start + per_byte]):
            byte |= index << (8 - bits - bits * k)
        out.append(byte)
    return pad4(bytes(out))


def assemble(header, table, pixel_data, gap=b""):
    """File header + info or core header + table + gap + pixel data."""
    offset = 14 + len(header) + len(table) + len(gap)
    body = header + table + gap + pixel_data
    return file_header(14 + len(body), offset) + body


def stored_rows(rows, top_down):
    """Rows in file order: bottom row first unless top-down."""
    return rows if top_down else list(reversed(rows))


def opaque(rgb):
    return (rgb[0], rgb[1], rgb[2], 255)


def palette_colour(palette, index):
    """An index past the file's table is black."""
    return opaque(palette[index]) if index < len(palette) else (0, 0, 0, 255)


def indexed_bmp(bits, rows, palette, top_down=False, colours_used=None, core=False, gap=b"",
                surplus=0):
    """An uncompressed 1-, 2-, 4- or 8-bit file. `surplus` extra table entries
    beyond 1 << bits are written and counted in colours used."""
    width, height = len(rows[0]), len(rows)
    data = b"".join(pack_indices(bits, r) for r in stored_rows(rows, top_down))
    if core:
        header = core_header(width, height, bits)
        table_colours = palette
        table = triple_table(table_colours)
    else:
        used = len(palette) + surplus if colours_used is None else colours_used
        header = info_header(width, -height if top_down else height, bits, colours_used=used)
        table = quad_table(list(palette) + [(1, 2, 3)] * surplus)
    expected = [[palette_colour(palette, i) for i in r] for r in rows]
    return assemble(header, table, data, gap), expected


def widen(v, width):
    """Bit replication of a `width`-bit channel to 8 bits."""
    if width == 0 or width > 8:
        return 0
    if width < 4:
        return (v << (8 - width)) & 0xFF
    return ((v << (8 - width)) | (v >> (2 * width - 8))) & 0xFF


def mask_range(mask):
    mask &= 0xFFFF
    if not mask:
        return 16, 0
    shift = (mask & -mask).bit_length() - 1
    width = 0
    while shift + width < 16 and mask >> (shift + width) & 1:
        width += 1
    return shift, width


def bmp16(rows, masks=None, top_down=False):
    """A 16-bit file; rows hold raw 16-bit pixel values. Masks given: compression 3."""
    width, height = len(rows[0]), len(rows)
    data = b"".join(pad4(struct.pack("<%dH" % width, *r)) for r in stored_rows(rows, top_down))
    used = masks or (0x7C00, 0x03E0, 0x001F)
    header = info_header(width, -height if top_down else height, 16, 3 if masks else 0)
    table = struct.pack("<3I", *masks) if masks else b""
    ranges = [mask_range(m) for m in used]
    expected = [[tuple(widen(((p & m) >> s) & 0xFF, w) for m, (s, w) in zip(used, ranges)) +
                 (255,) for p in r] for r in rows]
    return assemble(header, table, data), expected


def bmp24(rows, top_down=False, core=False):
    width, height = len(rows[0]), len(rows)
    data = b"".join(pad4(b"".join(bytes([b, g, r]) for (r, g, b) in row))
                    for row in stored_rows(rows, top_down))
    header = core_header(width, height, 24) if core else info_header(
        width, -height if top_down else height, 24)
    return assemble(header, b"", data), [[opaque(p) for p in r] for r in rows]


def byte_shift(mask):
    for shift in (0, 8, 16):
        if mask >> shift & 0xFF:
            return shift
    return 24


def bmp32(rows, masks=None, top_down=False):
    """A 32-bit file; rows hold raw 32-bit pixel values. Masks given: compression 3.
    Alpha is the top byte unless the colour masks use it."""
    width, height = len(rows[0]), len(rows)
    data = b"".join(struct.pack("<%dI" % width, *r) for r in stored_rows(rows, top_down))
    used = masks or (0xFF0000, 0xFF00, 0xFF)
    header = info_header(width, -height if top_down else height, 32, 3 if masks else 0)
    table = struct.pack("<3I", *masks) if masks else b""
    top_is_colour = (used[0] | used[1] | used[2]) & 0xFF000000
    # Alpha 0 everywhere: a file written without alpha in mind, shown opaque.
    no_alpha = top_is_colour or not any(p >> 24 for r in rows for p in r)

    def rgba(p):
        colour = tuple(((p & m) >> byte_shift(m)) & 0xFF for m in used)
        return colour + (255 if no_alpha else p >> 24,)

    return assemble(header, table, data), [[rgba(p) for p in r] for r in rows]


def rle_bmp(bits, width, height, codes, palette, top_down=False):
    """An RLE8 (bits 8) or RLE4 (bits 4) file from raw code bytes."""
    header = info_header(width, -height if top_down else height, bits, 1 if bits == 8 else 2,
                         image_size=len(codes), colours_used=len(palette))
    return assemble(header, quad_table(palette), bytes(codes))


def _runs(values):
    """(value, length) of equal neighbours."""
    out = []
    for v in values:
        if out and out[-1][0] == v:
            out[-1][1] += 1
        else:
            out.append([v, 1])
    return out


def _absolute(bits, pixels):
    """An absolute run of 3 to 255 pixels, padded to a 16-bit boundary."""
    if bits == 8:
        data = bytes(pixels)
    else:
        data = bytes((pixels[k] << 4) | (pixels[k + 1] if k + 1 < len(pixels) else 0)
                     for k in range(0, len(pixels), 2))
    return bytes([0, len(pixels)]) + data + b"\0" * (len(data) % 2)


def _encode_row(bits, row, use_delta):
    codes = bytearray()
    end = len(row)
    while end and row[end - 1] == 0:
        end -= 1  # trailing zeros are left to the end of line
    x = 0
    while x < end:
        if use_delta and row[x] == 0:
            gap = x
            while gap < end and row[gap] == 0:
                gap += 1
            if gap - x >= 4:
                codes += bytes([0, 2, gap - x, 0])
                x = gap
                continue
        # A run of equal pixels, or a stretch of different ones.
        run = 1
        while x + run < end and row[x + run] == row[x] and run < 255:
            run += 1
        if run >= 3 or end - x < 3:
            codes += bytes([run, row[x] * 0x11 if bits == 4 else row[x]])
            x += run
            continue
        stop = x
        while stop < end and stop - x < 255:
            if stop + 2 < end and row[stop] == row[stop + 1] == row[stop + 2]:
                break
            stop += 1
        if stop - x < 3:
            codes += bytes([1, row[x] * 0x11 if bits == 4 else row[x]])
            x += 1
        else:
            codes += _absolute(bits, row[x:stop])
            x = stop
    return bytes(codes)


def rle_encode(bits, rows, top_down=False, use_delta=False, end_of_bitmap=True,
               early_end=False):
    """Codes for rows of indices (top row first): runs, absolute runs, deltas
    over gaps of zeros within a row, a bare end of line for a blank row.
    With `early_end` the trailing blank rows are left to an early end of
    bitmap; without `end_of_bitmap` the stream just stops after the last row."""
    order = stored_rows(rows, top_down)
    last = len(order)
    if early_end:
        while last and not any(order[last - 1]):
            last -= 1
    codes = bytearray()
    for n, row in enumerate(order[:last]):
        codes += _encode_row(bits, row, use_delta)
        if n + 1 < last or not end_of_bitmap:
            codes += b"\0\0"
    if end_of_bitmap:
        codes += b"\0\1"
    return bytes(codes)
