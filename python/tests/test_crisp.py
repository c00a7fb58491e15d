"""System.infer: crisp inputs to crisp outputs with the bits of `korvan run --format json`, and Python
host functions as the and, or, aggregation and defuzzification methods, their results checked."""

import json
import math

import numpy as np
import pytest

import korvan
from conftest import EXAMPLES, example_systems, module_path, run_korvan


def single_bits(value):
    """The bits of a number as a single; `korvan run` writes NaN and the infinities as strings."""
    return int(np.float32(float(value)).view(np.uint32))


def case_bits(case):
    """A case of either source in comparable terms: names with bits, the warnings' identifiers,
    arguments and messages."""
    return {
        "inputs": {name: single_bits(value) for name, value in case["inputs"].items()},
        "outputs": {name: single_bits(value) for name, value in case["outputs"].items()},
        "strengths": [single_bits(value) for value in case["strengths"]],
        "warnings": [
            (w["identifier"], w["arguments"], w["message"])
            if isinstance(w, dict)
            else (w.identifier, w.arguments, w.message)
            for w in case["warnings"]
        ],
    }


def korvan_run_cases(path, *options):
    status, out, err = run_korvan("run", path, "--format", "json", *options)
    assert status == 0, err
    return [case_bits(case) for case in json.loads(out)["cases"]]


@pytest.mark.parametrize("path", example_systems(), ids=lambda path: path.stem)
def test_the_file_values_give_the_numbers_of_korvan_run(path, heap_balanced):
    system = korvan.System.load(path, module=korvan.load(module_path()))
    assert [case_bits(case) for case in system.infer()] == korvan_run_cases(path)


# Inputs given to infer() and the same inputs as `korvan run --inputs` takes them: in range, out of range
# (a warning), NaN (NaN outputs and a warning), by name and in input order.
INPUTS = [
    ({"temperature": 18.5, "trend": 0.25}, "temperature=18.5,trend=0.25"),
    ([[40, -3]], "40,-3"),
    ([{"trend": 0, "temperature": float("nan")}, [22, 1]], None),
]


@pytest.mark.parametrize("given, option", INPUTS)
def test_given_inputs_give_the_numbers_of_korvan_run(given, option, tmp_path, heating, heap_balanced):
    if option is None:
        option = tmp_path / "cases.json"
        option.write_text(json.dumps(given).replace("NaN", '"NaN"'))
    expected = korvan_run_cases(EXAMPLES / "heating.json", "--inputs", option)
    assert [case_bits(case) for case in heating.infer(given)] == expected
    assert [case_bits(case) for case in heating.infer(str(option))] == expected


def test_a_system_without_values_needs_inputs(heating):
    document = json.loads((EXAMPLES / "heating.json").read_text())
    del document["values"]
    with pytest.raises(ValueError, match="no \"values\""):
        korvan.System.from_dict(document).infer()
    with pytest.raises(korvan.InputError, match=r"values\[0\]"):
        heating.infer([{"temperature": 20}])


def heating_with(**methods):
    """The heating example with its first rule's connection "or" (so that orMethod is used) and the methods
    given, over a grid of cases that fires every rule."""
    document = json.loads((EXAMPLES / "heating.json").read_text())
    document["rules"][0]["connection"] = "or"
    document.update(methods)
    document["values"] = [[t, d] for t in range(10, 33, 2) for d in (-2, -1.5, -0.5, 0, 0.25, 1, 2)]
    return korvan.System.from_dict(document, module=korvan.load(module_path()))


def py_min(a, b):
    """The built-in min: a NaN operand wins, the first one wins a tie."""
    return a if np.isnan(a).all() else b if np.isnan(b).all() else (b if (b < a).all() else a)


def py_max(a, b):
    return a if np.isnan(a).all() else b if np.isnan(b).all() else (b if (b > a).all() else a)


def py_sum(sets):
    """Plain sum over the rules' columns, left to right, in single."""
    total = sets[:, 0].copy()
    for r in range(1, sets.shape[1]):
        total = total + sets[:, r]
    return total


def py_centroid(x, m):
    """The built-in centroid: both sums in double, s in order, a double result (rounded to single by the host)."""
    moment = total = 0.0
    for xs, ms in zip(x[0], m[0]):
        moment += float(xs) * float(ms)
        total += float(ms)
    return moment / total


def test_python_methods_give_the_bits_of_the_built_in_ones(registered, heap_balanced):
    calls = {}

    def recorded(role, function):
        def record(*arguments):
            calls.setdefault(role, set()).add(tuple((a.dtype.name, a.shape) for a in arguments))
            return function(*arguments)

        return record

    for name, function in [("pyAnd", py_min), ("pyOr", py_max), ("pySum", py_sum), ("pyCentroid", py_centroid)]:
        registered(name, recorded(name, function))
    built_in = heating_with(andMethod="min", orMethod="max", aggregation="sum", defuzzification="centroid")
    hosted = heating_with(andMethod="pyAnd", orMethod="pyOr", aggregation="pySum", defuzzification="pyCentroid")
    cases = built_in.infer()
    expected = [case_bits(case) for case in cases]
    assert sum(not math.isnan(case["outputs"]["valve"]) for case in cases) > len(cases) * 3 // 4
    assert [case_bits(case) for case in hosted.infer()] == expected
    samples, rules = hosted.num_samples, len(hosted.rules)
    assert calls == {
        "pyAnd": {(("float32", (1, 1)), ("float32", (1, 1)))},
        "pyOr": {(("float32", (1, 1)), ("float32", (1, 1)))},
        "pySum": {(("float32", (samples, rules)),)},
        "pyCentroid": {(("float32", (1, samples)), ("float32", (1, samples)))},
    }


# A wrong result of each method: the wrong size, a class that is not single or double.
WRONG_RESULTS = [
    ("andMethod", lambda a, b: np.zeros((1, 2), np.float32)),
    ("orMethod", lambda a, b: "max"),
    ("aggregation", lambda sets: sets[1:, 0]),
    ("aggregation", lambda sets: sets),
    ("defuzzification", lambda x, m: np.int32(3)),
    ("defuzzification", lambda x, m: m > 0),
]


@pytest.mark.parametrize("role, function", WRONG_RESULTS, ids=lambda item: item if isinstance(item, str) else "")
def test_a_wrong_result_is_the_identified_host_result_error(role, function, registered, heap_balanced):
    registered("pyMethod", function)
    system = heating_with(**{role: "pyMethod"})
    with pytest.raises(korvan.Error) as raised:
        system.infer()
    assert raised.value.identifier == "korvan:inference:HostResult"
    assert raised.value.arguments == [role, "pyMethod"]
    assert role in raised.value.message and "pyMethod" in raised.value.message


def test_an_exception_in_a_method_ends_the_evaluation_with_its_cause(registered, heap_balanced):
    def failing(x, m):
        raise ZeroDivisionError("no mass")

    registered("pyFailing", failing)
    with pytest.raises(korvan.Error) as raised:
        heating_with(defuzzification="pyFailing").infer()
    assert raised.value.identifier == "QUORX:runTime:HostFunctionFailed"
    assert isinstance(raised.value.__cause__, ZeroDivisionError)
