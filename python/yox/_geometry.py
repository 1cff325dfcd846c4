"""GeoJSON-like dicts (__geo_interface__) of the ISO WKB the library writes for geometry
values, stroked: Point, LineString, Polygon, MultiLineString, MultiPolygon, 2D or Z."""

import struct

__all__ = ["geo_interface"]

_NAMES = {1: "Point", 2: "LineString", 3: "Polygon", 4: "MultiPoint",
          5: "MultiLineString", 6: "MultiPolygon"}


class _Reader:
    def __init__(self, wkb):
        self.wkb = memoryview(wkb)
        self.at = 0

    def take(self, fmt):
        values = struct.unpack_from(fmt, self.wkb, self.at)
        self.at += struct.calcsize(fmt)
        return values

    def geometry(self):
        start = self.at
        (order,) = self.take("B")
        if order not in (0, 1):
            raise ValueError("WKB: byte order %d at byte %d" % (order, start))
        e = "<" if order == 1 else ">"
        (code,) = self.take(e + "I")
        dims = 3 if code // 1000 == 1 else 2
        kind = code % 1000
        if code // 1000 not in (0, 1) or kind not in _NAMES:
            raise ValueError("WKB: geometry type %d at byte %d has no GeoJSON form"
                             % (code, start))
        point = e + "d" * dims

        def points():
            (n,) = self.take(e + "I")
            return [self.take(point) for _ in range(n)]

        if kind == 1:
            coordinates = self.take(point)
        elif kind == 2:
            coordinates = points()
        elif kind == 3:
            (rings,) = self.take(e + "I")
            coordinates = [points() for _ in range(rings)]
        else:
            (parts,) = self.take(e + "I")
            coordinates = [self.geometry()["coordinates"] for _ in range(parts)]
        return {"type": _NAMES[kind], "coordinates": coordinates}


def geo_interface(wkb):
    """The GeoJSON-like dict of stroked WKB (coordinates as tuples)."""
    reader = _Reader(wkb)
    geometry = reader.geometry()
    if reader.at != len(reader.wkb):
        raise ValueError("WKB: %d bytes left over" % (len(reader.wkb) - reader.at))
    return geometry
