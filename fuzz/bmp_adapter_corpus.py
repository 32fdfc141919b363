"""Seed corpus of bmp_adapter_fuzz: every 40-byte variant of the round-trip
test rewritten with each header kind the adapter reads (52, 56, 108 and 124
bytes, OS/2 2.x headers of 16, 24 and 64 bytes), core-header files whose
table ends at the data offset, and the kinds that stay refused; each with a
leading byte that picks the receptor's answers.

usage: bmp_adapter_corpus.py FOLDER
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "bmpx"))

import import_roundtrip_test  # noqa: E402


def rewrite(data, size):
    """The 40-byte file `data` with a header of `size` bytes: the masks of bit
    fields move inside a Windows header, an OS/2 header keeps what fits."""
    info = bytearray(data[14:54])
    compression = struct.unpack_from("<I", info, 16)[0]
    rest = data[54:]
    windows = size in (52, 56, 108, 124)
    masks = b""
    if compression == 3:
        if not windows:
            return None
        masks, rest = rest[:12], rest[12:]
    if not windows and size < 40:
        if any(info[size:]):
            return None  # fields a short header cannot hold
        info = info[:size]
    struct.pack_into("<I", info, 0, size)
    extra = b""
    if windows:
        extra = (masks or b"\0" * 12) + (struct.pack("<I", 0xFF000000) if size >= 56 else b"")
        if size >= 108:
            extra += b"BGRs" + b"\0" * 48
        if size == 124:
            extra += b"\0" * 16
    elif size > 40:
        extra = b"\0" * (size - 40)
    header = bytes(info) + extra
    offset = struct.unpack_from("<I", data, 10)[0] - 54 - len(masks) + 14 + size
    return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(rest), 0, 0, offset) + header + rest


def seeds():
    for name, data, _, _ in import_roundtrip_test.variants():
        if struct.unpack_from("<I", data, 14)[0] == 12:
            # A core table cut to 3 entries, the data offset saying so.
            bits = struct.unpack_from("<H", data, 24)[0]
            if bits <= 8:
                table_end = 26 + 3 * 3
                cut = data[:table_end] + data[26 + 3 * (1 << bits):]
                yield b"BM" + struct.pack("<IHHI", len(cut), 0, 0, table_end) + cut[14:]
            continue
        for size in (52, 56, 108, 124, 16, 24, 64):
            made = rewrite(data, size)
            if made:
                yield made
    # Bit fields the module cannot read exactly, which the adapter transcodes.
    for size, bits, masks in ((40, 32, (0xFF000000, 0xFF0, 0xFF0000, 0)),
                              (124, 32, (0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000)),
                              (56, 32, (0xFF000000, 0xFF0000, 0xFF00, 0xFF)),
                              (124, 16, (0x8000, 0x7FC0, 0x30, 0xF)),
                              (108, 16, (0x7C00, 0x3E0, 0x1F, 0x8000)),
                              (40, 16, (0xE000, 0x1FF8, 0x7, 0))):
        pixels = bytes((i * 53 + 7) % 256 for i in range(3 * (4 if bits == 32 else 2) * 2))
        if bits == 16:
            pixels = pixels[:6] + b"\0\0" + pixels[6:] + b"\0\0"
        header = struct.pack("<IiiHHIIiiII", size, 3, 2, 1, bits, 3, 0, 0, 0, 0, 0)
        table = b""
        if size == 40:
            table = struct.pack("<III", *masks[:3])
        else:
            header += struct.pack("<IIII", *masks) + b"\0" * (size - 56)
        offset = 14 + size + len(table)
        yield b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + header + table \
            + pixels
    # Refused kinds: JPEG and PNG inside, OS/2 Huffman and RLE24, CMYK.
    for size, compression, bits in ((124, 4, 0), (108, 5, 0), (64, 3, 1), (64, 4, 24),
                                    (124, 11, 32), (40, 12, 8)):
        header = struct.pack("<IiiHHIIiiII", size, 4, 2, 1, bits, compression, 0, 0, 0, 0, 0)
        header += b"\0" * (size - 40)
        yield b"BM" + struct.pack("<IHHI", 14 + size + 32, 0, 0, 14 + size) + header + bytes(32)


folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
for n, data in enumerate(seeds()):
    for choice in (0, 0x11):
        with open(os.path.join(folder, "seed%03d_%d" % (n, choice)), "wb") as f:
            f.write(bytes([choice]) + data)
