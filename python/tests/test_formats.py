"""Systems saved as JSON, FLL or FCL by the path's extension load back as the same system: the same implied
sets, bit for bit, for the example's cases; what a format cannot express, or a malformed file, raises
korvan.SystemFileError naming the construct or the line."""

import re

import numpy as np
import pytest

import korvan
from conftest import EXAMPLES, bits


@pytest.mark.parametrize("name", ["tipping", "controller"])
@pytest.mark.parametrize("extension", ["json", "fll", "fcl"])
def test_a_saved_system_loads_back_with_the_same_implied_sets(name, extension, tmp_path):
    system = korvan.System.load(EXAMPLES / f"{name}.json")
    saved = tmp_path / f"{name}.{extension}"
    system.save(saved)
    back = korvan.System.load(saved)
    assert back.rules == system.rules
    assert back.num_samples == system.num_samples
    for strengths in system.cases:
        ours, theirs = system.imply(strengths), back.imply(strengths)
        for output in system.outputs:
            assert np.array_equal(bits(ours.sets[output]), bits(theirs.sets[output]))
            assert np.array_equal(bits(ours.points[output]), bits(theirs.points[output]))


@pytest.mark.parametrize(
    "name, refusal",
    [
        ("service", 'the implication "times" has no counterpart in '),
        ("heating", 'rule 2 "chilly": the conclusion "fan is not off" limits the complement of a term, which '),
    ],
)
def test_what_fll_and_fcl_cannot_express_is_refused(name, refusal, tmp_path):
    system = korvan.System.load(EXAMPLES / f"{name}.json")
    for extension in ("fll", "fcl"):
        with pytest.raises(korvan.SystemFileError, match=re.escape(refusal + extension.upper())):
            system.save(tmp_path / f"{name}.{extension}")
        assert not (tmp_path / f"{name}.{extension}").exists()


def test_an_extension_of_no_format_is_refused(tmp_path):
    system = korvan.System.load(EXAMPLES / "heating.json")
    with pytest.raises(korvan.SystemFileError, match="the extension names no system format"):
        system.save(tmp_path / "heating.txt")


def test_a_malformed_fcl_file_names_its_line(tmp_path):
    path = tmp_path / "broken.fcl"
    path.write_text("FUNCTION_BLOCK b\nVAR_INPUT\n  x : REAL;\nEND_VAR\nFUZZIFY x\n  TERM a := Cosine 1 2;\n")
    with pytest.raises(korvan.SystemFileError, match=r'broken.fcl: line 6, column 13: the term class "Cosine"'):
        korvan.System.load(path)
