"""yox: read, change, check and write INTERLIS 2.2 and 2.3 transfer files (XTF).

    with yox.open("data.xtf") as f:
        for basket in f:
            for obj in basket:
                print(obj.tag, obj.oid, obj.get("Name"))

Texts are str both ways. Problems the library reports arrive as yox.Problem objects:
in File.problems (reading), as the result of save() and validate(), in the `problems` of
a yox.Error, and through the handler of set_error_handler.
"""

import os as _os

from ._errors import (Problem, Error, OpenError, ReadError, SaveError, CompileError,
                      ValidateError, ClosedError, InvalidValueError, set_error_handler)
from ._yox import (File, Basket, Object, Model, Stream, open, compile, stream,
                   __version__, OP_INSERT, OP_UPDATE, OP_DELETE, CONSISTENCY_COMPLETE,
                   CONSISTENCY_INCOMPLETE, CONSISTENCY_INCONSISTENT, CONSISTENCY_ADAPTED,
                   KIND_FULL, KIND_UPDATE, KIND_INITIAL)
from . import _yox

__all__ = [
    "File", "Basket", "Object", "Model", "Stream", "Problem", "Error", "OpenError",
    "ReadError", "SaveError", "CompileError", "ValidateError", "ClosedError",
    "InvalidValueError", "open", "compile", "stream", "validate", "set_error_handler",
    "__version__",
]


def _is_path(value):
    return isinstance(value, (str, bytes, _os.PathLike))


def validate(files, model=None, models=None, modeldir=None):
    """Checks transfer files against their model and returns the problems found, as a
    list of yox.Problem (severity "error"; the constraints the check does not evaluate
    come as severity "warning").

    `files` is a path, a yox.File, or a list of them, checked as one transfer (references
    between them resolve). Paths are opened (what reading reports comes first in the
    result) and closed again. The model is `model` (a yox.Model), or compiled from the
    .ili files `models` (with `modeldir`); it is set on the files opened here and on the
    given Files that have none. Without either, the model of the first File that has one.
    Raises ReadError or OpenError for a path that cannot be read, ValidateError when no
    file has a model.
    """
    if files is None:
        raise TypeError("validate needs a path, a yox.File or a list of them, not None")
    items = [files] if _is_path(files) or isinstance(files, File) else list(files)
    if not items:
        raise ValueError("validate needs at least one file")
    if model is not None and models is not None:
        raise ValueError("give either model or models, not both")
    if models is not None:
        model = compile(models, modeldir=modeldir)
    elif modeldir is not None:
        raise ValueError("modeldir is used with models")
    if model is not None and not isinstance(model, Model):
        raise TypeError("model must be a yox.Model, not %s" % type(model).__name__)
    opened, checked, problems = [], [], []
    try:
        for item in items:
            if isinstance(item, File):
                if model is not None and item.model is None:
                    item.model = model
                checked.append(item)
            elif _is_path(item):
                f = open(item, model=model)
                opened.append(f)
                checked.append(f)
                problems.extend(f.problems)
            else:
                raise TypeError("validate takes paths and yox.File objects, not %s"
                                % type(item).__name__)
        problems.extend(_yox._validate_files(checked))
    finally:
        for f in opened:
            f.close()
    return problems
