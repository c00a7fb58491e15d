"""The examples of docs/python.md marked as tested run as they stand, in order, in one namespace, from a folder
that has the repository's examples; with matplotlib installed they draw their pictures."""

import importlib.util
import re

import pytest

from conftest import EXAMPLES

DOC = EXAMPLES.parent / "docs" / "python.md"
TESTED = re.compile(r"^<!-- tested -->\n```python\n(.*?)^```$", re.MULTILINE | re.DOTALL)


def marked_blocks():
    return TESTED.findall(DOC.read_text())


def test_the_doc_marks_its_examples():
    blocks = marked_blocks()
    assert len(blocks) >= 6
    assert DOC.read_text().count("<!-- tested -->") == len(blocks)


def test_the_tested_examples_run(tmp_path, monkeypatch, heap_balanced):
    (tmp_path / "examples").symlink_to(EXAMPLES)
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("MPLBACKEND", "Agg")
    namespace = {}
    for number, block in enumerate(marked_blocks(), 1):
        exec(compile(block, f"{DOC.name}, tested block {number}", "exec"), namespace)
    assert namespace["surface"].shape == (41, 41)
    assert namespace["message"] == "values: the system has 2 inputs, got 3 columns"
    pictures = ["tipping.png", "heating.png", "tipping-surface.png"]
    if importlib.util.find_spec("matplotlib") is None:
        pytest.skip("matplotlib is not installed: the examples ran without drawing")
    for picture in pictures:
        assert (tmp_path / picture).stat().st_size > 1000, picture
