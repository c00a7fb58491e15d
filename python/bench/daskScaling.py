"""Cases per second of korvan.dask.evaluate on a local cluster of 1, 2 and 4 worker processes (one thread
each), against System.evaluate in this process, on a million cases of an example system.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/daskScaling.py [--cases 1000000] [--chunk 50000]
        [--workers 1 2 4] [--system examples/heating.json] [--repeat 3]

The cases are drawn on the workers (uniform over each input's range, a fixed seed), so that what is timed
is the evaluation and its scheduling, not shipping the inputs from here. Each cluster first evaluates one
chunk per worker, so that every worker has read the system before the clock starts; the fastest of the
repeats counts. The outputs of every cluster are checked bit for bit against System.evaluate of the same
cases. Prints a Markdown table: workers, seconds, cases per second, and the speed-up over one worker.
"""

import argparse
import json
import pathlib
import time

import dask.array as da
import distributed
import numpy as np

import korvan
import korvan.dask

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def random_cases(path, count, chunk):
    """A lazy cases x inputs float32 array, each input uniform over its range, from a fixed seed."""
    ranges = [variable["range"] for variable in json.loads(pathlib.Path(path).read_text())["inputs"]]
    state = da.random.RandomState(2026)
    columns = [state.uniform(low, high, size=count, chunks=chunk).astype(np.float32) for low, high in ranges]
    return da.stack(columns, axis=1)


def forgotten(client):
    """Waits until the scheduler holds no task: the same keys computed again are then computed anew, not
    taken from the last run's results that it has not released yet."""
    while client.run_on_scheduler(lambda dask_scheduler: len(dask_scheduler.tasks)):
        time.sleep(0.05)


def fastest(work, repeat, settle=lambda: None):
    times = []
    for _ in range(repeat):
        settle()
        start = time.perf_counter()
        result = work()
        times.append(time.perf_counter() - start)
    return min(times), result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cases", type=int, default=1_000_000)
    parser.add_argument("--chunk", type=int, default=50_000)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2, 4])
    parser.add_argument("--system", default=str(EXAMPLES / "heating.json"))
    parser.add_argument("--repeat", type=int, default=3)
    options = parser.parse_args()

    system = korvan.System.load(options.system)
    values = random_cases(options.system, options.cases, options.chunk)
    here = values.compute(scheduler="synchronous")
    seconds, expected = fastest(lambda: system.evaluate(here), options.repeat)
    print(f"{options.cases} cases of {pathlib.Path(options.system).name} in chunks of {options.chunk}\n")
    print("| workers | seconds | cases per second | speed-up |")
    print("|---|---|---|---|")
    print(f"| System.evaluate here | {seconds:.2f} | {options.cases / seconds:,.0f} | |")
    one = None
    for workers in options.workers:
        with distributed.LocalCluster(n_workers=workers, processes=True, threads_per_worker=1,
                                      dashboard_address=None) as cluster, distributed.Client(cluster) as client:
            korvan.dask.evaluate(system, values[:options.chunk * workers]).compute()
            seconds, outputs = fastest(lambda: korvan.dask.evaluate(system, values).compute(), options.repeat,
                                       lambda: forgotten(client))
        assert np.array_equal(outputs.view(np.uint32), expected.view(np.uint32)), "outputs differ"
        one = one or seconds
        print(f"| {workers} | {seconds:.2f} | {options.cases / seconds:,.0f} | {one / seconds:.2f} |")


if __name__ == "__main__":
    import warnings

    warnings.simplefilter("ignore", korvan.Warning)
    main()
