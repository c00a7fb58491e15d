"""Every example system through Python gives the bits `korvan call` gives on the same inputs."""

import json

import numpy as np
import pytest

import korvan
from conftest import EXAMPLES, bits, example_systems, korvan_call, run_korvan, strengths_only
from valuefile import read_value, read_values, same


def cases_of(path):
    system = korvan.System.load(path)
    return [(path, number) for number in range(1, len(system.cases) + 1)]


CASES = [case for path in example_systems() for case in cases_of(path)]


@pytest.fixture(params=CASES, ids=lambda case: f"{case[0].stem}-case{case[1]}")
def emitted(request, tmp_path):
    """One case of an example: its system file, case number, the inputs korvan run derived, and korvan call's
    result on them."""
    path, number = request.param
    record = tmp_path / "inputs.json"
    status, _, err = run_korvan("run", strengths_only(path, tmp_path), "--case", number, "--emit-record", record)
    assert status == 0, err
    document = korvan_call(record)
    assert "error" not in document, document
    return path, number, record.read_text(), document


def test_every_example_system_has_cases_to_compare():
    assert len(example_systems()) >= 3
    assert {path for path, _ in CASES} == set(example_systems())


def test_module_call_on_the_emitted_inputs_matches_korvan_call(module, emitted, heap_balanced):
    _, _, inputs, document = emitted
    result = module(*read_values(inputs))
    expected = read_value(document["outputs"][0])
    assert result.dtype == np.float32 and result.shape == expected.shape
    assert np.array_equal(bits(result), bits(expected))


def test_system_derives_the_inputs_korvan_run_emits(emitted):
    path, number, inputs, _ = emitted
    system = korvan.System.load(path)
    derived = system.inputs(system.cases[number - 1])
    for mine, theirs in zip(derived, read_values(inputs)):
        assert same(mine, theirs)


def test_imply_gives_korvan_calls_columns_by_output(emitted, heap_balanced):
    path, number, _, document = emitted
    system = korvan.System.load(path)
    implied = system.imply(system.cases[number - 1])
    expected = read_value(document["outputs"][0])
    rules = len(system.rules)
    assert list(implied.sets) == system.outputs
    for o, name in enumerate(system.outputs):
        assert implied.sets[name].shape == (system.num_samples, rules)
        assert np.array_equal(bits(implied.sets[name]), bits(expected[:, o * rules:(o + 1) * rules]))
        assert np.array_equal(bits(implied.points[name]), bits(system.inputs(system.cases[0])[2][o]))


def test_the_call_example_value_file_matches_korvan_call(module):
    path = EXAMPLES / "call" / "heating.json"
    expected = read_value(korvan_call(path)["outputs"][0])
    assert np.array_equal(bits(module(*read_values(path.read_text()))), bits(expected))


def test_record_round_trips_through_the_module(module, heating):
    """The record as a dict is the very value the module gets from the system."""
    strengths = heating.cases[0]
    first = module(strengths, heating.record(), heating.inputs(strengths)[2])
    implied = heating.imply(strengths)
    assert np.array_equal(bits(first), bits(np.hstack([implied.sets[name] for name in heating.outputs])))


def test_strengths_by_rule_name_as_in_a_system_file(heating):
    by_name = dict(zip(heating.rules, [0, 0.35, 0.8, 0.2, 0]))
    by_number = {"rule 2": 0.35, "3": 0.8, "4": 0.2, "1": 0, "5": 0}
    plain = heating.imply([0, 0.35, 0.8, 0.2, 0]).sets["valve"]
    for strengths in (by_name, by_number, np.array([0, 0.35, 0.8, 0.2, 0], dtype=np.float32)):
        assert np.array_equal(bits(heating.imply(strengths).sets["valve"]), bits(plain))
    with pytest.raises(korvan.InputError, match="strengths"):
        heating.imply([0.5, 0.5])


def test_from_dict_reads_what_the_file_holds(emitted):
    path, number, _, _ = emitted
    from_file = korvan.System.load(path)
    from_dict = korvan.System.from_dict(json.loads(path.read_text()))
    assert same(from_dict.record(), from_file.record())
    strengths = from_file.cases[number - 1]
    for name in from_file.outputs:
        assert np.array_equal(bits(from_dict.imply(strengths).sets[name]), bits(from_file.imply(strengths).sets[name]))
