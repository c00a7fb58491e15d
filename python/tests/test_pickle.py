"""What travels to another process: a System as its source text (read once per process when unpickled),
korvan.Error, OutOfMemoryError, InputError and Warning whole; and the case an error of many cases names."""

import json
import pickle

import numpy as np
import pytest

import korvan
from conftest import EXAMPLES, bits, example_systems, module_path


def load(path):
    return korvan.System.load(path, module=korvan.load(module_path()))


def file_values(system):
    return np.array([list(case["inputs"].values()) for case in system.infer()], dtype=np.float32)


def same_system(one, other):
    """The same record, sample points and rules, and the bits of the same evaluation of the file's values."""
    assert one.rules == other.rules and one.outputs == other.outputs
    assert json.dumps(one.record(), default=str) == json.dumps(other.record(), default=str)
    for name, points in one.sample_points.items():
        assert np.array_equal(bits(points), bits(other.sample_points[name]))
    if one.input_names:
        assert np.array_equal(bits(one.evaluate(file_values(one))), bits(other.evaluate(file_values(one))))


@pytest.mark.parametrize("path", example_systems(), ids=lambda path: path.stem)
def test_a_system_is_its_source_and_pickles_as_it(path):
    system = load(path)
    assert (system.source, system.format) == (path.read_text(), "json")
    same_system(system, korvan.System.from_text(system.source))
    same_system(system, pickle.loads(pickle.dumps(system)))
    from_dict = korvan.System.from_dict(json.loads(path.read_text()))
    assert json.loads(from_dict.source) == json.loads(path.read_text())
    same_system(system, pickle.loads(pickle.dumps(from_dict)))


def test_a_dict_keeps_its_numbers_in_its_source():
    document = json.loads((EXAMPLES / "heating.json").read_text())
    document["inputs"][0]["mfs"][1]["params"] = [13.000000000000002, 16, np.float32(19.1)]
    document["outputs"][1]["default"] = float("nan")
    system = korvan.System.from_dict(document)
    again = korvan.System.from_text(system.source)
    assert json.loads(system.source)["outputs"][1]["default"] == "NaN"
    same_system(system, again)
    values = np.array([[13.000000000000002, 0], [19.05, 0.1], [40, 2.5]])
    assert np.array_equal(bits(system.evaluate(values)), bits(again.evaluate(values)))


def test_an_unpickled_system_is_read_once_per_process():
    system = load(EXAMPLES / "tipping.json")
    pickled = pickle.dumps(system)
    first = pickle.loads(pickled)
    assert pickle.loads(pickled) is first and first is not system
    assert pickle.loads(pickle.dumps(load(EXAMPLES / "heating.json"))) is not first


def test_a_system_on_another_module_file_pickles_with_it(tmp_path):
    copy = tmp_path / "copy.zef"
    copy.write_bytes(open(module_path(), "rb").read())
    system = korvan.System.load(EXAMPLES / "tipping.json", module=korvan.load(copy))
    assert system.__reduce__()[1][2] == str(copy)
    assert load(EXAMPLES / "tipping.json").__reduce__()[1][2] is None
    same_system(system, pickle.loads(pickle.dumps(system)))


@pytest.mark.parametrize("suffix, format", [(".fll", "fll"), (".fcl", "fcl")])
def test_a_system_read_from_fll_or_fcl_keeps_its_text_and_format(tmp_path, suffix, format):
    path = tmp_path / ("tipping" + suffix)
    load(EXAMPLES / "tipping.json").save(path)
    system = load(path)
    assert (system.format, system.source) == (format, path.read_text())
    # The formats hold no cases: compare on a grid of the tipper's inputs instead of the file's values.
    grid = np.array([[s, f] for s in range(0, 11, 2) for f in range(0, 11, 5)], dtype=np.float32)
    for other in (pickle.loads(pickle.dumps(system)), korvan.System.from_text(path.read_text(), format)):
        assert other.format == format and other.rules == system.rules
        assert np.array_equal(bits(system.evaluate(grid)), bits(other.evaluate(grid)))


@pytest.mark.parametrize("text, format, message", [
    ("{", "json", "line 1"),
    ('{"outputs": []}', "json", "outputs"),
    ("{}", "yaml", r'"yaml" is not a system format \(json, fll or fcl\)'),
])
def test_from_text_refuses_what_it_cannot_read(text, format, message):
    with pytest.raises(korvan.SystemFileError, match=message):
        korvan.System.from_text(text, format)


def test_a_file_names_itself_in_its_faults(tmp_path):
    faulty = tmp_path / "faulty.json"
    faulty.write_text('{"samples": 11, "outputs": [{"name": "y", "range": [0, 1], "mfs": []}], "rules": [1]}')
    with pytest.raises(korvan.SystemFileError, match=f"^{faulty}: "):
        korvan.System.load(faulty)
    faulty.write_text("{")
    with pytest.raises(korvan.SystemFileError, match=f"^{faulty}: line 1"):
        korvan.System.load(faulty)


ERRORS = {
    "an error with frames and a case": korvan.Error("QUORX:runTime:IncompatibleSizes", [[1, 101], [1, 3]],
                                                    stack=[("f", "f.m", 3), ("g", "g.m", 9)], case=1041),
    "an error of its own": korvan.Error("my:own:Failure", ["text", 2, 2.5], message="it failed"),
    "out of memory": korvan.OutOfMemoryError("QUORX:runTime:OutOfMemory", case="row-7"),
}


@pytest.mark.parametrize("error", ERRORS.values(), ids=ERRORS.keys())
def test_errors_pickle_whole(error):
    again = pickle.loads(pickle.dumps(error))
    assert type(again) is type(error) and str(again) == str(error)
    for field in ("identifier", "arguments", "message", "stack", "case"):
        assert getattr(again, field) == getattr(error, field), field
    assert all(type(frame) is korvan.Frame for frame in again.stack)


def test_input_errors_and_warnings_pickle_whole(heating):
    with pytest.raises(korvan.InputError) as raised:
        heating.evaluate([[1e39, 0]])
    again = pickle.loads(pickle.dumps(raised.value))
    assert type(again) is korvan.InputError and str(again) == str(raised.value)
    warning = korvan.Warning("case 2: no rule fired", "korvan:inference:NoRuleFired", [2, "valve"])
    again = pickle.loads(pickle.dumps(warning))
    assert (str(again), again.identifier, again.arguments) == (str(warning), warning.identifier, warning.arguments)


@pytest.fixture
def picky(registered):
    """The heating example with an "and" that refuses a second grade of 1 (21 degrees, steady)."""
    def picky_and(a, b):
        if b[0, 0] == 1:
            raise ValueError("a grade of 1")
        return np.minimum(a, b)

    registered("pickyAnd", picky_and)
    document = json.loads((EXAMPLES / "heating.json").read_text()) | {"andMethod": "pickyAnd"}
    return korvan.System.from_dict(document)


# Where the refused case sits among the values given, and what error.case is then: its index from 0, or
# None for one case given without a case axis.
CASES = [
    (lambda s: s.evaluate([[14, -1], [14, -1], [21, 0], [21, 0]]), 2),
    (lambda s: s.evaluate({"temperature": [21, 14], "trend": [0, -1]}), 0),
    (lambda s: s.evaluate([21, 0]), None),
    (lambda s: s.evaluate({"temperature": 21, "trend": 0}, details=True), None),
    (lambda s: s.infer([[14, -1], [21, 0]]), 1),
]


@pytest.mark.parametrize("evaluation, case", CASES)
def test_an_error_of_many_cases_names_the_case(picky, evaluation, case, heap_balanced):
    with pytest.raises(korvan.Error) as raised:
        evaluation(picky)
    assert raised.value.case == case and raised.value.identifier == "QUORX:runTime:HostFunctionFailed"
    prefix = "" if case is None else f"case {case}: "
    assert str(raised.value) == f"{prefix}{raised.value.message} (QUORX:runTime:HostFunctionFailed)"


def test_an_error_of_many_implications_names_the_case(registered, heap_balanced):
    def picky_implication(column, strengths):
        if strengths[0, 0] == 0.5:
            raise ValueError("a strength of one half")
        return column * strengths

    registered("pickyImplication", picky_implication)
    document = json.loads((EXAMPLES / "heating.json").read_text()) | {"implication": "pickyImplication"}
    system = korvan.System.from_dict(document)
    with pytest.raises(korvan.Error) as raised:
        system.imply([[0, 0, 0, 0, 0], [1, 1, 1, 1, 1], [0.5, 0, 0, 0, 0]])
    assert raised.value.case == 2
    with pytest.raises(korvan.Error) as raised:
        system.imply([0.5, 0, 0, 0, 0])
    assert raised.value.case is None
