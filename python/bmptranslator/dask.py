"""Converting a folder of images on a ``distributed`` cluster.

``convert_folder`` maps the files of one folder over the cluster's workers.
Every worker opens ``src`` and writes into ``dst`` itself, so on a cluster of
several machines both folders lie on a file system that every worker mounts
at the same path (NFS, say).
"""

from __future__ import annotations

import os
import tempfile
from typing import Any, List, Optional, Tuple

import bmptranslator

__all__ = ["convert_folder"]

_TARGETS = ("bmp", "png")


def _convert_one(path: str, dst: str, to: str, depth: Any) -> Optional[Tuple[str, str]]:
    """Converts one file; None, or (path, the sentence why not)."""
    # Imported on the worker: it decodes BMP input through the module.
    import numpy as np
    from PIL import Image, UnidentifiedImageError

    import bmptranslator.pillow  # noqa: F401

    stem = os.path.splitext(os.path.basename(path))[0]
    target = os.path.join(dst, f"{stem}.{to}")
    try:
        if to == "png":
            pixels = bmptranslator.read(path)
            _save_png(Image.fromarray(pixels), target)
            return None
        with Image.open(path) as image:
            image.load()
            if image.mode == "P":
                palette = np.frombuffer(bytes(image.getpalette("RGB") or b""),
                                        dtype=np.uint8).reshape(-1, 3)
                indices = np.asarray(image)
                if depth in (8, "8", "8rle"):
                    bmptranslator.write(target, indices, depth=depth, palette=palette[:256])
                    return None
            alpha = image.mode in ("RGBA", "LA", "PA") or "transparency" in image.info
            pixels = np.asarray(image.convert("RGBA" if alpha else "RGB"))
        bmptranslator.write(target, np.ascontiguousarray(pixels), depth=depth)
        return None
    except UnidentifiedImageError:
        return path, "not an image file that Pillow opens"
    except bmptranslator.BmpError as error:
        return path, error.reason
    except (OSError, ValueError) as error:
        return path, str(error)


def _save_png(image: Any, target: str) -> None:
    # Written beside the target and renamed, so a failure leaves no half file.
    folder = os.path.dirname(target) or "."
    handle, temporary = tempfile.mkstemp(prefix=".", suffix=".png", dir=folder)
    try:
        with os.fdopen(handle, "wb") as file:
            image.save(file, "PNG")
        os.replace(temporary, target)
    except BaseException:
        os.unlink(temporary)
        raise


def convert_folder(client: Any, src: str, dst: str, to: str = "bmp",
                   depth: Any = 24) -> List[Tuple[str, str]]:
    """Converts every file of the folder ``src`` into ``dst`` on a cluster.

    ``client`` is a ``distributed.Client``. With ``to="bmp"`` every image
    Pillow opens becomes ``dst/NAME.bmp`` at ``depth`` (8, "8rle", 16, 24 or
    32; indexed images keep their palette at 8 bits); with ``to="png"`` every
    BMP file becomes ``dst/NAME.png``, written by Pillow. Files are taken
    from ``src`` alone, not its subfolders, in name order. Two inputs that
    would write the same output are refused before any work (``ValueError``).
    Returns the failures, (path, sentence why) for each file not converted.
    """
    if to not in _TARGETS:
        raise ValueError(f"to must be 'bmp' or 'png', not {to!r}")
    if to == "bmp":
        bmptranslator._depth_of(depth)  # a wrong depth fails here, not on every worker
    paths = sorted(os.path.join(src, name) for name in os.listdir(src)
                   if os.path.isfile(os.path.join(src, name)))
    outputs: dict = {}
    for path in paths:
        name = os.path.splitext(os.path.basename(path))[0] + "." + to
        if name in outputs:
            raise ValueError(f"{outputs[name]} and {path} would both write {name}")
        outputs[name] = path
    inputs = {os.path.realpath(path) for path in paths}
    for name, path in outputs.items():
        if os.path.realpath(os.path.join(dst, name)) in inputs:
            raise ValueError(f"{path} would be replaced by its own output")
    os.makedirs(dst, exist_ok=True)
    futures = client.map(_convert_one, paths, dst=dst, to=to, depth=depth, pure=False)
    return [failure for failure in client.gather(futures) if failure is not None]
