"""Python callables as host functions: the results of the equivalent host functions to the bit, failures
that unwind the module with nothing leaked, and the GIL held only while Python runs."""

import concurrent.futures
import json
import threading
import time

import numpy as np
import pytest

import korvan
import conftest
from conftest import EXAMPLES, bits

STRENGTHS = [0, 0.35, 0.8, 0.2, 0]


def heating_document(implication=None, types=None):
    """The heating example, with another implication method or other membership functions: types maps a
    type to its replacement, a name or a (name, params) pair."""
    document = json.loads((EXAMPLES / "heating.json").read_text())
    if implication is not None:
        document["implication"] = implication
    for output in document["outputs"]:
        for mf in output["mfs"]:
            replacement = (types or {}).get(mf["type"], mf["type"])
            mf["type"], mf["params"] = replacement if isinstance(replacement, tuple) else (replacement, mf["params"])
    return document


def implied(document, strengths=STRENGTHS):
    system = korvan.System.from_dict(document)
    result = system.imply(strengths)
    return {name: result.sets[name] for name in system.outputs}


def assert_same_sets(first, second):
    assert list(first) == list(second)
    for name in first:
        assert np.array_equal(bits(first[name]), bits(second[name])), name


def py_times(a, b):
    return a * b


def py_min(a, b):
    """The host's min: the other operand where one is NaN, the first where the two compare equal."""
    return np.where(np.isnan(a), b, np.where(np.isnan(b), a, np.where(b < a, b, a)))


def py_trimf(x, params):
    """The built-in triangle: each edge is the reciprocal of its width times the distance."""
    a, b, c = params.ravel()[:3]
    one = np.float32(1)
    rising = one / (b - a)
    falling = one / (c - b)
    v = np.zeros_like(x)
    v = np.where((a != b) & (x > a) & (b > x), rising * (x - a), v)
    v = np.where((b != c) & (x > b) & (c > x), falling * (c - x), v)
    return np.where(x == b, one, v).astype(np.float32)


def test_python_membership_functions_match_the_host_functions(registered, heap_balanced):
    registered("pytimes", py_times)
    registered("pymin", py_min)
    host = heating_document(types={"zmf": ("times", [0.01]), "trimf": ("min", [40]), "linzmf": ("times", [-0.5])})
    python = heating_document(types={"zmf": ("pytimes", [0.01]), "trimf": ("pymin", [40]),
                                     "linzmf": ("pytimes", [-0.5])})
    assert_same_sets(implied(python), implied(host))


def test_a_python_triangle_matches_the_built_in_one(registered, heap_balanced):
    registered("pytrimf", py_trimf)
    assert_same_sets(implied(heating_document(types={"trimf": "pytrimf"})), implied(heating_document()))


@pytest.mark.parametrize("host_method", ["times", "prod"])
def test_a_python_implication_method_matches_the_host_and_built_in_product(registered, host_method):
    registered("pytimes", py_times)
    assert_same_sets(implied(heating_document(implication="pytimes")), implied(heating_document(implication=host_method)))


def test_functions_get_host_shaped_float32_arrays(registered):
    seen = []

    def membership(x, params):
        seen.append(("mf", x.dtype, x.shape, params.shape))
        return x * np.float32(0)

    def method(column, strengths):
        seen.append(("method", column.dtype, column.shape, strengths.shape))
        return column

    registered("pyzero", membership)
    registered("pykeep", method)
    implied(heating_document(implication="pykeep", types={"linzmf": "pyzero"}))
    assert ("mf", np.float32, (1, 101), (1, 2)) in seen
    assert ("method", np.float32, (101, 1), (101, 1)) in seen


def failing(exception, *arguments):
    """A function raising a fresh exception on each call (a raised instance holds the frames it went through)."""
    def function(*_):
        raise exception(*arguments)
    return function


def call_failing(document, registered, name, function):
    registered(name, function)
    with pytest.raises(korvan.Error) as raised:
        implied(document)
    return raised.value


@pytest.mark.parametrize("where", ["membership", "implication"])
def test_a_python_exception_unwinds_the_module_with_nothing_leaked(registered, heap_balanced, where):
    document = (heating_document(types={"gaussmf": "pyfail"}) if where == "membership"
                else heating_document(implication="pyfail"))
    error = call_failing(document, registered, "pyfail", failing(ValueError, "boom"))
    assert error.identifier == "QUORX:runTime:HostFunctionFailed"
    assert error.arguments == ["pyfail", "ValueError: boom"]
    assert error.message == "The host function 'pyfail' failed: ValueError: boom"
    assert isinstance(error.__cause__, ValueError) and str(error.__cause__) == "boom"
    assert error.stack and error.stack[-1].function == "_tovik_applyMamdaniImplicationMethod_api"
    # The module is whole afterwards.
    assert_same_sets(implied(heating_document()), implied(heating_document()))


def test_a_korvan_error_from_python_keeps_its_identifier(registered, heap_balanced):
    error = call_failing(heating_document(implication="pyfail"), registered, "pyfail",
                         failing(korvan.Error, "heating:valve:Stuck", [3, "open"]))
    assert (error.identifier, error.arguments) == ("heating:valve:Stuck", [3, "open"])
    assert error.message == "Error heating:valve:Stuck: 3, open."


@pytest.mark.parametrize("result, identifier, argument", [
    (np.zeros((101, 1), dtype=np.float32), "QUORX:runTime:SizeMismatch", "<output of feval>"),
    ("text", "QUORX:runTime:ClassMismatch", "<output of feval>"),
    (None, "QUORX:runTime:ClassMismatch", "<output of feval>"),
    (np.zeros((1, 101), dtype=np.int64), "QUORX:runTime:HostFunctionFailed", "pybad"),
    (object(), "QUORX:runTime:HostFunctionFailed", "pybad"),
])
def test_unusable_results_are_reported_by_the_host(registered, heap_balanced, result, identifier, argument):
    error = call_failing(heating_document(types={"trimf": "pybad"}), registered, "pybad", lambda *_: result)
    assert error.identifier == identifier and error.arguments[0] == argument


def test_a_double_result_is_rounded_by_the_module(registered):
    registered("pydouble", lambda x, params: x.astype(np.float64) * params.astype(np.float64))
    registered("pysingle", lambda x, params: (x.astype(np.float64) * params.astype(np.float64)).astype(np.float32))
    assert_same_sets(implied(heating_document(types={"zmf": ("pydouble", [0.01])})),
                     implied(heating_document(types={"zmf": ("pysingle", [0.01])})))


def test_an_interrupt_in_a_function_is_raised_again_as_it_is(registered, heap_balanced):
    registered("pystop", failing(KeyboardInterrupt))
    with pytest.raises(KeyboardInterrupt):
        implied(heating_document(implication="pystop"))


def reentrant_error(error, module):
    assert isinstance(error, korvan.Error)
    assert (error.identifier, error.arguments) == ("korvan:host:ReentrantCall", [module.path])
    assert module.path in str(error) and "a host function cannot call a module" in str(error)


def test_a_function_cannot_call_the_module_it_runs_in(registered, module, heating, heap_balanced):
    inputs = heating.inputs(STRENGTHS)
    error = call_failing(heating_document(implication="pyreenter"), registered, "pyreenter",
                         lambda column, strengths: module(*inputs))
    reentrant_error(error, module)


def wait_for_a_thread(run, got):
    """A function that has another thread call the module and waits for it (run starts the call and
    waits); what the call gave or raised goes to got."""
    def call(inputs):
        try:
            got.append(korvan.load(conftest.module_path())(*inputs))
        except korvan.Error as error:
            got.append(error)

    def function(column, strengths):
        run(call)
        return column * strengths
    return function


def joined(call):
    thread = threading.Thread(target=call, args=(joined.inputs,))
    thread.start()
    thread.join(timeout=60)
    assert not thread.is_alive(), "the thread's call is still waiting"


POOL = concurrent.futures.ThreadPoolExecutor(max_workers=1)  # started before any call


def pooled(call):
    POOL.submit(call, joined.inputs).result(timeout=60)


@pytest.mark.parametrize("run", [joined, pooled], ids=["a thread it joins", "a pool's future it waits for"])
def test_a_function_cannot_have_another_thread_call_the_module_and_wait(registered, module, heating,
                                                                        heap_balanced, run):
    joined.inputs = heating.inputs(STRENGTHS)
    got = []
    registered("pywait", wait_for_a_thread(run, got))
    assert_same_sets(implied(heating_document(implication="pywait")), implied(heating_document(implication="times")))
    assert got  # one refused call for each time the module called the function
    for error in got:
        reentrant_error(error, module)


def test_a_call_from_a_thread_the_function_does_not_wait_for_waits_its_turn(registered, heating, heap_balanced):
    """The thread calls while the function runs; the function ends without waiting for it, and the thread's
    call runs after the first one."""
    inputs = heating.inputs(STRENGTHS)
    expected = korvan.load(conftest.module_path())(*inputs)
    got, threads, calling = [], [], threading.Event()

    def call():
        calling.set()
        got.append(korvan.load(conftest.module_path())(*inputs))

    def function(column, strengths):
        if not threads:
            threads.append(threading.Thread(target=call))
            threads[0].start()
            calling.wait(timeout=60)
            time.sleep(0.1)  # gives the thread time to reach the busy module; the test holds without it
        return column * strengths

    registered("pystart", function)
    implied(heating_document(implication="pystart"))
    threads[0].join(timeout=60)
    assert not threads[0].is_alive()
    [result] = got
    assert np.array_equal(bits(result), bits(expected))


def test_registration_names(registered):
    with pytest.raises(ValueError, match="host's own"):
        korvan.register_function("times", py_times)
    with pytest.raises(KeyError):
        korvan.unregister_function("times")
    with pytest.raises(KeyError):
        korvan.unregister_function("never registered")
    registered("pyswap", py_times)
    korvan.register_function("pyswap", py_min)  # a Python function may be replaced
    system = korvan.System.from_dict(heating_document(implication="pyswap"))
    korvan.unregister_function("pyswap")
    with pytest.raises(korvan.Error) as raised:
        system.imply(STRENGTHS)
    assert (raised.value.identifier, raised.value.arguments) == ("QUORX:runTime:UndefinedFunction", ["pyswap"])
    registered("pyswap", py_times)


def test_calls_from_several_threads_with_python_functions(registered, heap_balanced):
    """The GIL is released for the module call and taken again for each Python function."""
    registered("pytimes", py_times)
    registered("pytrimf", py_trimf)
    system = korvan.System.from_dict(heating_document(implication="pytimes", types={"trimf": "pytrimf"}))
    reference = system.imply(STRENGTHS).sets["valve"]
    results = []

    def work():
        for _ in range(20):
            results.append(system.imply(STRENGTHS).sets["valve"])

    threads = [threading.Thread(target=work) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=60)
    assert not any(thread.is_alive() for thread in threads)
    assert len(results) == 80
    assert all(np.array_equal(bits(result), bits(reference)) for result in results)
