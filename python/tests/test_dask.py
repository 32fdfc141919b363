"""convert_folder on a real LocalCluster of two worker processes."""

from __future__ import annotations

import numpy as np
import pytest
from PIL import Image

import bmptranslator
import bmptranslator.dask
from conftest import bmp_file

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, host="127.0.0.1") as cluster:
        with distributed.Client(cluster) as connected:
            yield connected


def picture(seed: int) -> np.ndarray:
    return np.random.default_rng(seed).integers(0, 256, (13, 17, 3), dtype=np.uint8)


def test_images_of_every_kind_to_bmp_and_back_to_png(tmp_path, client):
    src, bmp, png = tmp_path / "src", tmp_path / "bmp", tmp_path / "png"
    src.mkdir()
    Image.fromarray(picture(1)).save(src / "a.png")
    Image.fromarray(picture(2)).save(src / "b.tiff")
    Image.fromarray(picture(3)).save(src / "c.bmp")
    Image.fromarray(picture(4)).convert("P").save(src / "d.gif")
    (src / "e.txt").write_text("no image")
    (src / "f.bmp").write_bytes(bmp_file(3, 2, 24, bytes(4)))  # cut short
    failures = bmptranslator.dask.convert_folder(client, str(src), str(bmp), depth=24)
    assert sorted((path.rsplit("/", 1)[1], why) for path, why in failures) == [
        ("e.txt", "not an image file that Pillow opens"),
        ("f.bmp", "the file ends inside the pixel data")]
    for stem, seed in zip("abc", (1, 2, 3)):
        assert np.array_equal(bmptranslator.read(bmp / f"{stem}.bmp"), picture(seed))
    gif = np.asarray(Image.open(src / "d.gif").convert("RGB"))
    assert np.array_equal(bmptranslator.read(bmp / "d.bmp"), gif)
    assert sorted(p.name for p in bmp.iterdir()) == ["a.bmp", "b.bmp", "c.bmp", "d.bmp"]

    (bmp / "g.png").write_bytes((src / "a.png").read_bytes())  # no BMP file
    failures = bmptranslator.dask.convert_folder(client, str(bmp), str(png), to="png")
    assert [(path.rsplit("/", 1)[1], why) for path, why in failures] == [
        ("g.png", "not a BMP file")]
    for stem in "abcd":
        assert np.array_equal(np.asarray(Image.open(png / f"{stem}.png")),
                              bmptranslator.read(bmp / f"{stem}.bmp"))
    assert sorted(p.name for p in png.iterdir()) == ["a.png", "b.png", "c.png", "d.png"]


@pytest.mark.parametrize("names, dst, words", [
    (["x.png", "x.bmp"], "out", "would both write x.bmp"),
    (["x.bmp"], ".", "replaced by its own output"),
])
def test_clashing_outputs_are_refused_before_any_work(tmp_path, client, names, dst, words):
    src = tmp_path / "src"
    src.mkdir()
    for name in names:
        Image.fromarray(picture(5)).save(src / name)
    target = src if dst == "." else tmp_path / dst
    with pytest.raises(ValueError, match=words):
        bmptranslator.dask.convert_folder(client, str(src), str(target))
    assert not (tmp_path / "out").exists()
