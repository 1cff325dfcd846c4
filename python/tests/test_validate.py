"""Checking files against their model: problems as yox.Problem objects."""

import pytest

import yox
from conftest import DATA, SHAPES_XTF


def invalid_copy(tmp_path, name="invalid.xtf"):
    """SHAPES_XTF with two problems: t2 has no Name (MANDATORY), t1's Name is too long."""
    text = SHAPES_XTF.replace("<Name>second</Name>\n", "").replace(
        "<Name>first</Name>", "<Name>%s</Name>" % ("ä" * 61))
    path = tmp_path / name
    path.write_text(text, encoding="utf-8")
    return path


def check_problems(problems, path):
    errors = [p for p in problems if p.severity == "error"]
    assert len(errors) == 2
    by_oid = {p.oid: p for p in errors}
    assert set(by_oid) == {"t1", "t2"}
    assert "MANDATORY" in by_oid["t2"].message
    assert "61" in by_oid["t1"].message and "60" in by_oid["t1"].message
    for oid, line in (("t1", 6), ("t2", 13)):
        p = by_oid[oid]
        assert (p.file, p.line, p.bid, p.class_name, p.kind) == (
            str(path), line, "b1", "Shapes.Things.Thing", "SemanticError")
        assert p.column is not None and p.attributes["problem"] in p.message


def test_validate_a_path_with_models_compiled(tmp_path):
    path = invalid_copy(tmp_path)
    check_problems(yox.validate(path, models=[DATA / "Shapes.ili"]), path)


def test_validate_a_file_and_several_files(tmp_path, shapes_model, shapes_path):
    path = invalid_copy(tmp_path)
    with yox.open(path, model=shapes_model) as f:
        check_problems(f.validate(), path)
        check_problems(yox.validate(f), path)
        assert f.model is not None
    assert yox.validate(shapes_path, model=shapes_model) == []
    # Checked as one transfer: the second file's TIDs and BID repeat the first's.
    copy = tmp_path / "copy.xtf"
    copy.write_bytes(shapes_path.read_bytes())
    problems = yox.validate([shapes_path, copy], model=shapes_model)
    assert problems and all(p.severity == "error" for p in problems)
    assert any("b1" in p.message for p in problems)


def test_validate_without_model_raises(shapes_path):
    with yox.open(shapes_path) as f:
        with pytest.raises(yox.ValidateError, match="no model"):
            f.validate()
        with pytest.raises(yox.ValidateError):
            yox.validate(f)
    with pytest.raises(ValueError):
        yox.validate(shapes_path, modeldir=["."])


def test_validate_reports_reading_problems_first(tmp_path, shapes_model):
    path = tmp_path / "t.xtf"
    path.write_text(SHAPES_XTF.replace(
        "<Pos><COORD><C1>2600000.000</C1><C2>1200000.000</C2></COORD></Pos>",
        "<Pos><COORD><C1>2600000.000</C1><C2>1200000.000</C2></COORD>"
        "<COORD><C1>1</C1><C2>2</C2></COORD></Pos>"), encoding="utf-8")
    problems = yox.validate(path, model=shapes_model)
    assert [(p.kind, p.line) for p in problems] == [("XmlParseError", 8)]
    assert problems[0].message == ("Second COORD dropped in attribute 'Pos' of object "
                                   "Shapes.Things.Thing (TID t1)")
