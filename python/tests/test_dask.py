"""korvan.dask on a local cluster of two worker processes: the bits of System.evaluate and System.imply
whatever the partitioning, errors with the case's place in the whole batch, Python host functions on the
workers."""

import json
import re

import dask
import dask.array as da
import dask.dataframe as dd
import distributed
import numpy as np
import pandas as pd
import pytest

import korvan
import korvan.dask
from conftest import EXAMPLES, bits, module_path

pytestmark = pytest.mark.filterwarnings("ignore::korvan.Warning")


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                  dashboard_address=None) as local:
        yield local


@pytest.fixture(scope="module")
def client(cluster):
    with distributed.Client(cluster) as connected:
        yield connected


def load(name):
    return korvan.System.load(EXAMPLES / name, module=korvan.load(module_path()))


def heating_cases(count):
    """Cases over the heating example's inputs and past both ends, float64, a NaN among them."""
    values = np.random.default_rng(7).uniform([0, -3], [35, 3], (count, 2))
    values[count // 3, 1] = np.nan
    return values


# Chunks along the cases (uneven, a single row, one for all) and along the inputs (joined into one).
ARRAY_CHUNKS = {
    "uneven": ((1, 299, 450, 250), (2,)),
    "single rows then the rest": ((1, 1, 1, 997), (2,)),
    "one chunk": ((1000,), (2,)),
    "inputs split": ((400, 600), (1, 1)),
}


@pytest.mark.parametrize("chunks", ARRAY_CHUNKS.values(), ids=ARRAY_CHUNKS.keys())
def test_an_array_gives_the_bits_of_evaluate(client, chunks):
    heating = load("heating.json")
    values = heating_cases(1000)
    lazy = korvan.dask.evaluate(heating, da.from_array(values, chunks=chunks))
    assert lazy.dtype == np.float32 and lazy.chunks == (chunks[0], (2,))
    assert np.array_equal(bits(lazy.compute()), bits(heating.evaluate(values)))


def test_every_row_in_a_chunk_of_its_own(client):
    controller = load("controller.json")
    values = np.random.default_rng(3).uniform(-2, 12, (12, len(controller.input_names))).astype(np.float32)
    outputs = korvan.dask.evaluate(controller, da.from_array(values, chunks=1)).compute()
    assert np.array_equal(bits(outputs), bits(controller.evaluate(values)))


@pytest.mark.parametrize("npartitions", [1, 3, 7])
def test_a_dataframe_gives_the_bits_of_evaluate_by_column_name(client, npartitions):
    heating = load("heating.json")
    values = heating_cases(500)
    index = pd.Index([f"reading-{n}" for n in range(500)], name="reading")
    frame = pd.DataFrame({"trend": values[:, 1], "temperature": values[:, 0].astype(np.float32)}, index=index)
    lazy = korvan.dask.evaluate(heating, dd.from_pandas(frame, npartitions=npartitions, sort=False))
    outputs = lazy.compute()
    assert list(outputs.columns) == heating.outputs and (outputs.dtypes == np.float32).all()
    assert outputs.index.equals(index)
    expected = heating.evaluate({"temperature": frame["temperature"], "trend": frame["trend"]})
    assert np.array_equal(bits(outputs.to_numpy()), bits(expected))


@pytest.mark.parametrize("columns, message", [
    (["temperature", "trend", "humidity"], r"values: not inputs: 'humidity' \(inputs: temperature, trend\)"),
    (["temperature"], r"values: no column for 'trend'"),
    (["temperature", "speed"], r"values: not inputs: 'speed'; no column for 'trend'"),
])
def test_dataframe_columns_must_be_the_inputs(columns, message):
    frame = dd.from_pandas(pd.DataFrame({name: [1.0] for name in columns}), npartitions=1)
    with pytest.raises(korvan.InputError, match=message):
        korvan.dask.evaluate(load("heating.json"), frame)


@pytest.mark.parametrize("values, message", [
    (da.zeros((4, 3), chunks=2), "values: the system has 2 inputs, got 3 columns"),
    (da.zeros((4, 2, 1), chunks=2), r"values: expected cases x inputs \(2-D\), got 3 dimensions"),
    (da.from_array(np.array([["a", "b"]])), "values: expected numbers, got an array of <U1"),
])
def test_an_array_of_the_wrong_form_is_refused_before_it_runs(values, message):
    with pytest.raises(korvan.InputError, match=message):
        korvan.dask.evaluate(load("heating.json"), values)


@pytest.fixture(scope="module")
def picky(client):
    """The heating example with an "and" that refuses a second grade of 1 (as 21 degrees, steady, give it).
    The function is local, so that it travels to the workers by value."""
    def picky_and(a, b):
        if b[0, 0] == 1:
            raise ValueError("a grade of 1")
        return np.minimum(a, b)

    korvan.dask.register_function(client, "pickyAnd", picky_and)
    document = json.loads((EXAMPLES / "heating.json").read_text()) | {"andMethod": "pickyAnd"}
    yield korvan.System.from_dict(document, module=korvan.load(module_path()))
    korvan.unregister_function("pickyAnd")


def cases_failing_at(row, count=100):
    values = np.tile([14.0, -1.0], (count, 1))
    values[row] = [21, 0]
    return values


def test_an_error_names_its_case_in_the_whole_array(picky):
    values = cases_failing_at(57)
    with pytest.raises(korvan.Error) as local:
        picky.evaluate(values)
    with pytest.raises(korvan.Error) as remote:
        korvan.dask.evaluate(picky, da.from_array(values, chunks=((10, 40, 30, 20), (2,)))).compute()
    error = remote.value
    assert type(error) is korvan.Error and (local.value.case, error.case) == (57, 57)
    assert (error.identifier, error.arguments) == ("QUORX:runTime:HostFunctionFailed", ["pickyAnd", "ValueError: a grade of 1"])
    assert error.message == local.value.message and error.stack == local.value.stack
    assert str(error).startswith("case 57: The host function 'pickyAnd' failed")


def test_an_error_names_its_row_by_the_dataframes_index(picky):
    values = cases_failing_at(57)
    frame = pd.DataFrame(values, columns=["temperature", "trend"], index=np.arange(100) * 10 + 5000)
    with pytest.raises(korvan.Error) as raised:
        korvan.dask.evaluate(picky, dd.from_pandas(frame, npartitions=4)).compute()
    assert raised.value.case == 5570 and str(raised.value).startswith("case 5570: ")


def test_a_number_beyond_single_names_its_part_of_the_batch(client):
    values = heating_cases(100)
    values[57, 0] = 1e39
    with pytest.raises(korvan.InputError, match=r"^cases 50 to 99 of the batch: values\[7\]\[0\]: 1e\+39 is beyond"):
        korvan.dask.evaluate(load("heating.json"), da.from_array(values, chunks=50)).compute()
    frame = pd.DataFrame(values, columns=["temperature", "trend"], index=np.arange(100) + 1000)
    with pytest.raises(korvan.InputError, match=r"^the rows labelled 1050 to 1099: values.temperature\[7\]: 1e\+39"):
        korvan.dask.evaluate(load("heating.json"), dd.from_pandas(frame, npartitions=2)).compute()


def test_a_python_membership_function_on_every_worker_now_and_later(client, cluster):
    def steps(x, params):
        return (np.floor(x / params[0, 0]) * params[0, 0] / np.float32(100)).astype(np.float32)

    korvan.dask.register_function(client, "pySteps", steps)
    try:
        document = json.loads((EXAMPLES / "heating.json").read_text())
        document["outputs"][0]["mfs"][2] = {"name": "medium", "type": "pySteps", "params": [20]}
        system = korvan.System.from_dict(document, module=korvan.load(module_path()))
        values = heating_cases(300)
        outputs = korvan.dask.evaluate(system, da.from_array(values, chunks=70)).compute()
        assert np.array_equal(bits(outputs), bits(system.evaluate(values)))
        cluster.scale(3)
        client.wait_for_workers(3)
        read = client.run(lambda: korvan.System.from_dict(document).rules)
        assert len(read) == 3 and all(rules == system.rules for rules in read.values())
    finally:
        korvan.unregister_function("pySteps")


def test_a_function_registered_only_here_is_missing_on_the_workers(client):
    korvan.register_function("pyHereOnly", lambda a, b: np.minimum(a, b))
    try:
        document = json.loads((EXAMPLES / "heating.json").read_text()) | {"orMethod": "pyHereOnly"}
        system = korvan.System.from_dict(document, module=korvan.load(module_path()))
        with pytest.raises(korvan.SystemFileError, match='orMethod: unknown method "pyHereOnly"'):
            korvan.dask.evaluate(system, da.zeros((10, 2), chunks=5)).compute()
    finally:
        korvan.unregister_function("pyHereOnly")


def test_imply_gives_the_bits_of_imply(client):
    heating = load("heating.json")
    strengths = np.random.default_rng(5).uniform(0, 1, (60, 5)).astype(np.float32)
    strengths[4] = 0
    implied = korvan.dask.imply(heating, da.from_array(strengths, chunks=((1, 29, 30), (5,))))
    expected = heating.imply(strengths)
    assert list(implied.sets) == heating.outputs
    for name in heating.outputs:
        assert implied.sets[name].shape == (60, heating.num_samples, 5)
        assert implied.sets[name].chunks[0] == (1, 29, 30)
        assert np.array_equal(bits(implied.points[name]), bits(expected.points[name]))
    computed = dask.compute(*implied.sets.values())
    for name, sets in zip(heating.outputs, computed):
        assert np.array_equal(bits(sets), bits(expected.sets[name]))


def test_the_same_work_has_the_same_task_names():
    heating, values = load("heating.json"), da.from_array(heating_cases(100), chunks=30)
    assert korvan.dask.evaluate(heating, values).name == korvan.dask.evaluate(load("heating.json"), values).name
    assert korvan.dask.evaluate(heating, values).name != korvan.dask.evaluate(load("tipping.json"), values[:, :2]).name


def test_the_worked_example_of_docs_scale_runs(client, tmp_path, monkeypatch):
    doc = (EXAMPLES.parent / "docs" / "scale.md").read_text()
    blocks = re.findall(r"^<!-- tested -->\n```python\n(.*?)^```$", doc, re.MULTILINE | re.DOTALL)
    assert len(blocks) == 1
    (tmp_path / "examples").symlink_to(EXAMPLES)
    monkeypatch.chdir(tmp_path)
    namespace = {}
    exec(compile(blocks[0], "docs/scale.md", "exec"), namespace)
    assert 0 < namespace["share"] < 1
    first = namespace["readings"][:1000].compute(scheduler="synchronous")
    outputs = namespace["outputs"][:1000].compute(scheduler=client.get)
    assert np.array_equal(bits(outputs), bits(load("heating.json").evaluate(first)))
