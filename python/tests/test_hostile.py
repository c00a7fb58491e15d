"""Hostile and unlucky values: cyclic and deeply nested ones, ints beyond every range, counts that are not
counts, and memory running out in every conversion and call. Each is an exception naming the place,
never a crash."""

import gc
import json
import os
import subprocess
import sys

import numpy as np
import pytest

import korvan
from conftest import EXAMPLES, bits

STRENGTHS = [0, 0.35, 0.8, 0.2, 0]


def cyclic_dict():
    value = {}
    value["a"] = value
    return value


def cyclic_list():
    value = [{}]
    value[0]["a"] = value
    return value


def nested(depth, leaf=1.0):
    value = leaf
    for _ in range(depth):
        value = {"a": value}
    return value


HOSTILE = [
    pytest.param(cyclic_dict, id="a dict holding itself"),
    pytest.param(cyclic_list, id="a list of a dict holding the list"),
    pytest.param(lambda: nested(100_000), id="100000 nested dicts"),
    pytest.param(lambda: nested(201), id="one level too many"),
]


@pytest.mark.parametrize("make", HOSTILE)
def test_nesting_is_refused_in_every_conversion_naming_the_place(module, heating, make, heap_balanced):
    value = make()
    with pytest.raises(ValueError, match=r"^nested too deeply at value[.[]") as raised:
        korvan.HostValue(value)
    assert len(str(raised.value)) < 2000  # 200 steps of the place, not the value
    with pytest.raises(ValueError, match=r"^nested too deeply at argument 2[.[]"):
        module(1.0, value)
    with pytest.raises(korvan.SystemFileError, match=r"^nested too deeply at (inputs|outputs)"):
        korvan.System.from_dict({"inputs": value, "outputs": [value]})
    with pytest.raises(korvan.InputError, match=r"^nested too deeply at strengths"):
        heating.imply(value)


def test_two_hundred_levels_are_converted_both_ways():
    value = nested(200)
    assert korvan.HostValue(value).to_python() == value


def test_a_host_value_nested_too_deeply_has_no_python_value(heap_balanced):
    """HostValues may be nested inside one another without limit; reading one back stops at the limit."""
    held = korvan.HostValue(1.0)
    for level in range(1000):
        held = korvan.HostValue({"a": held} if level % 2 else [{"b": held}, {"b": held}])
    with pytest.raises(ValueError, match=r"^nested too deeply at value(\[0\]\.b\.a|\.a\[0\]\.b)") as raised:
        held.to_python()
    assert str(raised.value).endswith(": more than 200 levels")


@pytest.mark.parametrize("value, place", [
    (10**400, "argument 1"),
    ([1.0, -(10**400)], r"argument 1\[1\]"),
    ({"x": [2**64, 10**309]}, r"argument 1\.x\[1\]"),
])
def test_an_int_beyond_a_double_names_the_argument(module, value, place):
    with pytest.raises(ValueError, match=f"^{place}: an int beyond the range of a double"):
        module(value)


def test_ints_beyond_int64_that_a_double_holds_are_doubles():
    assert korvan.HostValue(2**70).to_python().tolist() == [[2.0**70]]


@pytest.mark.parametrize("samples, shown", [
    (float("nan"), '"NaN"'),
    (float("-inf"), '"-Inf"'),
    (np.float64("nan"), '"NaN"'),
    (2**70, "1.1805916207174113e+21"),
    (10**400, None),
])
def test_a_count_in_a_system_that_is_not_a_count_names_the_key(samples, shown):
    document = json.loads((EXAMPLES / "heating.json").read_text())
    document["samples"] = samples
    with pytest.raises(korvan.SystemFileError) as raised:
        korvan.System.from_dict(document)
    if shown is None:
        assert str(raised.value).startswith("samples: an int beyond the range of a double")
    else:
        assert str(raised.value) == f"samples: expected a whole number from 1 to 1000000, got {shown}"


@pytest.mark.parametrize("count, refusal, message", [
    (float("nan"), TypeError, "nargout must be an int, not float"),
    (1.0, TypeError, "nargout must be an int, not float"),
    (True, TypeError, "nargout must be an int, not bool"),
    (-1, ValueError, "nargout must not be negative"),
    (-(10**30), ValueError, "nargout must not be negative"),
    (2**31, ValueError, "nargout must be at most 2147483647"),
    (10**30, ValueError, "nargout must be at most 2147483647"),
])
def test_output_counts_that_are_not_counts(module, heating, count, refusal, message):
    with pytest.raises(refusal, match=f"^{message}$"):
        module(*heating.inputs(STRENGTHS), nargout=count)


@pytest.mark.parametrize("arguments, message", [
    ([1, 2**31], "argument 2 of an error must fit an int32"),
    ([-(2**31) - 1], "argument 1 of an error must fit an int32"),
    (["x", 10**30], "argument 2 of an error must fit an int32"),
    ([[1, 2**40]], "argument 1 of an error must fit an int32"),
    ([1.5, None], "argument 2 of an error is an int, a float, a str or a list of ints"),
])
def test_error_arguments_beyond_int32_name_the_argument(arguments, message):
    with pytest.raises((ValueError, TypeError), match=f"^{message}"):
        korvan.Error("custom:area:Failed", arguments)


@pytest.fixture
def registered_times():
    korvan.register_function("pytimes", lambda a, b: a * b)
    yield
    korvan.unregister_function("pytimes")


def test_every_host_allocation_failure_is_a_memory_error(module, heating, registered_times):
    """The n-th host allocation fails, for every n until the work runs through: a MemoryError each time
    (korvan.OutOfMemoryError where the module raised it), the host heap back where it was, and then the
    results of a run with nothing failing."""
    document = json.loads((EXAMPLES / "heating.json").read_text())
    document["implication"] = "pytimes"

    def work():
        value = korvan.HostValue({"a": np.arange(50, dtype=np.float32), "b": [{"c": "text"}, {"c": "more"}]})
        system = korvan.System.from_dict(document, module=module)
        return (value.to_python(), system.imply(STRENGTHS).sets["valve"], module(*heating.inputs(STRENGTHS)))

    expected = work()
    failures = set()
    gc.collect()
    before = korvan.heap_stats()["live_blocks"]
    for n in range(1, 100_000):
        korvan._host.arm_allocation_failure(n)
        try:
            got = work()
            break
        except MemoryError as error:
            failures.add(type(error))
            assert str(error).startswith("Out of memory.")
        finally:
            korvan._host.disarm_allocation_failure()
        if korvan.heap_stats()["live_blocks"] != before:
            gc.collect()  # values held by garbage in cycles, if any
            assert korvan.heap_stats()["live_blocks"] == before, f"allocation {n}"
    assert failures == {MemoryError, korvan.OutOfMemoryError}
    assert got[0]["b"] == expected[0]["b"] and np.array_equal(got[0]["a"], expected[0]["a"])
    assert np.array_equal(bits(got[1]), bits(expected[1])) and np.array_equal(bits(got[2]), bits(expected[2]))


def test_memory_running_out_in_a_python_function_is_out_of_memory(heap_balanced):
    def exhausted(a, b):
        raise MemoryError()

    korvan.register_function("pyexhausted", exhausted)
    try:
        document = json.loads((EXAMPLES / "heating.json").read_text())
        document["implication"] = "pyexhausted"
        with pytest.raises(korvan.OutOfMemoryError) as raised:
            korvan.System.from_dict(document).imply(STRENGTHS)
    finally:
        korvan.unregister_function("pyexhausted")
    assert raised.value.identifier == "QUORX:runTime:OutOfMemory"
    assert isinstance(raised.value, MemoryError) and isinstance(raised.value.__cause__, MemoryError)


def test_messages_cut_the_users_long_texts_at_a_character(module, heap_balanced):
    key = "é" * 100_000
    with pytest.raises(ValueError) as raised:
        korvan.HostValue([{"a": 1}, {key: 1}])
    text = str(raised.value)
    assert text.startswith("value[1]: key 'éé") and text.endswith("...' is not a key of value[0]")
    assert len(text.encode()) < 500

    def failing(a, b):
        raise KeyError({"huge": list(range(100_000))})

    korvan.register_function("pyhuge", failing)
    try:
        document = json.loads((EXAMPLES / "heating.json").read_text())
        document["implication"] = "pyhuge"
        with pytest.raises(korvan.Error) as raised:
            korvan.System.from_dict(document, module=module).imply(STRENGTHS)
    finally:
        korvan.unregister_function("pyhuge")
    name, text = raised.value.arguments
    assert name == "pyhuge" and text.startswith("KeyError: {'huge': [0, 1, 2") and text.endswith("...")
    assert len(text) < 500


EXHAUSTED = """
import json, resource, sys
import korvan
document = json.load(open(sys.argv[1]))
# The module file is loaded before memory is capped: the loader itself aborts when it finds no memory for
# the module's thread storage.
korvan.System.from_dict(document)
document["strengths"] = [[0.1, 0.2, 0.3, 0.4, 0.5] for _ in range(300_000)]
size = next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith("VmSize"))
limit = size * 1024 + int(sys.argv[2]) * 2**20
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    print("built", len(korvan.System.from_dict(document).cases))
except MemoryError as error:
    print("MemoryError", error)
"""


def test_a_system_too_large_for_the_memory_left_is_a_memory_error():
    """Memory runs out while the document is converted, read or released: a MemoryError every time, never an
    abort (the JSON library's destructor allocates, so every document is emptied before it goes)."""
    outcomes = []
    for megabytes in (5, 20, 40, 60, 90):
        done = subprocess.run([sys.executable, "-c", EXHAUSTED, str(EXAMPLES / "heating.json"), str(megabytes)],
                              capture_output=True, text=True, check=False, env=os.environ)
        assert done.returncode == 0, (megabytes, done.stderr[-2000:])
        outcomes.append(done.stdout.strip())
    assert set(outcomes) <= {"MemoryError Out of memory.", "built 300000"}, outcomes
    assert "MemoryError Out of memory." in outcomes
