"""Batches of cases on a Dask cluster: System.evaluate and System.imply partition by partition, lazily.

    import distributed, korvan, korvan.dask
    client = distributed.Client("tcp://scheduler:8786")      # or distributed.LocalCluster()
    system = korvan.System.load("heating.json")
    outputs = korvan.dask.evaluate(system, values)             # values: dask array or dask dataframe
    outputs.compute()                                          # the bits of system.evaluate(all of it)

The system travels to the workers as its source text (what its pickle holds), and each worker process
reads it once and keeps it. Python host functions that the system names must be registered on the
workers with register_function. An error on a worker comes back as korvan.Error with `case` the case's
index in the whole batch (for a dataframe, the row's index label), also at the start of its text. A
korvan.InputError names the partition it is about, then the place within it. Warnings are issued on the
workers (their logs), not where the result is computed.
"""

import contextlib

import dask.array
import dask.dataframe
import distributed
import numpy as np
import pandas as pd

import korvan


def evaluate(system, values):
    """The crisp outputs of the cases of `values`, lazily, as System.evaluate gives them for all of them.

    values -- a dask array of numbers, cases x inputs (its chunks along the inputs are joined into one),
              or a dask dataframe with exactly one column per input, by name
    returns   a float32 dask array, cases x outputs, chunked as the cases are; for a dataframe, a dask
              dataframe with one float32 column per output and the index of `values`
    """
    if isinstance(values, dask.dataframe.DataFrame):
        return _evaluate_frame(system, values)
    cases = _case_array(values, len(system.input_names), "values", "inputs")
    width = len(system.outputs)
    return cases.map_blocks(_evaluate_block, _source(system), dtype=np.float32,
                            chunks=(cases.chunks[0], (width,)), meta=np.empty((0, width), np.float32))


def imply(system, strengths):
    """The implied sets of the cases of `strengths` (a dask array of numbers, cases x rules), lazily.

    returns korvan.Implied, as System.imply gives it for many cases: sets maps each output's name to a
    float32 dask array cases x samples x rules (chunked as the cases are, whole along the others), points
    to the output's sample points (NumPy). The sets of all outputs are computed together, once per chunk,
    when they are computed together (dask.compute(*implied.sets.values())).
    """
    cases = _case_array(strengths, len(system.rules), "strengths", "rules")
    outputs, samples, rules = len(system.outputs), system.num_samples, len(system.rules)
    every = cases.map_blocks(_imply_block, _source(system), dtype=np.float32,
                             new_axis=[1, 2],
                             chunks=(cases.chunks[0], (outputs,), (samples,), (rules,)),
                             meta=np.empty((0, outputs, samples, rules), np.float32))
    sets = {name: every[:, o] for o, name in enumerate(system.outputs)}
    return korvan.Implied(sets, system.sample_points)


def register_function(client, name, function):
    """Makes `function` the host function `name` in this process (where a system naming it is read) and on
    every worker of the client's cluster, those running now and those that join later, as
    korvan.register_function does in one process. The function travels by cloudpickle, so a lambda or a
    local function will do. Registering a name again replaces the function. A worker that lacks a function
    the system names refuses the system as System.load would (korvan.SystemFileError)."""
    korvan.register_function(name, function)
    client.register_worker_plugin(_FunctionPlugin(name, function), name=f"korvan-function-{name}")


class _FunctionPlugin(distributed.WorkerPlugin):
    """Registers one Python host function in a worker process when the worker starts (or now)."""

    def __init__(self, name, function):
        self.name = name
        self.function = function

    def setup(self, worker):
        korvan.register_function(self.name, self.function)


def _case_array(values, width, place, noun):
    """`values` as a dask array of cases x `width` numbers, whole along its second axis."""
    if not isinstance(values, dask.array.Array):
        raise TypeError(f"{place}: expected a dask array or dataframe, not {type(values).__name__}")
    if values.ndim != 2:
        raise korvan.InputError(f"{place}: expected cases x {noun} (2-D), got {values.ndim} dimensions")
    if values.shape[1] != width:
        raise korvan.InputError(f"{place}: the system has {width} {noun}, got {values.shape[1]} columns")
    if values.dtype.kind not in "biuf":
        raise korvan.InputError(f"{place}: expected numbers, got an array of {values.dtype}")
    return values.rechunk({1: -1})


def _evaluate_frame(system, frame):
    names = list(system.input_names)
    extra = [column for column in frame.columns if column not in names]
    missing = [name for name in names if name not in frame.columns]
    if extra or missing:
        faults = ([f"not inputs: {', '.join(map(repr, extra))}"] if extra else []) + \
                 ([f"no column for {', '.join(map(repr, missing))}"] if missing else [])
        raise korvan.InputError(f"values: {'; '.join(faults)} (inputs: {', '.join(names)})")
    meta = pd.DataFrame({name: pd.Series(dtype=np.float32) for name in system.outputs},
                        index=frame._meta.index)
    return frame.map_partitions(_evaluate_partition, _source(system), meta=meta)


def _source(system):
    """What the tasks carry of a system: what its pickle holds (source, format, module file). A worker reads
    it in the task, once per process, so that a system it cannot read fails the task with the reason."""
    return system.__reduce__()[1]


def _evaluate_block(block, source, block_info=None):
    system = korvan._system_from_source(*source)
    first = block_info[0]["array-location"][0][0]
    with _in_batch(lambda case: first + case, _cases_text(first, len(block))):
        return system.evaluate(block)


def _imply_block(block, source, block_info=None):
    system = korvan._system_from_source(*source)
    first = block_info[0]["array-location"][0][0]
    with _in_batch(lambda case: first + case, _cases_text(first, len(block))):
        sets = system.imply(block).sets
    return np.stack([sets[name] for name in system.outputs], axis=1)


def _evaluate_partition(partition, source):
    system = korvan._system_from_source(*source)
    index = partition.index
    part = f"the rows labelled {index[0]!r} to {index[-1]!r}" if len(index) else "an empty partition"
    with _in_batch(lambda case: index[case], part):
        outputs = system.evaluate({name: partition[name].to_numpy() for name in system.input_names})
    return pd.DataFrame(outputs, index=index, columns=system.outputs)


def _cases_text(first, count):
    return f"cases {first} to {first + count - 1} of the batch"


@contextlib.contextmanager
def _in_batch(case_of, part):
    """Names the case in the whole batch for a korvan.Error raised inside (`case_of` maps its index in the
    part to the batch's), and the part for a korvan.InputError, whose places count from the part's start."""
    try:
        yield
    except korvan.Error as error:
        if error.case is not None:
            error.case = case_of(error.case)
        raise
    except korvan.InputError as error:
        raise korvan.InputError(f"{part}: {error}") from error
