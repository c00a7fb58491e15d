"""System.evaluate and the many-case System.imply: the bits of `korvan run --format json` and of System.infer
for every layout of the inputs, the details a case keeps against the stage functions korvan.membership,
korvan.aggregate and korvan.defuzzify, and each mistake in the values as korvan.InputError."""

import json
import warnings

import numpy as np
import pytest

import korvan
from conftest import EXAMPLES, bits, example_systems, module_path, run_korvan


def load(path):
    return korvan.System.load(path, module=korvan.load(module_path()))


def korvan_run_outputs(path, *options):
    """The crisp outputs of `korvan run --format json`, cases x outputs, as float32."""
    status, out, err = run_korvan("run", path, "--format", "json", *options)
    assert status == 0, err
    cases = json.loads(out)["cases"]
    return np.array([[float(v) for v in case["outputs"].values()] for case in cases], dtype=np.float32)


def file_values(path):
    """The crisp inputs of a system file, cases x inputs, as its own reader reads them (through infer)."""
    return np.array([list(case["inputs"].values()) for case in load(path).infer()], dtype=np.float32)


@pytest.mark.parametrize("path", example_systems(), ids=lambda path: path.stem)
def test_every_example_gives_the_outputs_of_korvan_run(path, heap_balanced):
    system = load(path)
    values = file_values(path)
    assert np.array_equal(bits(system.evaluate(values)), bits(korvan_run_outputs(path)))


def heating_grid(per_input):
    """Cases over each of the heating example's input ranges and past both ends, row after row."""
    document = json.loads((EXAMPLES / "heating.json").read_text())
    axes = [np.linspace(low - 2, high + 2, per_input, dtype=np.float32) for low, high in
            (variable["range"] for variable in document["inputs"])]
    return np.stack([axis.ravel() for axis in np.meshgrid(*axes)], axis=1)


def test_thousands_of_cases_give_the_outputs_of_korvan_run(tmp_path, heating, heap_balanced):
    values = heating_grid(60)
    assert len(values) > 3000
    cases = tmp_path / "cases.csv"
    cases.write_text("temperature,trend\n" + "".join(f"{t!r},{d!r}\n" for t, d in values.tolist()))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", korvan.Warning)
        outputs = heating.evaluate(values)
    assert outputs.dtype == np.float32 and outputs.shape == (len(values), 2)
    assert np.array_equal(bits(outputs), bits(korvan_run_outputs(EXAMPLES / "heating.json", "--inputs", cases)))


# The same three cases in every layout evaluate() takes, and one case without a case axis.
CASES = np.array([[14, -1], [21.5, 0.25], [40, np.nan]], dtype=np.float32)
LAYOUTS = {
    "float32 rows": lambda: CASES,
    "float64 rows": lambda: CASES.astype(np.float64),
    "Fortran order": lambda: np.asfortranarray(CASES),
    "a strided view": lambda: np.repeat(CASES, 2, axis=0)[::2],
    "lists": lambda: CASES.tolist(),
    "columns": lambda: {"trend": CASES[:, 1], "temperature": CASES[:, 0].tolist()},
    "dicts": lambda: [{"trend": float(d), "temperature": float(t)} for t, d in CASES.tolist()],
}
ONE_CASE = {
    "1-D array": lambda: CASES[1],
    "list": lambda: CASES[1].tolist(),
    "dict of numbers": lambda: {"temperature": 21.5, "trend": np.float32(0.25)},
}


@pytest.fixture(scope="module")
def expected_outputs():
    system = korvan.System.load(EXAMPLES / "heating.json", module=korvan.load(module_path()))
    cases = system.infer([{"temperature": float(t), "trend": float(d)} for t, d in CASES.tolist()])
    return np.array([list(case["outputs"].values()) for case in cases], dtype=np.float32)


@pytest.mark.parametrize("layout", LAYOUTS.values(), ids=LAYOUTS.keys())
def test_every_layout_of_cases_gives_the_outputs_of_infer(layout, heating, expected_outputs, heap_balanced):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", korvan.Warning)
        outputs = heating.evaluate(layout())
    assert outputs.shape == (3, 2)
    assert np.array_equal(bits(outputs), bits(expected_outputs))


@pytest.mark.parametrize("layout", ONE_CASE.values(), ids=ONE_CASE.keys())
def test_one_case_gives_one_output_each(layout, heating, expected_outputs, heap_balanced):
    outputs = heating.evaluate(layout())
    assert outputs.shape == (2,)
    assert np.array_equal(bits(outputs), bits(expected_outputs[1]))


def test_warnings_are_issued_once_per_kind_with_their_count(heating):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        heating.evaluate([[50, 0], [60, 0], [20, 0]])
    issued = [(w.message.identifier, str(w.message)) for w in caught]
    # Cases 1 and 2 are too hot for any valve rule; case 3 warns of nothing.
    assert [identifier for identifier, _ in issued] == ["korvan:inference:InputOutOfRange",
                                                        "korvan:inference:NoRuleFired"]
    assert issued[0][1].startswith("case 1: input \"temperature\" = 50 is outside its range")
    assert all(text.endswith("(2 such warnings in all)") for _, text in issued)


# Every aggregation with every defuzzification: the details of each case, put together again with the
# stage functions, give the case's outputs.
METHODS = [(a, d) for a in ("max", "sum", "probor") for d in ("centroid", "bisector", "mom", "som", "lom")]


@pytest.mark.parametrize("aggregation, defuzzification", METHODS)
def test_details_put_together_again_give_the_outputs(aggregation, defuzzification, heap_balanced):
    document = json.loads((EXAMPLES / "heating.json").read_text())
    document.update(aggregation=aggregation, defuzzification=defuzzification)
    system = korvan.System.from_dict(document, module=korvan.load(module_path()))
    values = np.array([[14, -1], [18, 0.5], [23, 1.5], [29, -0.5], [np.nan, 0]], dtype=np.float32)
    details = system.evaluate(values, details=True)
    assert isinstance(details, korvan.Details)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", korvan.Warning)
        assert np.array_equal(bits(details.outputs), bits(system.evaluate(values)))
    inferred = system.infer(values.tolist())
    assert np.array_equal(bits(details.strengths), bits(np.array([case["strengths"] for case in inferred])))
    for c, strengths in enumerate(details.strengths):
        implied = system.imply(strengths)
        for o, name in enumerate(system.outputs):
            assert np.array_equal(bits(details.implied[name][c]), bits(implied.sets[name]))
            if c == len(values) - 1:  # the NaN input: NaN outputs, not aggregated
                assert np.isnan(details.aggregated[name][c]).all() and np.isnan(details.outputs[c, o])
                continue
            aggregated = korvan.aggregate(aggregation, implied.sets[name])
            assert np.array_equal(bits(details.aggregated[name][c]), bits(aggregated))
            if aggregated.any():
                crisp = korvan.defuzzify(defuzzification, details.points[name], aggregated)
                assert bits(np.float32(crisp)) == bits(details.outputs[c, o])
    assert [[w.identifier for w in case] for case in details.warnings][-1] == ["korvan:inference:InputNaN"]


def test_details_of_one_case_have_no_case_axis(heating):
    details = heating.evaluate({"temperature": 14, "trend": -1}, details=True)
    samples, rules = heating.num_samples, len(heating.rules)
    assert details.outputs.shape == (2,)
    assert details.strengths.shape == (rules,)
    assert details.implied["fan"].shape == (samples, rules)
    assert details.aggregated["fan"].shape == (samples,)
    assert details.warnings == []


def test_imply_takes_cases_of_strengths_and_the_array_of_inputs(heating, heap_balanced):
    cases = np.array([[0, 0.35, 0.8, 0.2, 0], [1, 0, 0.5, 0, 0.25], [0.1, 0.2, 0.3, 0.4, 0.5]], dtype=np.float32)
    many = heating.imply(cases)
    for c, strengths in enumerate(cases):
        one = heating.imply(strengths.tolist())
        for name in heating.outputs:
            assert many.sets[name].shape == (3, heating.num_samples, 5)
            assert np.array_equal(bits(many.sets[name][c]), bits(one.sets[name]))
    column, _, _ = heating.inputs(cases[0].tolist())
    assert column.shape == (5, 1)
    assert np.array_equal(bits(heating.imply(column).sets["valve"]), bits(many.sets["valve"][0]))
    as_dicts = heating.imply([dict(zip(heating.rules, row)) for row in cases.tolist()])
    assert np.array_equal(bits(as_dicts.sets["fan"]), bits(many.sets["fan"]))


# Every built-in shape: korvan.membership gives what the module's cache holds, the column of a rule of
# strength 1 under "prod".
SHAPES = [
    ("trimf", [2, 5, 8]), ("trapmf", [1, 3, 6, 9]), ("gaussmf", [1.5, 5]), ("gbellmf", [2, 3, 5]),
    ("sigmf", [2, 5]), ("smf", [2, 8]), ("zmf", [2, 8]), ("linsmf", [2, 8]), ("linzmf", [2, 8]),
    ("gauss2mf", [1, 4, 2, 6]), ("dsigmf", [5, 2, 5, 7]), ("psigmf", [2, 3, -5, 8]), ("pimf", [1, 4, 6, 9]),
]


@pytest.mark.parametrize("shape, params", SHAPES, ids=[shape for shape, _ in SHAPES])
def test_membership_gives_the_bits_of_the_modules_cache(shape, params, heap_balanced):
    system = korvan.System.from_dict({
        "implication": "prod", "samples": 97,
        "outputs": [{"name": "y", "range": [-1, 11], "mfs": [{"name": "f", "type": shape, "params": params}]}],
        "rules": [{"then": {"y": "f"}}],
    }, module=korvan.load(module_path()))
    x = system.sample_points["y"]
    cached = system.imply([1]).sets["y"][:, 0]
    assert np.array_equal(bits(korvan.membership(shape, x, params)), bits(cached))
    grid = korvan.membership(shape, x[:96].reshape(8, 12), np.array(params, dtype=np.float64))
    assert grid.shape == (8, 12) and np.array_equal(bits(grid.ravel()), bits(cached[:96]))


def test_stage_functions_call_host_functions_by_name(registered, heap_balanced):
    registered("pyRamp", lambda x, params: np.clip(x * params[0, 0], np.float32(0), np.float32(1)))
    registered("pyLast", lambda sets: sets[:, -1])
    registered("pyFirst", lambda x, m: float(x[0, 0]))
    x = np.linspace(0, 4, 9, dtype=np.float32)
    assert np.array_equal(bits(korvan.membership("pyRamp", x, [0.5])), bits(np.clip(x * np.float32(0.5), 0, 1)))
    sets = np.array([[0.25, 0.5], [0.75, 1]], dtype=np.float32)
    assert np.array_equal(bits(korvan.aggregate("pyLast", sets)), bits(sets[:, 1]))
    assert korvan.defuzzify("pyFirst", x, np.ones(9, np.float32)) == 0
    assert np.isnan(korvan.defuzzify("centroid", x, np.zeros(9, np.float32)))


def test_a_host_function_of_the_wrong_size_is_named(registered, heap_balanced):
    registered("pyShort", lambda x, params: x[:, :2])
    with pytest.raises(korvan.Error, match="the host function 'pyShort' returned a single 1 x 2"):
        korvan.membership("pyShort", np.linspace(0, 1, 5), [1])


# Mistakes in the values: each a korvan.InputError (a ValueError, not a SystemFileError) naming the place.
MISTAKES = [
    (lambda s: s.evaluate([[1, 2, 3]]), "values: the system has 2 inputs, got 3 columns"),
    (lambda s: s.evaluate([20.0]), "values: the system has 2 inputs, got 1 numbers"),
    (lambda s: s.evaluate(np.zeros((2, 2, 2))), "values: expected one case .* got 3 dimensions"),
    (lambda s: s.evaluate(np.array([["a", "b"]])), "values: expected numbers, got an array of <U1"),
    (lambda s: s.evaluate([[20, 1e39]]), r"values\[0\]\[1\]: 1e\+39 is beyond the range of a single"),
    (lambda s: s.evaluate([[1e-50, 0]]), r"values\[0\]\[0\]: 1e-50 is too small for a single"),
    (lambda s: s.evaluate({"temperature": [1], "speed": [2]}), "values: 'speed' is not an input"),
    (lambda s: s.evaluate({"temperature": [1, 2]}), 'values: no value for input "trend"'),
    (lambda s: s.evaluate({"temperature": [1, 2], "trend": [0]}), "values.trend: 1 cases, but values.temperature has 2"),
    (lambda s: s.evaluate({"temperature": 1, "trend": [0]}), "give every input a number .* or every input a column"),
    (lambda s: s.evaluate([{"temperature": 1}]), r"values\[0\]"),
    (lambda s: s.imply(np.zeros((3, 4))), "strengths: the system has 5 rules, got 4 columns"),
    (lambda s: s.imply([0.5]), "strengths"),
    (lambda s: s.infer([[20]]), r"values\[0\]"),
    (lambda s: korvan.membership("trimf", [1, 2], [[1, 2, 3]]), "params: expected a number or a 1-D array"),
    (lambda s: korvan.aggregate("max", np.zeros((2, 2, 2))), "sets: expected samples x rules"),
    (lambda s: korvan.defuzzify("centroid", [1, 2], [1]), "x and m: expected two 1-D arrays of the same length"),
]


@pytest.mark.parametrize("mistake, message", MISTAKES, ids=[message for _, message in MISTAKES])
def test_a_mistake_in_the_values_is_an_input_error(mistake, message, heating, heap_balanced):
    with pytest.raises(korvan.InputError, match=message) as raised:
        mistake(heating)
    assert isinstance(raised.value, ValueError) and not isinstance(raised.value, korvan.SystemFileError)


def test_the_module_and_files_keep_their_own_errors(heating, tmp_path):
    with pytest.raises(korvan.Error) as raised:
        korvan.membership("trimf", [1, 2], [1, 2])
    assert raised.value.identifier == "sorvel:general:errTrimf_InvalidParamLength"
    with pytest.raises(korvan.SystemFileError, match="cannot read"):
        korvan.System.load(tmp_path / "missing.json")
