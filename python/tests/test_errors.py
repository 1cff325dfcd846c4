"""Failures raise yox.Error subclasses with message, file, line and column; misuse (None,
wrong types, closed files) raises TypeError, ValueError or ClosedError and never crashes;
the error handler receives what the library reports."""

import pytest

import yox
from conftest import DATA, SOURCE


def test_missing_file_raises_open_error(tmp_path):
    path = tmp_path / "none.xtf"
    with pytest.raises(yox.OpenError) as e:
        yox.open(path)
    assert e.value.message == "File '%s' doesn't exist" % path
    assert (e.value.file, e.value.line, e.value.column) == (str(path), None, None)
    assert [p.message for p in e.value.problems] == [e.value.message]
    with pytest.raises(yox.OpenError):
        yox.stream(path)


@pytest.mark.parametrize("content,line,column,message_part", [
    ("", 1, 1, "not an XML document"),
    ("<a><b></a>", 1, 4, "root element 'a'"),
    ('<?xml version="1.0"?>\n<TRANSFER xmlns="http://www.interlis.ch/INTERLIS2.3">\n'
     '<HEADERSECTION SENDER="s" VERSION="2.3"><MODELS/></HEADERSECTION>\n'
     '<DATASECTION><M.T BID="b"><M.T.C TID="1"><A>x</B></M.T.C></M.T></DATASECTION></TRANSFER>',
     4, None, "expected end of tag 'A'"),
    ('<?xml version="1.0"?>\n<TRANSFER xmlns="http://www.interlis.ch/INTERLIS2.4"/>', 2, None,
     "TRANSFER"),
])
def test_unreadable_file_raises_read_error_with_its_place(tmp_path, content, line, column,
                                                          message_part):
    path = tmp_path / "bad.xtf"
    path.write_text(content)
    with pytest.raises(yox.ReadError) as e:
        yox.open(path)
    err = e.value
    assert (err.file, err.line) == (str(path), line)
    if column is not None:
        assert err.column == column
    assert message_part in err.message
    assert err.problems and err.problems[-1].line == line
    assert str(err).startswith("%s:%d:" % (path, line))


def test_save_without_model_and_to_a_missing_directory_raise_save_error(tmp_path, shapes_path,
                                                                       shapes_model):
    before = shapes_path.read_bytes()
    with yox.open(shapes_path) as f:
        with pytest.raises(yox.SaveError) as e:
            f.save()
        assert e.value.message == "model required to save data"
        f.model = shapes_model
        target = tmp_path / "no" / "such" / "dir.xtf"
        with pytest.raises(yox.SaveError) as e:
            f.save_as(target)
        assert e.value.message.startswith("cannot write file '%s'" % target)
        assert e.value.file == str(target)
    assert shapes_path.read_bytes() == before


def test_compile_error_names_the_model_file_line_and_column(tmp_path):
    broken = tmp_path / "Broken.ili"
    broken.write_text("INTERLIS 2.3;\nMODEL Broken (en) AT \"x\" VERSION \"1\" =\n"
                      "  TOPIC T =\n    CLASS C =\n      A : NoSuchType;\n"
                      "    END C;\n  END T;\nEND Broken.\n")
    with pytest.raises(yox.CompileError) as e:
        yox.compile(broken)
    err = e.value
    assert err.file == str(broken)
    assert err.line == 5 and err.column is not None
    assert "NoSuchType" in err.message
    assert err.problems[-1].message.startswith("model compilation failed")


def test_error_handler_gets_what_reading_reports(tmp_path, problems_seen):
    path = tmp_path / "twice.xtf"
    # A second geometry in one attribute is left out, reported, and the read goes on.
    path.write_text(
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<TRANSFER xmlns="http://www.interlis.ch/INTERLIS2.3">\n'
        '<HEADERSECTION SENDER="s" VERSION="2.3"><MODELS/></HEADERSECTION>\n'
        '<DATASECTION><Shapes.Things BID="b1">\n'
        '<Shapes.Things.Thing TID="t1"><Pos><COORD><C1>1</C1><C2>2</C2></COORD>'
        '<COORD><C1>3</C1><C2>4</C2></COORD></Pos></Shapes.Things.Thing>\n'
        '</Shapes.Things></DATASECTION></TRANSFER>\n')
    with yox.open(path) as f:
        assert len(f.problems) == 1
        assert problems_seen == f.problems
        p = f.problems[0]
        assert (p.file, p.line, p.severity) == (str(path), 5, "error")
        assert "t1" in p.message and "Pos" in p.message
        assert next(iter(next(iter(f))))["Pos"]["C1"] == "1"
    assert yox.set_error_handler(None) == problems_seen.append
    with pytest.raises(TypeError):
        yox.set_error_handler("not callable")


def test_an_exception_of_the_handler_leaves_the_call(tmp_path, problems_seen):
    def handler(problem):
        raise RuntimeError("stop: " + problem.message)
    yox.set_error_handler(handler)
    with pytest.raises(RuntimeError, match="stop: File"):
        yox.open(tmp_path / "missing.xtf")


@pytest.fixture
def opened(shapes_path):
    f = yox.open(shapes_path)
    basket = next(iter(f))
    obj = next(iter(basket))
    yield f, basket, obj
    f.close()


# (call, exception): each made on a file, a basket and an object that are open.
MISUSE = [
    (lambda f, b, o: yox.open(None), TypeError),
    (lambda f, b, o: yox.open(42), TypeError),
    (lambda f, b, o: yox.open(""), ValueError),
    (lambda f, b, o: yox.open("a\0b"), ValueError),
    (lambda f, b, o: yox.open("x.xtf", model="M.ili"), TypeError),
    (lambda f, b, o: yox.stream(None), TypeError),
    (lambda f, b, o: yox.compile(None), ValueError),
    (lambda f, b, o: yox.compile([None]), TypeError),
    (lambda f, b, o: yox.compile(["M.ili"], options="--x"), TypeError),
    (lambda f, b, o: yox.validate(None), TypeError),
    (lambda f, b, o: yox.validate([]), ValueError),
    (lambda f, b, o: yox.validate([f], model="M"), TypeError),
    (lambda f, b, o: yox.validate([3]), TypeError),
    (lambda f, b, o: yox._yox._validate_files([None]), TypeError),
    (lambda f, b, o: o[None], TypeError),
    (lambda f, b, o: o[1], TypeError),
    (lambda f, b, o: o[b"Name"], TypeError),
    (lambda f, b, o: o["Na\0me"], ValueError),
    (lambda f, b, o: o.get(None), TypeError),
    (lambda f, b, o: o.__setitem__("Name", 5), TypeError),
    (lambda f, b, o: o.__setitem__("Name", b"bytes"), TypeError),
    (lambda f, b, o: o.__setitem__("Name", ["a", "b"]), TypeError),
    (lambda f, b, o: o.__setitem__("Name", "a\0b"), ValueError),
    (lambda f, b, o: o.__setitem__("Name", "\ud800"), UnicodeEncodeError),
    (lambda f, b, o: o.__setitem__(None, "x"), TypeError),
    (lambda f, b, o: o.__delitem__(None), TypeError),
    (lambda f, b, o: setattr(o, "tag", None), TypeError),
    (lambda f, b, o: setattr(o, "oid", 3), TypeError),
    (lambda f, b, o: setattr(o, "operation", "insert"), TypeError),
    (lambda f, b, o: setattr(o, "ref_orderpos", -1), TypeError),
    (lambda f, b, o: o.add_object("Tags", None), TypeError),
    (lambda f, b, o: o.remove_value("Tags", "0"), TypeError),
    (lambda f, b, o: o.set_geometry("Pos", "POINT (1 2)"), TypeError),
    (lambda f, b, o: o.set_geometry("Pos", 12), TypeError),
    (lambda f, b, o: o.set_geometry("Pos", b"\x01\x01\x00"), yox.InvalidValueError),
    (lambda f, b, o: o.to_wkb(tolerance="fine"), TypeError),
    (lambda f, b, o: o.wkb, AttributeError),
    (lambda f, b, o: o["Name"].wkb, AttributeError),
    (lambda f, b, o: setattr(b, "kind", 2 ** 40), TypeError),
    (lambda f, b, o: setattr(b, "kind", "full"), TypeError),
    (lambda f, b, o: setattr(b, "topic", None), TypeError),
    (lambda f, b, o: b.new_object(None), TypeError),
    (lambda f, b, o: b.find(7), TypeError),
    (lambda f, b, o: setattr(f, "model", "M.ili"), TypeError),
    (lambda f, b, o: setattr(f, "version", None), TypeError),
    (lambda f, b, o: setattr(f, "sender", 1.5), TypeError),
    (lambda f, b, o: f.save_as(None), TypeError),
    (lambda f, b, o: f.new_basket(None), TypeError),
    (lambda f, b, o: f.add_model(None), TypeError),
    (lambda f, b, o: yox.File(), TypeError),
    (lambda f, b, o: yox.Object(), TypeError),
]


@pytest.mark.parametrize("call,exception", MISUSE)
def test_misuse_raises_and_changes_nothing(opened, call, exception):
    f, basket, obj = opened
    with pytest.raises(exception):
        call(f, basket, obj)
    assert obj["Name"] == "first" and obj.tag == "Shapes.Things.Thing" and basket.kind == 0


# Every use of a closed file's records.
AFTER_CLOSE = [
    lambda f, b, o, v, it: list(f),
    lambda f, b, o, v, it: f.sender,
    lambda f, b, o, v, it: setattr(f, "comment", "x"),
    lambda f, b, o, v, it: f.models,
    lambda f, b, o, v, it: f.model,
    lambda f, b, o, v, it: f.save(),
    lambda f, b, o, v, it: f.save_as("x.xtf"),
    lambda f, b, o, v, it: f.validate(),
    lambda f, b, o, v, it: f.find_basket("b1"),
    lambda f, b, o, v, it: f.new_basket("T"),
    lambda f, b, o, v, it: list(b),
    lambda f, b, o, v, it: b.bid,
    lambda f, b, o, v, it: b.find("t1"),
    lambda f, b, o, v, it: b.new_object("T.C"),
    lambda f, b, o, v, it: o["Name"],
    lambda f, b, o, v, it: o.tag,
    lambda f, b, o, v, it: o.__setitem__("Name", "x"),
    lambda f, b, o, v, it: o.keys(),
    lambda f, b, o, v, it: len(o),
    lambda f, b, o, v, it: repr(o),
    lambda f, b, o, v, it: v["C1"],
    lambda f, b, o, v, it: v.wkb,
    lambda f, b, o, v, it: v.__geo_interface__,
    lambda f, b, o, v, it: next(it),
    lambda f, b, o, v, it: yox.validate(f),
]


@pytest.mark.parametrize("call", AFTER_CLOSE)
def test_records_of_a_closed_file_raise_closed_error(shapes_path, call):
    f = yox.open(shapes_path)
    basket = next(iter(f))
    objects = iter(basket)
    obj = next(objects)
    value = obj["Pos"]
    f.close()
    f.close()  # a second close does nothing
    assert f.closed
    with pytest.raises(yox.ClosedError) as e:
        call(f, basket, obj, value, objects)
    assert isinstance(e.value, ValueError) and "closed" in str(e.value)


def test_objects_of_another_file_cannot_be_set_as_values(shapes_path, tmp_path):
    other = tmp_path / "other.xtf"
    other.write_bytes(shapes_path.read_bytes())
    with yox.open(shapes_path) as a, yox.open(other) as b:
        oa = next(iter(next(iter(a))))
        ob = next(iter(next(iter(b))))
        with pytest.raises(ValueError, match="another file"):
            oa["Pos"] = ob["Pos"]
        # ... but a geometry value through its WKB.
        oa.set_geometry("Pos", ob["Pos"])
        assert oa["Pos"]["C1"] == "2600000"
        # An object cannot become a value of itself.
        with pytest.raises(yox.InvalidValueError, match="holds the object"):
            oa["Self"] = oa
