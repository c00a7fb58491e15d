"""Per-call time of the module called in a loop from Python, against the same call made by `korvan call
--repeat` in C++, for every example system (its first case).

    PYTHONPATH=build/python /usr/bin/python3 python/bench/callLoop.py build/korvan [--repeat 2000]

Prints one Markdown table row per system: minimum / median per call of each way (the record converted on
every call, converted once into korvan.HostValue, or held by a korvan.System), and the ratio of the
medians of the HostValue call and the C++ call.
"""

import argparse
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import time

import korvan

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def python_times(call, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter_ns()
        call()
        times.append(time.perf_counter_ns() - start)
    return min(times), statistics.median(times)


def in_nanoseconds(text):
    value, unit = re.fullmatch(r"([0-9.]+) ?(ns|us|ms|s)", text.strip()).groups()
    return float(value) * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[unit]


def cpp_times(program, module_path, system_path, repeat):
    with tempfile.TemporaryDirectory() as folder:
        inputs = pathlib.Path(folder) / "inputs.json"
        subprocess.run([program, "run", system_path, "--case", "1", "--emit-record", inputs], check=True,
                       capture_output=True)
        done = subprocess.run([program, "call", module_path, inputs, "--repeat", str(repeat)], check=True,
                              capture_output=True, text=True)
    found = re.search(r"per call: min (.+), median (.+)", done.stderr)
    return in_nanoseconds(found.group(1)), in_nanoseconds(found.group(2))


def text(nanoseconds):
    return f"{nanoseconds / 1000:.1f} us"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("korvan", help="the korvan program of the same build")
    parser.add_argument("--repeat", type=int, default=2000)
    options = parser.parse_args()
    module = korvan.load()
    print("| system | result | C++ `korvan call` | Python `module(s, fis, points)` | "
          "Python `module(s, HostValue(fis), HostValue(points))` | Python `System.imply(s)` | "
          "HostValue call / C++ (medians) |")
    print("|---|---|---|---|---|---|---|")
    for path in sorted(EXAMPLES.glob("*.json")):
        system = korvan.System.load(path, module=module)
        strengths = system.cases[0]
        inputs = system.inputs(strengths)
        result = module(*inputs)
        cpp = cpp_times(options.korvan, module.path, path, options.repeat)
        direct = python_times(lambda: module(*inputs), options.repeat)
        held = [korvan.HostValue(value) for value in inputs[1:]]
        prepared = python_times(lambda: module(strengths, *held), options.repeat)
        implied = python_times(lambda: system.imply(strengths), options.repeat)
        print(f"| {path.stem} | {result.shape[0]} x {result.shape[1]} | {text(cpp[0])} / {text(cpp[1])} | "
              f"{text(direct[0])} / {text(direct[1])} | {text(prepared[0])} / {text(prepared[1])} | "
              f"{text(implied[0])} / {text(implied[1])} | {prepared[1] / cpp[1]:.2f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
