"""Problems the library reports, and the exceptions of the module."""

import re
import threading

__all__ = [
    "Problem", "Error", "OpenError", "ReadError", "SaveError", "CompileError",
    "ValidateError", "ClosedError", "InvalidValueError", "set_error_handler",
]

# A compiler message: "FILE:LINE:COL: MESSAGE".
_LOCATED = re.compile(r"^(.+?):(\d+):(\d+): (.*)$", re.S)

_TAG_KINDS = {
    "yoxerr04.errors.Error": "Error",
    "yoxerr04.errors.SemanticError": "SemanticError",
    "yoxerr04.errors.XmlParseError": "XmlParseError",
}


def _number(text):
    try:
        return int(text) if text is not None else None
    except ValueError:
        return None


class Problem:
    """One problem the library reported.

    severity  "error" or "warning" (a constraint the validator does not evaluate)
    message   the library's message
    file, line, column   where it was found (None when not known)
    kind      "Error", "SemanticError", "XmlParseError" (or the tag of another error object)
    bid, oid, class_name   the basket, object and class concerned (None when not given)
    attributes   every attribute of the library's error object, as texts
    """

    __slots__ = ("severity", "message", "file", "line", "column", "kind", "bid", "oid",
                 "class_name", "attributes")

    def __init__(self, message, severity="error", file=None, line=None, column=None,
                 kind="Error", bid=None, oid=None, class_name=None, attributes=None):
        self.message = message
        self.severity = severity
        self.file = file
        self.line = line
        self.column = column
        self.kind = kind
        self.bid = bid
        self.oid = oid
        self.class_name = class_name
        self.attributes = dict(attributes or {})

    @classmethod
    def _from_report(cls, tag, attrs, path=None):
        message = attrs.get("message", "")
        file = attrs.get("file", path)
        line = _number(attrs.get("line"))
        column = _number(attrs.get("col"))
        kind = _TAG_KINDS.get(tag, tag)
        if kind == "Error" and line is None:
            located = _LOCATED.match(message)
            if located:
                file = located.group(1)
                line = int(located.group(2))
                column = int(located.group(3))
                message = located.group(4)
        return cls(message, severity=attrs.get("severity", "error"), file=file, line=line,
                   column=column, kind=kind, bid=attrs.get("bid"), oid=attrs.get("oid"),
                   class_name=attrs.get("class"), attributes=attrs)

    def __str__(self):
        where = ""
        if self.file is not None and self.line is not None:
            where = "%s:%d:%s: " % (self.file, self.line,
                                     self.column if self.column is not None else "")
        prefix = "warning: " if self.severity == "warning" else ""
        return prefix + where + self.message

    def __repr__(self):
        return "Problem(%r, severity=%r, file=%r, line=%r, column=%r)" % (
            self.message, self.severity, self.file, self.line, self.column)

    def __eq__(self, other):
        if not isinstance(other, Problem):
            return NotImplemented
        return all(getattr(self, s) == getattr(other, s) for s in self.__slots__)

    __hash__ = None


class Error(Exception):
    """A call of the library failed. `message`, `file`, `line` and `column` tell the
    problem that made it fail (line and column None when not known); `problems` holds
    every problem the call reported."""

    def __init__(self, message, file=None, line=None, column=None, problems=()):
        super().__init__(message)
        self.message = message
        self.file = file
        self.line = line
        self.column = column
        self.problems = list(problems)

    def __str__(self):
        if self.line is not None and self.file is not None:
            return "%s:%d:%s: %s" % (self.file, self.line,
                                      self.column if self.column is not None else "",
                                      self.message)
        return self.message


class OpenError(Error):
    """A file could not be opened (it does not exist, for one)."""


class ReadError(Error):
    """A file could not be read to its end (it is not a transfer file or not well-formed)."""


class SaveError(Error):
    """A file could not be saved; the file on disk is left as it was."""


class CompileError(Error):
    """Models could not be compiled."""


class ValidateError(Error):
    """A check could not be made or finished (no model, memory ran out)."""


class ClosedError(Error, ValueError):
    """A closed file, or a basket or object of a closed file, was used."""


class InvalidValueError(Error, ValueError):
    """The library refused a value."""


# The handler that set_error_handler installed; None: problems are only collected.
_handler = None
_handler_lock = threading.Lock()


def set_error_handler(handler):
    """Installs a callable that receives each Problem the library reports, after the call
    that reported it returns, in the thread of that call; None removes it. Returns the
    handler installed before. An exception the handler raises leaves the call."""
    global _handler
    if handler is not None and not callable(handler):
        raise TypeError("the error handler must be callable or None")
    with _handler_lock:
        previous, _handler = _handler, handler
    return previous


def _problems(reports, path=None):
    """The Problems of a call's reports [(tag, {attr: text})], handed to the handler."""
    problems = [Problem._from_report(tag, attrs, path) for tag, attrs in reports]
    handler = _handler
    if handler is not None:
        for p in problems:
            handler(p)
    return problems


_KINDS = {
    "open": OpenError, "read": ReadError, "save": SaveError, "compile": CompileError,
    "validate": ValidateError, "value": InvalidValueError,
}


def _failure(kind, problems, path=None, fallback="the call failed"):
    """The exception for a failed call from its Problems: its message and place are those
    of the error that stopped it. Reading stops at its last located error; other calls
    name the first located error, or the last error (the summary); `fallback` when the
    library reported nothing."""
    errors = [p for p in problems if p.severity != "warning"] or list(problems)
    located = [p for p in errors if p.line is not None]
    summary = errors[-1] if errors else None
    if kind == "read":
        where = located[-1] if located else summary
        message = where.message if where else fallback
    else:
        where = located[0] if located else summary
        message = where.message if where else fallback
    file = where.file if where is not None and where.file is not None else path
    return _KINDS[kind](message, file=file, line=where.line if where else None,
                        column=where.column if where else None, problems=problems)


for _cls in (Problem, Error, OpenError, ReadError, SaveError, CompileError, ValidateError,
             ClosedError, InvalidValueError):
    _cls.__module__ = "yox"
del _cls
