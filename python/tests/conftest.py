"""Fixtures of the module's tests: the corpus of real files, small transfer files written
per test, and compiled models (compiled once per run)."""

import os
import pathlib

import pytest

import yox

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = pathlib.Path(os.environ.get("YOX_SOURCE_DIR", HERE.parent.parent))
CORPUS = SOURCE / "tests" / "data" / "corpus"
DATA = HERE / "data"

# A small XTF 2.3 file of the model Shapes (data/Shapes.ili): every kind of value.
SHAPES_XTF = """<?xml version="1.0" encoding="UTF-8"?>
<TRANSFER xmlns="http://www.interlis.ch/INTERLIS2.3">
<HEADERSECTION SENDER="shapes tests" VERSION="2.3"><MODELS><MODEL NAME="Shapes" VERSION="1" URI="http://example.org/shapes"/></MODELS><COMMENT>a comment</COMMENT></HEADERSECTION>
<DATASECTION>
<Shapes.Things BID="b1">
<Shapes.Things.Thing TID="t1">
<Name>first</Name>
<Pos><COORD><C1>2600000.000</C1><C2>1200000.000</C2></COORD></Pos>
<Line><POLYLINE><COORD><C1>10.000</C1><C2>10.000</C2></COORD><ARC><C1>20.000</C1><C2>20.000</C2><A1>12.000</A1><A2>17.000</A2></ARC><COORD><C1>30.000</C1><C2>20.000</C2></COORD></POLYLINE></Line>
<Area><SURFACE><BOUNDARY><POLYLINE><COORD><C1>0.000</C1><C2>0.000</C2></COORD><COORD><C1>10.000</C1><C2>0.000</C2></COORD><COORD><C1>10.000</C1><C2>10.000</C2></COORD><COORD><C1>0.000</C1><C2>0.000</C2></COORD></POLYLINE></BOUNDARY><BOUNDARY><POLYLINE><COORD><C1>6.000</C1><C2>2.000</C2></COORD><COORD><C1>8.000</C1><C2>2.000</C2></COORD><COORD><C1>8.000</C1><C2>4.000</C2></COORD><COORD><C1>6.000</C1><C2>2.000</C2></COORD></POLYLINE></BOUNDARY></SURFACE></Area>
<Tags><Shapes.Tag><Code>a</Code></Shapes.Tag><Shapes.Tag><Code>b</Code></Shapes.Tag></Tags>
</Shapes.Things.Thing>
<Shapes.Things.Thing TID="t2">
<Name>second</Name>
<Tags><Shapes.Tag><Code>only</Code></Shapes.Tag></Tags>
</Shapes.Things.Thing>
</Shapes.Things>
</DATASECTION>
</TRANSFER>
"""


@pytest.fixture
def corpus():
    return CORPUS


@pytest.fixture
def shapes_path(tmp_path):
    """A fresh copy of SHAPES_XTF in the test's own directory."""
    path = tmp_path / "shapes.xtf"
    path.write_text(SHAPES_XTF, encoding="utf-8")
    return path


_models = {}


def compiled(*files, modeldir=None):
    """A model compiled once per run for these files."""
    key = (tuple(str(f) for f in files), tuple(modeldir or ()))
    if key not in _models:
        _models[key] = yox.compile([str(f) for f in files], modeldir=modeldir)
    return _models[key]


@pytest.fixture
def shapes_model():
    return compiled(DATA / "Shapes.ili")


@pytest.fixture
def problems_seen():
    """The problems the error handler receives during the test."""
    seen = []
    previous = yox.set_error_handler(seen.append)
    yield seen
    yox.set_error_handler(previous)
