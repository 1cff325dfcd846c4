/*
 * Carries geometry between the library's objects and Python as ISO WKB. wkbOf reads it for to_wkb,
 * wkb and __geo_interface__; setGeometry writes it, with wkbArg first reducing what Python passes
 * to plain bytes. The library is called under the owner's lock, and the results are judged after
 * the lock is given back, from what was copied out. bindGeometry adds all of this to the Object
 * class while bindObject is still defining it.
 */
#include "geometry.h"

#include <cstring>
#include <string>

namespace yoxpy {

namespace {

bool isGeometryTag(const std::optional<std::string> &tag) {
    return tag &&
           (*tag == "COORD" || *tag == "POLYLINE" || *tag == "MULTISURFACE" || *tag == "SURFACE");
}

// The object's WKB. An object that is no geometry value raises AttributeError (so that
// hasattr(obj, "__geo_interface__") tells geometry from other objects); a geometry value
// that cannot be written as WKB (an ordinate that is no number, a line of one point)
// raises InvalidValueError with the library's message.
py::bytes wkbOf(Object &o, int flags, double tolerance) {
    Reports reports;
    std::optional<std::string> tag;
    std::string wkb = locked(*o.owner, Object::kWhat, [&] {
        tag = copyText(yox_getobjecttag(o.h));
        std::string out;
        if (!isGeometryTag(tag)) return out;
        // A null buffer asks for the size, and the second call fills a buffer of that size. Both
        // run under one lock, so the value cannot change in between. A size of 0, or a second size
        // that differs, leaves the result empty, which is reported as a failure below.
        const std::size_t size = yox_getwkb(o.h, flags, tolerance, nullptr, 0);
        if (size == 0) return out;
        out.resize(size);
        if (yox_getwkb(o.h, flags, tolerance, reinterpret_cast<unsigned char *>(&out[0]), size) !=
            size)
            out.clear();
        return out;
    });
    // The result is empty both for an object of another kind and for a geometry that could not be
    // written, so the tag copied under the lock decides which exception is raised.
    if (!isGeometryTag(tag))
        throw py::attribute_error("a '" + tag.value_or("") +
                                  "' object is not a geometry value (COORD, POLYLINE, "
                                  "MULTISURFACE or SURFACE)");
    if (wkb.empty()) fail("value", reports, std::nullopt, "the geometry cannot be written as WKB");
    reports.problems();
    return py::bytes(wkb);
}

// WKB from bytes, a bytes-like object, or an object with a `wkb` attribute of bytes (a
// shapely geometry, a geometry value of this module).
std::string wkbArg(py::handle value) {
    py::object source = py::reinterpret_borrow<py::object>(value);
    // A buffer is used as it is, even if it also has a wkb attribute. The attribute is followed
    // one step: what it gives must itself be a buffer.
    if (!PyObject_CheckBuffer(source.ptr()) && py::hasattr(source, "wkb"))
        source = source.attr("wkb");
    if (PyUnicode_Check(source.ptr()) || !PyObject_CheckBuffer(source.ptr()))
        throw py::type_error(
            "a geometry is WKB (bytes) or an object with a .wkb (a shapely "
            "geometry), not " +
            std::string(Py_TYPE(value.ptr())->tp_name));
    // PyBUF_CONTIG_RO asks for contiguous memory, so view.len bytes can be copied in one piece; a
    // memoryview with gaps raises here. The copy lets the view be released before the library is
    // called.
    Py_buffer view;
    if (PyObject_GetBuffer(source.ptr(), &view, PyBUF_CONTIG_RO) != 0)
        throw py::error_already_set();
    std::string bytes(static_cast<const char *>(view.buf), static_cast<std::size_t>(view.len));
    PyBuffer_Release(&view);
    return bytes;
}

void setGeometry(Object &o, py::handle key, py::handle value, int decimals) {
    const std::string name = textArg(key, "attribute name");
    // None has to be handled before wkbArg, which would refuse it with a TypeError.
    if (value.is_none()) {
        locked(*o.owner, Object::kWhat, [&] { yox_setattrundefined(o.h, name.c_str()); });
        return;
    }
    const std::string wkb = wkbArg(value);
    Reports reports;
    const int rc = locked(*o.owner, Object::kWhat, [&] {
        return yox_setattrwkb(o.h, name.c_str(),
                              reinterpret_cast<const unsigned char *>(wkb.data()), wkb.size(),
                              decimals);
    });
    if (rc != YOX_OK) fail("value", reports, std::nullopt, "the WKB was refused");
    reports.problems();
}

}  // namespace

void bindGeometry(py::class_<Object> &c) {
    c.def(
        "to_wkb",
        [](Object &o, bool stroke, double tolerance, bool multi) {
            return wkbOf(o, (stroke ? YOX_WKB_STROKE : 0) | (multi ? YOX_WKB_MULTI : 0), tolerance);
        },
        py::arg("stroke") = true, py::arg("tolerance") = 0.0, py::arg("multi") = false,
        "ISO WKB (little endian) of a geometry value. stroke: arcs become straight segments "
        "no farther than `tolerance` from the arc (0: 1 mm); without it arcs stay arcs "
        "(CircularString, CompoundCurve, CurvePolygon). multi: a line or surface of one part "
        "as a multi geometry.");
    c.def_property_readonly(
        "wkb", [](Object &o) { return wkbOf(o, YOX_WKB_STROKE, 0.0); },
        "ISO WKB of a geometry value, arcs stroked to 1 mm (what shapely.wkb.loads takes).");
    c.def_property_readonly(
        "__geo_interface__",
        [](Object &o) {
            // wkbOf comes first, so an object that is no geometry raises AttributeError before the
            // Python helper is imported.
            py::bytes wkb = wkbOf(o, YOX_WKB_STROKE, 0.0);
            return py::module_::import("yox._geometry").attr("geo_interface")(wkb);
        },
        "A GeoJSON-like dict of a geometry value (Point, LineString, Polygon, "
        "MultiLineString, MultiPolygon), arcs stroked to 1 mm.");
    c.def("set_geometry", &setGeometry, py::arg("name"), py::arg("geometry"),
          py::arg("decimals") = -1,
          "Makes the geometry (WKB bytes, or an object with .wkb such as a shapely geometry) "
          "the attribute's only value; None removes the attribute. decimals: the ordinates' "
          "decimals (-1: the shortest text that reads back as the same number).");
}

}  // namespace yoxpy
