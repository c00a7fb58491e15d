"""Value files read into the Python values that stand for the same host values, so that a test can make
the very call `korvan call` makes on a file, and compare values to the bit."""

import json

import numpy as np

_DTYPES = {"single": np.float32, "double": np.float64, "int32": np.int32, "uint8": np.uint8, "logical": np.bool_}


def _element(item, dtype):
    if isinstance(item, str):
        special = {"NaN": float("nan"), "Inf": float("inf"), "-Inf": float("-inf")}
        number = special[item] if item in special else float.fromhex(item)
    else:
        number = item
    # A single written as a decimal is rounded from the decimal's double.
    return dtype(number) if dtype is not np.bool_ else bool(number)


def _size(value, count):
    size = value.get("size")
    if size is None:
        return [1, count]
    return size + [1] if len(size) == 1 else size


def _typed(value):
    cls = value["class"]
    data = value.get("data", [])
    if cls == "char":
        return data if isinstance(data, str) else "".join(chr(code) for code in data)
    if cls == "struct":
        size = _size(value, len(data))
        elements = [{name: read_value(element[name]) for name in value["fields"]} for element in data]
        if size == [1, 1]:
            return elements[0]
        if len(size) == 2 and size[0] == 1 and elements:
            return elements
        array = np.empty(size, dtype=[(name, "O") for name in value["fields"]], order="F")
        flat = array.reshape(-1, order="F")
        for i, element in enumerate(elements):
            for name in value["fields"]:
                flat[i][name] = element[name]
        return array
    dtype = _DTYPES[cls]
    items = data if isinstance(data, list) else [data]
    flat = np.array([_element(item, dtype) for item in items], dtype=dtype)
    return flat.reshape(_size(value, len(items)), order="F")


def read_value(value):
    if isinstance(value, dict):
        return _typed(value) if "class" in value else {key: read_value(member) for key, member in value.items()}
    if isinstance(value, list):
        return [float(item) for item in value]
    if isinstance(value, bool):
        return value
    if isinstance(value, (int, float)):
        return float(value)
    return value


def read_values(text):
    return [read_value(value) for value in json.loads(text)]


def same(a, b):
    """Equal as host values: same classes, shapes and element bits, fields and their order."""
    if isinstance(a, np.ndarray) and isinstance(b, np.ndarray):
        if a.dtype.names is not None or b.dtype.names is not None:
            return (a.dtype.names == b.dtype.names and a.shape == b.shape and
                    all(same(x[n], y[n]) for x, y in zip(a.reshape(-1, order="F"), b.reshape(-1, order="F"))
                        for n in a.dtype.names))
        return a.dtype == b.dtype and a.shape == b.shape and a.tobytes(order="F") == b.tobytes(order="F")
    if isinstance(a, dict) and isinstance(b, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, float) and isinstance(b, float):
        return np.float64(a).view(np.uint64) == np.float64(b).view(np.uint64)
    return type(a) is type(b) and a == b
