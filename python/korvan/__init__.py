"""The implication module and its host, called from Python with NumPy.

    import korvan
    module = korvan.load()                      # the module file built or installed with this package
    system = korvan.System.load("heating.json") # a system file, as `korvan run` reads it
    implied = system.imply([0, 0.35, 0.8, 0.2, 0])
    implied.sets["valve"]                       # samples x rules, float32
    system.evaluate([[14, -1], [21, 0]])        # crisp inputs, cases x inputs -> float32 cases x outputs

Values cross by the rules of the value file: float32 arrays are single, float64 double, int32, uint8 and
bool arrays keep their class, numbers are 1 x 1 doubles, str a char row, a dict a 1 x 1 struct and a list
of dicts a 1 x n struct. Arrays keep their shape (a one-dimensional one is a row) and reach the host in
column-major order whatever their memory order. Nothing is converted to the class a module expects: a
float64 where the module wants single is reported by the module's own checks, as korvan.Error.
korvan.HostValue(value) converts a value once, for calls in a loop that pass it unchanged.
"""

import collections
import hashlib

Frame = collections.namedtuple("Frame", ["function", "file", "line"])
Frame.__doc__ = "One frame of an error's call chain."

Implied = collections.namedtuple("Implied", ["sets", "points"])
Implied.__doc__ = """The implied sets of a case: sets maps each output's name to a samples x rules float32
array, points maps it to the output's sample points."""


Details = collections.namedtuple("Details", ["outputs", "strengths", "implied", "aggregated", "points", "warnings"])
Details.__doc__ = """What System.evaluate(values, details=True) gives, per case (the case axis first, or none for
one case given without one): outputs (float32, cases x outputs), strengths (float32, cases x rules),
implied (output name -> float32 cases x samples x rules), aggregated (output name -> float32 cases x
samples; NaN for a case with a NaN input), points (output name -> the output's sample points) and
warnings (a list of korvan.Warning per case)."""


class Error(Exception):
    """An error raised by the module or the host during a call.

    identifier -- the message identifier, e.g. "QUORX:runTime:ClassMismatch"
    arguments  -- its typed arguments (int, float, str, or a list of ints for a size such as [1, 3])
    message    -- the host catalogue's text with the arguments filled in
    stack      -- the frames of the call chain, innermost first
    case       -- the case that raised, for an error while evaluating many (System.evaluate, infer, imply):
                  its index in the values given, from 0 (korvan.dask: in the whole batch, or a dataframe
                  row's index label); None otherwise

    A host function written in Python may raise it to report an identified error of its own. It pickles
    with all of these (not its __cause__), so that it comes back whole from another process.
    """

    def __init__(self, identifier, arguments=(), message=None, stack=(), case=None):
        self.identifier = identifier
        self.arguments = list(arguments)
        self.message = _host.format_message(identifier, self.arguments) if message is None else message
        self.stack = [Frame(*frame) for frame in stack]
        self.case = case
        super().__init__(self.message)

    def __str__(self):
        text = f"{self.message} ({self.identifier})"
        return text if self.case is None else f"case {self.case!r}: {text}"

    def __reduce__(self):
        return type(self), (self.identifier, self.arguments, self.message, self.stack, self.case)


class OutOfMemoryError(Error, MemoryError):
    """The korvan.Error of a call that ran out of memory (QUORX:runTime:OutOfMemory); a MemoryError too, like
    any other memory exhaustion in the package."""


class Warning(UserWarning):
    """A warning issued during a call; carries identifier and arguments besides its text."""

    def __init__(self, message, identifier, arguments=()):
        super().__init__(message)
        self.message = message
        self.identifier = identifier
        self.arguments = list(arguments)

    def __reduce__(self):
        return type(self), (self.message, self.identifier, self.arguments)


# Systems unpickled in this process, by a digest of their source: each is read (and its module loaded) once.
_unpickled_systems = {}


def _system_from_source(source, format, module_path):
    """The System that System.__reduce__ describes: its source text, its format and its module file (None
    for this process's default module). Read once per process and kept for the life of the process."""
    key = (hashlib.sha256(source.encode("utf-8")).hexdigest(), format, module_path)
    system = _unpickled_systems.get(key)
    if system is None:
        module = None if module_path is None else load(module_path)
        system = _unpickled_systems.setdefault(key, System.from_text(source, format, module))
    return system


def _waits_for(owner):
    """Whether the thread `owner` waits for this one: it joins this thread, or waits for the result of a
    concurrent.futures Future that this thread is running (the module's gate asks, before it waits)."""
    import sys
    import threading

    def frames(frame):
        while frame is not None:
            yield frame.f_globals.get("__name__"), frame.f_code.co_name, frame
            frame = frame.f_back

    running = {id(frame.f_locals["self"].future) for module, name, frame in frames(sys._getframe())
               if (module, name) == ("concurrent.futures.thread", "run") and "self" in frame.f_locals}
    me = threading.current_thread()
    for module, name, frame in frames(sys._current_frames().get(owner)):
        waited = frame.f_locals.get("self")
        if (module, name) in (("threading", "join"), ("threading", "_wait_for_tstate_lock")) and waited is me:
            return True
        if (module, name) == ("concurrent.futures._base", "result") and id(waited) in running:
            return True
    return False


from . import _host  # noqa: E402  (the classes above must exist before the host raises them)
from ._host import (  # noqa: E402
    HostValue,
    InputError,
    LoadError,
    Module,
    System,
    SystemFileError,
    aggregate,
    default_module_path,
    defuzzify,
    heap_stats,
    load,
    membership,
    register_function,
    unregister_function,
)

__all__ = [
    "Details",
    "Error",
    "Frame",
    "HostValue",
    "Implied",
    "InputError",
    "LoadError",
    "Module",
    "OutOfMemoryError",
    "System",
    "SystemFileError",
    "Warning",
    "aggregate",
    "default_module_path",
    "defuzzify",
    "heap_stats",
    "load",
    "membership",
    "register_function",
    "unregister_function",
]
