"""Shared fixtures: the built module and korvan program, the example systems, the host heap's balance."""

import gc
import json
import os
import pathlib
import subprocess

import numpy as np
import pytest

import korvan

HERE = pathlib.Path(__file__).resolve().parent
EXAMPLES = pathlib.Path(os.environ.get("KORVAN_EXAMPLES_DIR", HERE.parents[1] / "examples"))


def module_path():
    return os.environ.get("KORVAN_MODULE_PATH", korvan.default_module_path())


def korvan_program():
    return os.environ.get("KORVAN_EXECUTABLE", str(pathlib.Path(module_path()).with_name("korvan")))


def example_systems():
    return sorted(EXAMPLES.glob("*.json"))


def strengths_only(path, folder):
    """A copy of a system file without its crisp "values", so that `korvan run` runs its firing strengths."""
    document = json.loads(path.read_text())
    document.pop("values", None)
    copy = folder / path.name
    copy.write_text(json.dumps(document))
    return copy


def run_korvan(*arguments):
    """Runs the korvan program; returns (exit status, standard output, standard error)."""
    done = subprocess.run([korvan_program(), *map(str, arguments)], capture_output=True, text=True, check=False)
    return done.returncode, done.stdout, done.stderr


def korvan_call(inputs_path):
    """`korvan call --json` on a value file: its JSON document."""
    status, out, err = run_korvan("call", module_path(), inputs_path, "--json")
    assert status in (0, 1), err
    return json.loads(out)


def bits(array):
    """Element bit patterns, so that NaN equals NaN and -0 differs from +0."""
    array = np.asarray(array)
    assert array.dtype == np.float32, array.dtype
    return array.view(np.uint32)


@pytest.fixture(scope="session")
def module():
    return korvan.load(module_path())


@pytest.fixture
def heap_balanced():
    """Fails the test when it leaves more live blocks on the host heap than it found (values held by garbage
    that Python has not collected yet are collected first)."""
    gc.collect()
    before = korvan.heap_stats()["live_blocks"]
    yield
    gc.collect()
    assert korvan.heap_stats()["live_blocks"] == before


@pytest.fixture
def heating():
    return korvan.System.load(EXAMPLES / "heating.json", module=korvan.load(module_path()))


@pytest.fixture
def registered():
    """Registers Python functions for one test and removes them afterwards."""
    names = set()

    def register(name, function):
        korvan.register_function(name, function)
        names.add(name)

    yield register
    for name in names:
        korvan.unregister_function(name)
