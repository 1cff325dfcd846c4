"""Reading, walking, changing, saving and reading back files; header, basket and object
fields; texts; streams."""

import shutil

import pytest

import yox
from conftest import CORPUS, compiled

# Each corpus file with the models that save it, an attribute of text values to change,
# and what reading reports.
CORPUS_CASES = [
    ("grundstuecksbeschrieb.xtf", ["KS3-20060703.ili"], "Gebaeudeart", []),
    ("Obuc_Mutation_948_2014_07_17.xml", ["KS3-20060703.ili"], None, []),
    ("VOLLZUG_SO0200002401_1531_20180105113131.xml", ["KS3-20060703.ili"], None, []),
    ("NP_Example.xtf", ["NP_73_CH_de_ili2.ili"], None,
     [(3, 'The VERSION attribute must be "2.2"')]),
    ("RoadsExdm2ien.xml", ["RoadsExdm2ien.ili"], "Type", []),
    ("TheCity_V1-beszel.xtf", ["TheCityAndTheCity_V1.ili"], None, []),
]


def snapshot(f):
    """Everything read, as plain Python values: baskets with their objects' texts."""
    def values(o):
        return sorted((k, [value(x) for x in o.getlist(k)]) for k in o.keys())

    def value(v):
        return (v.tag, v.ref_oid, values(v)) if isinstance(v, yox.Object) else v
    return [(b.topic, b.bid, [(o.tag, o.oid, values(o)) for o in b]) for b in f]


def first_text_attribute(f, preferred):
    for basket in f:
        for obj in basket:
            for name, value in obj.items():
                if isinstance(value, str) and (preferred is None or name == preferred):
                    return basket.bid, obj.oid, name
    raise AssertionError("no text attribute found")


@pytest.mark.parametrize("name,models,attribute,reported", CORPUS_CASES, ids=[c[0] for c in CORPUS_CASES])
def test_corpus_file_walked_changed_saved_and_read_back(tmp_path, name, models, attribute,
                                                         reported):
    copy = tmp_path / name
    shutil.copy(CORPUS / name, copy)
    model = compiled(*[CORPUS / m for m in models], modeldir=[str(CORPUS)])
    new_text = "geändert 🏠 <&> \"q\""
    with yox.open(copy, model=model) as f:
        assert [(p.line, p.message) for p in f.problems] == reported
        before = snapshot(f)
        assert sum(len(objects) for _, _, objects in before) > 0
        bid, oid, attr = first_text_attribute(f, attribute)
        obj = f.find_basket(bid).find(oid)
        obj[attr] = new_text
        assert obj[attr] == new_text
        f.save()
    with yox.open(copy) as again:
        assert again.find_basket(bid).find(oid)[attr] == new_text
        after = snapshot(again)
    # Only the one value changed.
    changed = [(b, o) for b, o in zip(before, after) if b != o]
    assert len(changed) == 1
    assert [len(objects) for _, _, objects in before] == [len(objects) for _, _, objects in after]


def test_texts_survive_set_save_open_get(tmp_path, shapes_path, shapes_model):
    texts = {
        "umlauts": "Grundstück Größe Äsch",
        "emoji": "🏠🇨🇭 (flag) 𝄞",
        "xml specials": "<a> & <b> \"x\" 'y' ]]> &amp;",
        "line breaks": "one\ntwo\r\nthree",
        "spaces": "  leading and trailing  ",
        "empty": "",
    }
    with yox.open(shapes_path, model=shapes_model) as f:
        basket = next(iter(f))
        for i, (label, text) in enumerate(texts.items()):
            obj = basket.new_object("Shapes.Things.Thing", "n%d" % i)
            obj["Name"] = label
            obj["Note"] = text
        f.sender = texts["emoji"] + texts["xml specials"]
        f.comment = texts["umlauts"]
        basket.bid = "b-é"
        f.save()
    with yox.open(shapes_path) as f:
        assert f.sender == texts["emoji"] + texts["xml specials"]
        assert f.comment == texts["umlauts"]
        basket = f.find_basket("b-é")
        for i, (label, text) in enumerate(texts.items()):
            obj = basket.find("n%d" % i)
            assert (label, obj["Note"]) == (label, text)


def test_header_basket_and_object_fields(shapes_path):
    with yox.open(shapes_path) as f:
        assert (f.version, f.format, f.sender, f.comment) == ("2.3", "2.3", "shapes tests", "a comment")
        assert f.models == [("Shapes", "1", "http://example.org/shapes")]
        assert f.path == str(shapes_path)
        assert f.model is None
        basket = next(iter(f))
        assert (basket.topic, basket.bid, basket.kind, basket.consistency) == (
            "Shapes.Things", "b1", yox.KIND_FULL, yox.CONSISTENCY_COMPLETE)
        assert (basket.line, basket.topics, basket.start_state) == (5, None, None)
        t1, t2 = list(basket)
        assert (t1.tag, t1.oid, t1.line, t2.oid) == ("Shapes.Things.Thing", "t1", 6, "t2")
        assert set(t1.keys()) == {"Name", "Pos", "Line", "Area", "Tags"}
        f.add_model("Other", None, "http://x")
        assert f.models[-1] == ("Other", None, "http://x")
        f.clear_models()
        assert f.models == []
        basket.kind = yox.KIND_UPDATE
        basket.start_state, basket.end_state = "s1", "s2"
        assert (basket.kind, basket.start_state, basket.end_state) == (yox.KIND_UPDATE, "s1", "s2")
        t1.operation = yox.OP_DELETE
        t1.consistency = yox.CONSISTENCY_ADAPTED
        assert (t1.operation, t1.consistency) == (yox.OP_DELETE, yox.CONSISTENCY_ADAPTED)


@pytest.mark.parametrize("setter,message", [
    (lambda f, b: setattr(b, "kind", 7),
     "yox_setbasketkind: the kind must be YOX_KIND_FULL, YOX_KIND_UPDATE or YOX_KIND_INITIAL, not 7"),
    (lambda f, b: setattr(f, "version", "2.4"),
     "yox_setheadversion: the version must be \"2.2\" or \"2.3\", not '2.4'"),
])
def test_refused_values_raise_with_the_library_message(shapes_path, setter, message):
    with yox.open(shapes_path) as f:
        basket = next(iter(f))
        with pytest.raises(yox.InvalidValueError) as e:
            setter(f, basket)
        assert e.value.message == message
        assert isinstance(e.value, ValueError)
        assert (basket.kind, f.version) == (yox.KIND_FULL, "2.3")


def test_values_as_text_structure_list_and_absent(shapes_path):
    with yox.open(shapes_path) as f:
        t1, t2 = list(next(iter(f)))
        assert t1["Name"] == "first"
        pos = t1["Pos"]
        assert isinstance(pos, yox.Object) and pos.tag == "COORD" and pos["C1"] == "2600000.000"
        tags = t1["Tags"]
        assert [(t.tag, t["Code"]) for t in tags] == [("Shapes.Tag", "a"), ("Shapes.Tag", "b")]
        # One value is the value itself; getlist always gives a list.
        assert t2["Tags"].tag == "Shapes.Tag"
        assert [t["Code"] for t in t2.getlist("Tags")] == ["only"]
        assert t2.getlist("Missing") == []
        with pytest.raises(KeyError):
            t1["Missing"]
        assert t1.get("Missing") is None and t1.get("Missing", 5) == 5
        assert t1.get("Name", 5) == "first"
        assert "Name" in t1 and "Missing" not in t1 and 3 not in t1
        assert len(t1) == 5
        assert dict(t1.items())["Name"] == "first"
        assert sorted(t1) == sorted(t1.keys())
        # The same record gives equal wrappers.
        assert t1["Tags"][0] == t1.getlist("Tags")[0] and t1 != t2
        assert len({t1, next(iter(next(iter(f))))}) == 1


def test_bag_and_list_attributes_are_lists_with_the_model(shapes_path, shapes_model):
    special = ('<Shapes.Things.Special TID="s1"><Name>special</Name>'
               '<Tags><Shapes.Tag><Code>inherited</Code></Shapes.Tag></Tags>'
               '<Extra>x</Extra></Shapes.Things.Special>\n')
    text = shapes_path.read_text(encoding="utf-8")
    shapes_path.write_text(text.replace("</Shapes.Things>", special + "</Shapes.Things>"),
                           encoding="utf-8")
    with yox.open(shapes_path) as f:
        basket = next(iter(f))
        # Without a model one value is the value itself.
        assert basket.find("t2")["Tags"].tag == "Shapes.Tag"
        f.model = shapes_model
        # With it a BAG of one value is a list, also one the class inherits.
        assert [t["Code"] for t in basket.find("t2")["Tags"]] == ["only"]
        s1 = basket.find("s1")
        assert [t["Code"] for t in s1["Tags"]] == ["inherited"]
        assert [t["Code"] for t in s1.get("Tags")] == ["inherited"]
        assert dict(s1.items())["Tags"][0]["Code"] == "inherited"
        assert (s1["Extra"], s1["Name"]) == ("x", "special")
        assert basket.find("t1")["Pos"].tag == "COORD"
        f.model = None
        assert basket.find("t2")["Tags"].tag == "Shapes.Tag"
    with yox.open(shapes_path, model=shapes_model) as f:
        assert isinstance(next(iter(next(iter(f))))["Tags"], list)


def test_set_delete_and_structure_values_are_saved(tmp_path, shapes_path, shapes_model):
    with yox.open(shapes_path, model=shapes_model) as f:
        t1, t2 = list(next(iter(f)))
        t1["Name"] = "renamed"
        del t1["Line"]
        t1["Area"] = None
        with pytest.raises(KeyError):
            del t1["Line"]
        new = t2.add_object("Tags", "Shapes.Tag")
        new["Code"] = "added"
        t1.remove_value("Tags", 0)
        with pytest.raises(IndexError):
            t1.remove_value("Tags", 5)
        t2["Pos"] = t1["Pos"]  # an object of the same file
        f.save_as(tmp_path / "out.xtf")
    with yox.open(tmp_path / "out.xtf") as f:
        t1, t2 = list(next(iter(f)))
        assert t1["Name"] == "renamed"
        assert "Line" not in t1 and "Area" not in t1
        assert [t["Code"] for t in t1.getlist("Tags")] == ["b"]
        assert [t["Code"] for t in t2.getlist("Tags")] == ["only", "added"]
        assert t2["Pos"]["C1"] == "2600000.000"
    # save_as left the original as it was.
    with yox.open(shapes_path) as f:
        assert next(iter(next(iter(f))))["Name"] == "first"


def test_new_file_built_and_saved(tmp_path, shapes_model):
    path = tmp_path / "new.xtf"
    with yox.open(path, allow_missing=True) as f:
        assert list(f) == []
        f.version = "2.3"
        f.model = shapes_model
        basket = f.new_basket("Shapes.Things", "nb")
        obj = basket.new_object("Shapes.Things.Thing", "x1")
        obj["Name"] = "neu"
        assert f.save() == []
    with yox.open(path) as f:
        assert snapshot(f) == [("Shapes.Things", "nb", [("Shapes.Things.Thing", "x1", [("Name", ["neu"])])])]
        assert f.format == "2.3"


def test_stream_gives_the_objects_of_open_in_order(corpus):
    path = corpus / "RoadsExdm2ien.xml"
    with yox.open(path) as f:
        expected = [(b.bid, o.tag, o.oid) for b in f for o in b]
    with yox.stream(path) as s:
        streamed = [(s.basket.bid, o.tag, o.oid) for o in s]
        assert s.version == "2.3" and s.problems == []
    assert streamed == expected and len(expected) > 10


def test_stream_objects_outlive_the_stream_and_a_broken_file_raises_at_its_end(tmp_path):
    path = tmp_path / "broken.xtf"
    text = (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<TRANSFER xmlns="http://www.interlis.ch/INTERLIS2.3">\n'
        '<HEADERSECTION SENDER="s" VERSION="2.3"><MODELS/></HEADERSECTION>\n'
        '<DATASECTION><Shapes.Things BID="b1">\n'
        '<Shapes.Things.Thing TID="t1"><Name>ok</Name></Shapes.Things.Thing>\n'
        '<Shapes.Things.Thing TID="t2"><Name>bad</Nme></Shapes.Things.Thing>\n'
        '</Shapes.Things></DATASECTION></TRANSFER>\n')
    path.write_text(text)
    s = yox.stream(path)
    first = next(s)
    with pytest.raises(yox.ReadError) as e:
        next(s)
    assert (e.value.file, e.value.line) == (str(path), 6)
    assert e.value.problems and e.value.problems == s.problems
    s.close()
    assert s.closed
    with pytest.raises(yox.ClosedError):
        next(s)
    assert (first.oid, first["Name"]) == ("t1", "ok")
    # open refuses the same file.
    with pytest.raises(yox.ReadError) as e:
        yox.open(path)
    assert (e.value.line, e.value.file) == (6, str(path))


def test_reference_values_and_codes_of_an_xtf22_file():
    from conftest import SOURCE
    with yox.open(SOURCE / "tests" / "data" / "geometry.xtf") as f:
        basket = next(iter(f))
        shape = basket.find("1")
        assert (basket.bid, basket.consistency) == ("G1", yox.CONSISTENCY_INCOMPLETE)
        assert (shape.oid, shape.operation) == ("1", yox.OP_UPDATE)
        assert shape["Name"] == 'Grundstück & <Nr> "5"'
        owner = shape["Owner"]
        assert (owner.tag, owner.ref_oid, owner.ref_bid, owner.ref_orderpos) == (None, "2", None, 4)
        assert (shape["Elsewhere"].ref_oid, shape["Elsewhere"].ref_bid) == ("9", "Other")
        link = basket.find("3")
        assert link.consistency == yox.CONSISTENCY_ADAPTED
        to = link["To"]
        assert (to.tag, to.ref_oid, to["Since"]) == ("G.T.LinkAttrs", "2", "2001")
        assert basket.find("2")["Name"] == "Anna"
        assert basket.find("none") is None and f.find_basket("none") is None
        assert [b.bid for b in f] == ["G1", "E"]
