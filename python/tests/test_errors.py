"""Errors and warnings as `korvan call` reports them: korvan.Error with identifier, arguments, message and
frames; korvan.Warning through Python's warnings machinery; faulty files and module files."""

import json
import subprocess
import sys
import warnings

import numpy as np
import pytest

import korvan
from conftest import EXAMPLES, bits, korvan_call, run_korvan, strengths_only
from valuefile import read_values


@pytest.fixture
def emitted(tmp_path):
    """The heating example's inputs as a value file document, and a way to call both sides on a changed one."""
    path = tmp_path / "inputs.json"
    system = strengths_only(EXAMPLES / "heating.json", tmp_path)
    status, _, err = run_korvan("run", system, "--emit-record", path)
    assert status == 0, err
    return json.loads(path.read_text()), path


def write(document, path):
    path.write_text(json.dumps(document))
    return path


def low_valve(document):
    """The valve's "low" triangle in a value file document of the three inputs."""
    return document[1]["outputMF"]["data"][0]["mf"]["data"][1]


def with_surplus_parameter(document):
    """The triangle given a fourth parameter, which the module ignores with a warning."""
    mf = low_valve(document)
    mf["params"]["size"], mf["params"]["data"] = [1, 4], [10, 30, 50, 70]
    mf["origParamLength"] = {"class": "int32", "size": [1, 1], "data": [4]}
    return document


def test_an_error_carries_what_korvan_call_reports(module, emitted, heap_balanced):
    document, path = emitted
    low_valve(document)["params"]["data"] = [30, 10, 50]
    write(document, path)
    expected = korvan_call(path)["error"]
    with pytest.raises(korvan.Error) as raised:
        module(*read_values(path.read_text()))
    error = raised.value
    assert error.identifier == expected["identifier"] == "sorvel:general:errTrimf_InvalidParamA"
    assert error.message == expected["message"]
    assert error.arguments == expected["arguments"]
    assert [frame._asdict() for frame in error.stack] == expected["stack"]
    assert len(error.stack) > 2 and error.stack[0].function == "validateTriMFParameterValues"
    assert str(error) == f"{expected['message']} ({expected['identifier']})"


def host_shape(document):
    """The valve's "low" function evaluated by the host's "plus" of the 1 x 101 sample points and its 3 parameters."""
    mf = low_valve(document)
    mf["type"]["size"], mf["type"]["data"] = [1, 4], list(b"plus")
    mf["origTypeLength"]["data"] = [4]
    return document


def transposed_points(document):
    document[2]["size"] = document[2]["size"][::-1]
    return document


@pytest.mark.parametrize("change, identifier, sizes", [
    (host_shape, "QUORX:runTime:IncompatibleSizes", [[1, 101], [1, 3]]),
    (transposed_points, "QUORX:runTime:SubAssignSizeMismatch", [[1, 101], [1, 2]]),
])
def test_size_arguments_are_lists_of_ints(module, emitted, heap_balanced, change, identifier, sizes):
    document, path = emitted
    write(change(document), path)
    expected = korvan_call(path)["error"]
    with pytest.raises(korvan.Error) as raised:
        module(*read_values(path.read_text()))
    error = raised.value
    assert (error.identifier, error.arguments) == (identifier, sizes) == (expected["identifier"], expected["arguments"])
    assert all(type(extent) is int for size in error.arguments for extent in size)
    assert "1x101" in error.message and error.message == expected["message"]
    assert korvan.Error(identifier, [tuple(size) for size in sizes]).message == error.message


@pytest.mark.parametrize("argument, refusal", [
    ([1.5, 2], TypeError), ([True, 2], TypeError), ([1, 2**31], ValueError), ({1, 2}, TypeError), (None, TypeError),
])
def test_arguments_with_no_host_form_are_refused(argument, refusal):
    with pytest.raises(refusal):
        korvan.Error("custom:area:Failed", [argument])


def test_typed_arguments_keep_their_types(module, heating):
    strengths, fis, points = heating.inputs([0, 0.35, 0.8, 0.2, 0])
    with pytest.raises(korvan.Error) as raised:
        module(strengths, fis)
    assert raised.value.arguments == [3, "applyMamdaniImplicationMethod"]
    assert type(raised.value.arguments[0]) is int
    with pytest.raises(korvan.Error) as raised:
        module(strengths, fis, points, nargout=2)
    assert raised.value.identifier == "QUORX:runTime:TooManyOutputArguments"


def test_warnings_are_python_warnings_with_identifier_and_arguments(module, emitted, heap_balanced):
    document, path = emitted
    write(with_surplus_parameter(document), path)
    reported = korvan_call(path)
    assert len(reported["warnings"]) == 1
    inputs = read_values(path.read_text())
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = module(*inputs)
    assert [w.category for w in caught] == [korvan.Warning]
    warning = caught[0].message
    assert warning.identifier == reported["warnings"][0]["identifier"] == "sorvel:general:warnFismf_RedundantParamValues"
    assert warning.arguments == reported["warnings"][0]["arguments"]
    assert str(warning) == reported["warnings"][0]["message"]
    assert caught[0].filename == __file__
    assert np.array_equal(bits(result), bits(read_values(json.dumps(reported["outputs"]))[0]))


def test_warnings_as_errors_stop_the_call(module, emitted, heap_balanced):
    document, path = emitted
    inputs = read_values(json.dumps(with_surplus_parameter(document)))
    with warnings.catch_warnings():
        warnings.simplefilter("error", korvan.Warning)
        with pytest.raises(korvan.Warning) as raised:
            module(*inputs)
    assert raised.value.identifier == "sorvel:general:warnFismf_RedundantParamValues"


def test_minus_w_error_from_the_command_line(emitted):
    document, path = emitted
    write(with_surplus_parameter(document), path)
    script = ("import json, sys, korvan, valuefile\n"
              "korvan.load()(*valuefile.read_values(open(sys.argv[1]).read()))\n")
    done = subprocess.run([sys.executable, "-W", "error", "-c", script, str(path)],
                          capture_output=True, text=True, cwd=__file__.rsplit("/", 1)[0], check=False)
    assert done.returncode == 1 and "korvan.Warning: Triangular membership function" in done.stderr, done.stderr


def test_faulty_systems_name_the_place():
    document = json.loads((EXAMPLES / "heating.json").read_text())
    document["outputs"][0]["mfs"][1]["params"] = [10, 30]
    with pytest.raises(korvan.SystemFileError, match=r"outputs\[0\]\.mfs\[1\]\.params: trimf needs 3 parameters, got 2"):
        korvan.System.from_dict(document)
    with pytest.raises(korvan.SystemFileError, match="a set has no place in a system"):
        korvan.System.from_dict({**document, "samples": {11}})
    with pytest.raises(korvan.SystemFileError, match="cannot read"):
        korvan.System.load(EXAMPLES / "missing.json")
    assert issubclass(korvan.SystemFileError, ValueError)


def test_names_are_unicode_text():
    document = json.loads((EXAMPLES / "heating.json").read_text())
    document["outputs"][0]["name"] = "valve\ud800"
    with pytest.raises(korvan.SystemFileError, match=r"^outputs\[0\]\.name: text must be valid UTF-8"):
        korvan.System.from_dict(document)
    document["outputs"][0]["name"] = "valve"
    document["outputs"][0]["\udfff"] = 1
    with pytest.raises(korvan.SystemFileError, match=r"^outputs\[0\]: text must be valid UTF-8"):
        korvan.System.from_dict(document)
    del document["outputs"][0]["\udfff"]
    # Characters that a plot replaces are still names.
    name = "valve\ufffe\x01"
    document["outputs"][0]["name"] = name
    for rule in document["rules"]:
        rule["then"] = {name if output == "valve" else output: term for output, term in rule["then"].items()}
    assert korvan.System.from_dict(document).outputs[0] == name


def test_module_files_that_cannot_be_loaded(tmp_path):
    with pytest.raises(korvan.LoadError, match="cannot open"):
        korvan.load(tmp_path / "missing.zef")
    assert issubclass(korvan.LoadError, OSError)

