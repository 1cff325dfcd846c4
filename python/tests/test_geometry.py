"""Geometry values as __geo_interface__ and WKB, taken by shapely, and set from WKB."""

import math
import struct

import pytest
import shapely.geometry
import shapely.wkb

import yox
from conftest import SOURCE

GEOMETRY_XTF = SOURCE / "tests" / "data" / "geometry.xtf"


@pytest.fixture
def shape_object():
    with yox.open(GEOMETRY_XTF) as f:
        yield next(iter(next(iter(f))))


def wkb_type(wkb):
    order = "<" if wkb[0] == 1 else ">"
    return struct.unpack(order + "I", wkb[1:5])[0]


# attribute, GeoJSON type, WKB type code, what shapely sees
CASES = [
    ("Pos", "Point", 1001, lambda g: g.has_z and (g.x, g.y, g.z) == (2600000.0, 1200000.0, 400.5)),
    ("Line", "LineString", 2,
     lambda g: g.coords[0] == (1.0, 1.0) and g.coords[-1] == (3.0, 3.0) and len(g.coords) > 4),
    ("Clipped", "MultiLineString", 5,
     lambda g: [list(p.coords) for p in g.geoms] == [[(1, 1), (2, 2)], [(3, 3), (4, 4)]]),
    ("Area", "Polygon", 3,
     lambda g: list(g.exterior.coords) == [(0, 0), (10, 0), (10, 10), (0, 0)]
     and [list(r.coords)[:3] for r in g.interiors] == [[(2, 2), (3, 2), (2, 2)]]),
]


@pytest.mark.parametrize("attr,geojson,code,check", CASES, ids=[c[0] for c in CASES])
def test_geometry_values_reach_shapely_both_ways(shape_object, attr, geojson, code, check):
    value = shape_object[attr]
    interface = value.__geo_interface__
    assert interface["type"] == geojson
    from_interface = shapely.geometry.shape(value)
    from_wkb = shapely.wkb.loads(value.wkb)
    assert wkb_type(value.wkb) == code
    assert check(from_interface) and check(from_wkb)
    assert from_interface.equals(from_wkb)


def test_arcs_are_stroked_within_the_tolerance_or_kept(shape_object):
    line = shape_object["Line"]
    # The arc from (1, 1) through (1.5, 1.7) to (2, 2).
    ax, ay, bx, by, cx, cy = 1, 1, 1.5, 1.7, 2, 2
    d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by))
    ux = ((ax**2 + ay**2) * (by - cy) + (bx**2 + by**2) * (cy - ay) + (cx**2 + cy**2) * (ay - by)) / d
    uy = ((ax**2 + ay**2) * (cx - bx) + (bx**2 + by**2) * (ax - cx) + (cx**2 + cy**2) * (bx - ax)) / d
    radius = math.hypot(ax - ux, ay - uy)
    for tolerance in (0.1, 0.001):
        stroked = shapely.wkb.loads(line.to_wkb(tolerance=tolerance))
        arc_points = [p for p in stroked.coords if p[0] <= 2 and p != (1.0, 1.0)]
        assert all(abs(math.hypot(x - ux, y - uy) - radius) < 1e-9 for x, y in arc_points)
        # Every chord stays within the tolerance of the arc.
        coords = [(1.0, 1.0)] + arc_points
        for (x1, y1), (x2, y2) in zip(coords, coords[1:]):
            mid = ((x1 + x2) / 2, (y1 + y2) / 2)
            assert radius - math.hypot(mid[0] - ux, mid[1] - uy) <= tolerance + 1e-12
    coarse = len(shapely.wkb.loads(line.to_wkb(tolerance=0.1)).coords)
    fine = len(shapely.wkb.loads(line.to_wkb(tolerance=0.001)).coords)
    assert fine > coarse
    assert wkb_type(line.to_wkb(stroke=False)) == 9  # CompoundCurve: an arc and a straight
    assert wkb_type(shape_object["Area"].to_wkb(multi=True)) == 6


def test_objects_that_are_no_geometry_have_no_geo_interface(shape_object):
    assert not hasattr(shape_object, "__geo_interface__")
    assert not hasattr(shape_object["Tags"][0], "wkb")
    with pytest.raises(AttributeError, match="not a geometry value"):
        shape_object.to_wkb()


def test_broken_geometry_raises_with_the_library_message(tmp_path):
    path = tmp_path / "bad.xtf"
    path.write_text(GEOMETRY_XTF.read_text(encoding="utf-8").replace(
        "<C2>1200000.000</C2>", "<C2>abc</C2>"), encoding="utf-8")
    with yox.open(path) as f:
        pos = next(iter(next(iter(f))))["Pos"]
        with pytest.raises(yox.InvalidValueError) as e:
            pos.__geo_interface__
        assert e.value.message == "C2 of a COORD value is not a number: 'abc'"


@pytest.mark.parametrize("attr,geometry,decimals,c1", [
    ("Pos", shapely.geometry.Point(2600000.5, 1200000.25), 3, "2600000.500"),
    ("Pos", shapely.geometry.Point(2600000.5, 1200000.25), -1, "2600000.5"),
    ("Line", shapely.geometry.LineString([(10, 20), (30, 40), (50, 20)]), 3, None),
    ("Area", shapely.geometry.Polygon([(0, 0), (100, 0), (100, 100), (0, 0)],
                                      [[(10, 5), (50, 5), (50, 40), (10, 5)]]), 3, None),
])
def test_geometry_set_from_shapely_is_saved_and_read_back(tmp_path, shapes_path, shapes_model,
                                                          attr, geometry, decimals, c1):
    out = tmp_path / "out.xtf"
    with yox.open(shapes_path, model=shapes_model) as f:
        obj = next(iter(next(iter(f))))
        obj.set_geometry(attr, geometry, decimals=decimals)
        if c1 is not None:
            assert obj[attr]["C1"] == c1
        f.save_as(out)
    with yox.open(out) as f:
        obj = next(iter(next(iter(f))))
        again = shapely.geometry.shape(obj[attr])
        assert again.equals(geometry)
        assert shapely.wkb.loads(obj[attr].wkb).equals(geometry)


def test_set_geometry_takes_bytes_and_none(shapes_path):
    with yox.open(shapes_path) as f:
        obj = next(iter(next(iter(f))))
        obj.set_geometry("Pos", bytearray(shapely.geometry.Point(1, 2, 3).wkb))
        assert (obj["Pos"]["C1"], obj["Pos"]["C3"]) == ("1", "3")
        obj.set_geometry("Pos", memoryview(shapely.geometry.Point(4, 5).wkb))
        assert obj["Pos"].__geo_interface__ == {"type": "Point", "coordinates": (4.0, 5.0)}
        obj.set_geometry("Pos", None)
        assert "Pos" not in obj
        with pytest.raises(yox.InvalidValueError, match="WKB"):
            obj.set_geometry("Pos", shapely.geometry.MultiPoint([(1, 2), (3, 4)]).wkb)
        assert "Pos" not in obj
