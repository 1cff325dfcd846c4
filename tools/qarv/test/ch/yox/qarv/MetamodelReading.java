package ch.yox.qarv;

import java.io.ByteArrayInputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import javax.xml.parsers.DocumentBuilderFactory;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.Node;

/**
 * Reads the compiler's output the way the C++ library does: structure from nesting only, ids
 * with their leading x stripped, and the attribute order table built from the
 * ViewableAttributesAndRoles entries by following viewable, container and container.
 */
final class MetamodelReading {
    static final String PREFIX = "yox04.metamodel.";

    static final class Value {
        final String text;
        final String ref;
        final int orderPos;

        Value(String text, String ref, int orderPos) {
            this.text = text;
            this.ref = ref;
            this.orderPos = orderPos;
        }
    }

    static final class Obj {
        final String tag;
        final String tid;
        final Map<String, List<Value>> attrs = new LinkedHashMap<>();

        Obj(String tag, String tid) {
            this.tag = tag;
            this.tid = tid;
        }

        String text(String name) {
            List<Value> v = attrs.get(name);
            return v == null ? null : v.get(0).text;
        }

        Value first(String name) {
            List<Value> v = attrs.get(name);
            return v == null ? null : v.get(0);
        }

        List<Value> all(String name) {
            List<Value> v = attrs.get(name);
            return v == null ? List.of() : v;
        }
    }

    final Element root;
    final List<String> basketTags = new ArrayList<>();
    final List<String> basketIds = new ArrayList<>();
    /** The objects of the first basket, in order. */
    final List<Obj> objects = new ArrayList<>();

    private MetamodelReading(Element root) {
        this.root = root;
    }

    static MetamodelReading parse(String xml) throws Exception {
        DocumentBuilderFactory f = DocumentBuilderFactory.newInstance();
        f.setNamespaceAware(true);
        Document doc = f.newDocumentBuilder().parse(new ByteArrayInputStream(xml.getBytes(StandardCharsets.UTF_8)));
        MetamodelReading r = new MetamodelReading(doc.getDocumentElement());
        Element data = null;
        for (Element e : children(r.root)) {
            if (e.getLocalName().equals("DATASECTION")) {
                data = e;
            }
        }
        if (data == null) {
            throw new AssertionError("no DATASECTION");
        }
        boolean first = true;
        for (Element basket : children(data)) {
            r.basketTags.add(basket.getLocalName());
            r.basketIds.add(basket.getAttribute("BID"));
            if (first) {
                for (Element o : children(basket)) {
                    Obj obj = new Obj(o.getLocalName(), strip(o.getAttribute("TID")));
                    for (Element a : children(o)) {
                        Value v;
                        if (a.hasAttribute("REF")) {
                            String pos = a.getAttribute("ORDER_POS");
                            v = new Value(null, strip(a.getAttribute("REF")), pos.isEmpty() ? 0 : Integer.parseInt(pos));
                        } else {
                            v = new Value(a.getTextContent(), null, 0);
                        }
                        obj.attrs.computeIfAbsent(a.getLocalName(), k -> new ArrayList<>()).add(v);
                    }
                    r.objects.add(obj);
                }
            }
            first = false;
        }
        return r;
    }

    static List<Element> children(Element e) {
        List<Element> out = new ArrayList<>();
        for (Node n = e.getFirstChild(); n != null; n = n.getNextSibling()) {
            if (n instanceof Element) {
                out.add((Element) n);
            }
        }
        return out;
    }

    private static String strip(String id) {
        if (!id.startsWith("x")) {
            throw new AssertionError("id without leading x: " + id);
        }
        return id.substring(1);
    }

    Obj byTid(String tid) {
        for (Obj o : objects) {
            if (o.tid.equals(tid)) {
                return o;
            }
        }
        return null;
    }

    Obj deref(Obj from, String attr) {
        Value v = from.first(attr);
        if (v == null || v.ref == null) {
            throw new AssertionError(from.tag + " " + from.tid + " has no reference " + attr);
        }
        Obj o = byTid(v.ref);
        if (o == null) {
            throw new AssertionError(from.tag + " " + from.tid + ": " + attr + " refers to missing " + v.ref);
        }
        return o;
    }

    List<Obj> withTag(String shortTag) {
        List<Obj> out = new ArrayList<>();
        for (Obj o : objects) {
            if (o.tag.equals(PREFIX + shortTag)) {
                out.add(o);
            }
        }
        return out;
    }

    /** The qualified name of a viewable, built as the library does. */
    String qualifiedName(Obj v) {
        Obj c1 = deref(v, "container");
        Obj c2 = deref(c1, "container");
        if (c2.tag.equals(PREFIX + "TransferDescription")) {
            return c1.text("name") + "." + v.text("name");
        }
        return c2.text("name") + "." + c1.text("name") + "." + v.text("name");
    }

    /** The attribute order table: qualified name to element names, sorted by ORDER_POS as the library sorts. */
    Map<String, List<String>> orderTable() {
        Map<String, List<Object[]>> pairs = new LinkedHashMap<>();
        for (Obj o : withTag("ViewableAttributesAndRoles")) {
            Obj v = deref(o, "viewable");
            Obj a = deref(o, "attributesAndRoles");
            pairs.computeIfAbsent(qualifiedName(v), k -> new ArrayList<>())
                    .add(new Object[] {o.first("attributesAndRoles").orderPos - 1, a.text("name")});
        }
        Map<String, List<String>> table = new LinkedHashMap<>();
        for (Map.Entry<String, List<Object[]>> e : pairs.entrySet()) {
            List<Object[]> list = e.getValue();
            list.sort(Comparator.comparingInt(p -> (Integer) p[0]));
            List<String> names = new ArrayList<>();
            for (Object[] p : list) {
                names.add((String) p[1]);
            }
            table.put(e.getKey(), names);
        }
        return table;
    }

    /** The objects with the given short tag and name, for looking a definition up. */
    Obj named(String shortTag, String qualifiedName) {
        for (Obj o : withTag(shortTag)) {
            if (qualifiedName(o).equals(qualifiedName)) {
                return o;
            }
        }
        throw new AssertionError("no " + shortTag + " " + qualifiedName);
    }
}
