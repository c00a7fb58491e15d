"""Python values reach the host by the value file's rules: classes kept, shapes kept, column-major whatever
the memory order; values with no host form are refused before the call, wrong classes by the module."""

import numpy as np
import pytest

import korvan
from conftest import bits
from valuefile import same

STRENGTHS = [0, 0.35, 0.8, 0.2, 0]


@pytest.fixture
def inputs(heating):
    return heating.inputs(STRENGTHS)


@pytest.fixture
def expected(module, inputs):
    return module(*inputs)


def strided(values):
    """The same values in a non-contiguous view."""
    wide = np.zeros((len(values), 3), dtype=np.float32)
    wide[:, 1] = values
    return wide[:, 1]


def test_memory_order_does_not_change_the_result(module, inputs, expected, heap_balanced):
    strengths, fis, points = inputs
    bigger = np.zeros((points.shape[0] + 1, 2 * points.shape[1]), dtype=np.float32)
    bigger[1:, ::2] = points
    variants = {
        "C-order points": (strengths, fis, np.ascontiguousarray(points)),
        "sliced points": (strengths, fis, bigger[1:, ::2]),
        "transposed twice": (strengths, fis, np.ascontiguousarray(points.T).T),
        "strided strengths": (strided(strengths.ravel()), fis, points),
        "reversed twice": (strengths[::-1][::-1], fis, points[::-1, ::-1][::-1, ::-1]),
        "big-endian points": (strengths, fis, points.astype(">f4")),
        "C-order record matrices": (strengths, {k: np.ascontiguousarray(v) if isinstance(v, np.ndarray) else v
                                                for k, v in fis.items()}, points),
    }
    assert not np.ascontiguousarray(points).flags.f_contiguous
    assert not fis["consequent"].flags.c_contiguous
    for name, arguments in variants.items():
        assert np.array_equal(bits(module(*arguments)), bits(expected)), name


def test_a_transposed_matrix_is_a_different_value(module, inputs):
    strengths, fis, points = inputs
    with pytest.raises(korvan.Error) as raised:
        module(strengths, fis, np.ascontiguousarray(points.T))
    assert raised.value.identifier == "QUORX:runTime:SubAssignSizeMismatch"


@pytest.mark.parametrize("value, actual", [
    (np.array(STRENGTHS, dtype=np.float64), "double"),
    (np.array([0, 1, 2, 0, 0], dtype=np.int32), "int32"),
    (np.array([0, 1, 2, 0, 0], dtype=np.uint8), "uint8"),
    (np.array([False, True, True, False, False]), "logical"),
    (STRENGTHS, "double"),
    (0.5, "double"),
    (3, "double"),
    (True, "logical"),
    (np.float64(0.5), "double"),
    ("strengths", "char"),
    ({"a": 1}, "struct"),
    ([{"a": 1}, {"a": 2}], "struct"),
])
def test_each_class_reaches_the_modules_check_unconverted(module, inputs, value, actual, heap_balanced):
    _, fis, points = inputs
    with pytest.raises(korvan.Error) as raised:
        module(value, fis, points)
    assert raised.value.identifier == "QUORX:runTime:ClassMismatch"
    assert raised.value.arguments == ["antecedentOutputs", "single", actual]


@pytest.mark.parametrize("value, what", [
    (np.zeros(5, dtype=np.int64), "dtype int64"),
    (np.zeros(5, dtype=np.float16), "dtype float16"),
    (np.zeros(5, dtype=np.complex64), "dtype complex64"),
    (np.zeros(5, dtype=object), "dtype object"),
    (None, "NoneType"),
    ([1, "a"], "neither only numbers nor only dicts"),
    ({1: 2}, "key must be a str"),
])
def test_values_with_no_host_form_are_refused_naming_the_argument(module, inputs, value, what, heap_balanced):
    _, fis, points = inputs
    with pytest.raises(TypeError, match=f"argument 1: .*{what}"):
        module(value, fis, points)


@pytest.mark.parametrize("strengths, size", [
    (np.zeros((5, 1, 2), dtype=np.float32), "5x1x2"),
    (np.zeros((2, 3), dtype=np.float32), "2x3"),
])
def test_shapes_are_kept_for_the_modules_check(module, inputs, strengths, size):
    _, fis, points = inputs
    with pytest.raises(korvan.Error) as raised:
        module(strengths, fis, points)
    assert raised.value.identifier == "QUORX:runTime:SizeMismatch"
    assert raised.value.arguments[2] == size


def test_rows_columns_and_scalars_of_one_rule(module, inputs, expected):
    strengths, fis, points = inputs
    flat = np.asarray(STRENGTHS, dtype=np.float32)
    for shaped in (flat, flat.reshape(1, 5), flat.reshape(5, 1), flat.reshape(5, 1, 1)):
        assert np.array_equal(bits(module(shaped, fis, points)), bits(expected))


def test_a_missing_record_field_is_reported_by_the_module(module, inputs, heap_balanced):
    strengths, fis, points = inputs
    without = {key: value for key, value in fis.items() if key != "numRules"}
    with pytest.raises(korvan.Error) as raised:
        module(strengths, without, points)
    assert (raised.value.identifier, raised.value.arguments) == ("QUORX:runTime:FieldMismatch", ["fis", "numRules"])


def test_extra_record_fields_are_ignored(module, inputs, expected):
    strengths, fis, points = inputs
    assert np.array_equal(bits(module(strengths, {**fis, "note": "extra"}, points)), bits(expected))


def test_every_dict_of_a_list_has_the_first_ones_keys(module, inputs, heap_balanced):
    strengths, fis, points = inputs
    missing = [dict(fis["outputMF"][0]), {"mf": fis["outputMF"][1]["mf"]}]
    with pytest.raises(ValueError, match=r"argument 2\.outputMF\[1\]: missing key 'origNumMF'"):
        module(strengths, {**fis, "outputMF": missing}, points)
    extra = [dict(fis["outputMF"][0]), {**fis["outputMF"][1], "more": 1}]
    with pytest.raises(ValueError, match=r"argument 2\.outputMF\[1\]: key 'more'"):
        module(strengths, {**fis, "outputMF": extra}, points)
    reordered = [dict(fis["outputMF"][0]), dict(reversed(list(fis["outputMF"][1].items())))]
    module(strengths, {**fis, "outputMF": reordered}, points)


def test_results_have_the_host_values_shape(module, inputs):
    result = module(*inputs)
    assert result.dtype == np.float32 and result.shape == (101, 10) and result.flags.f_contiguous


def test_a_system_without_inputs_keeps_its_empty_struct_array(module):
    system = korvan.System.from_dict({
        "samples": 5,
        "outputs": [{"name": "power", "range": [0, 4], "mfs": [{"name": "low", "type": "trimf", "params": [0, 0, 4]}]}],
        "rules": [{"then": {"power": "low"}}],
    })
    record = system.record()
    assert record["inputMF"].shape == (1, 0) and record["inputMF"].dtype.names == ("mf", "origNumMF")
    assert record["inputRange"].shape == (0, 2)
    implied = system.imply([1])
    assert np.array_equal(bits(module(*system.inputs([1]))), bits(implied.sets["power"]))
    assert np.array_equal(bits(implied.sets["power"][:, 0]), bits(np.float32([1, 0.75, 0.5, 0.25, 0])))


def test_records_come_back_with_their_classes(heating):
    record = heating.record()
    assert record["type"].dtype == np.uint8 and bytes(record["type"].ravel()) == b"mamdani"
    assert record["numRules"].dtype == np.int32 and record["numRules"].shape == (1, 1)
    assert record["consequent"].dtype == np.float32 and record["consequent"].shape == (5, 2)
    assert isinstance(record["outputMF"], list) and len(record["outputMF"]) == 2
    assert same(heating.record(), record)


def test_host_values_converted_once_give_the_same_call(module, inputs, expected, heap_balanced):
    strengths, fis, points = inputs
    held = korvan.HostValue(fis), korvan.HostValue(points)
    assert (held[0].host_class, held[0].shape) == ("struct", [1, 1])
    assert repr(held[1]) == "<korvan.HostValue single 2 x 101>"
    for _ in range(3):
        assert np.array_equal(bits(module(strengths, *held)), bits(expected))
    assert same(held[0].to_python(), fis)
    with pytest.raises(TypeError, match="value: a NumPy array of dtype int64"):
        korvan.HostValue(np.zeros(3, dtype=np.int64))
