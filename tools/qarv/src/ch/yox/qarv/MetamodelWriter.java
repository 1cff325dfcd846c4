package ch.yox.qarv;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * Writes compiled models as an XTF 2.2 transfer file whose one basket ({@code yox04.metamodel})
 * holds the objects of the yox04 meta-model described in docs/metamodel.md. One object per
 * line; ids are {@code x} followed by a running number.
 */
final class MetamodelWriter {
    static final String TOPIC = "yox04.metamodel";
    static final String NS = "http://www.interlis.ch/INTERLIS2.2";

    /** One meta-model object: its tag, id and elements in writing order. */
    private static final class Obj {
        final String tag;
        final String tid;
        final StringBuilder body = new StringBuilder();

        Obj(String tag, String tid) {
            this.tag = tag;
            this.tid = tid;
        }

        Obj text(String name, String value) {
            if (value != null) {
                body.append('<').append(name).append('>').append(escapeText(value)).append("</").append(name).append('>');
            }
            return this;
        }

        Obj flag(String name, boolean value) {
            return text(name, value ? "true" : "false");
        }

        /** A property that is written only when it holds; absent means false. */
        Obj opt(String name, boolean value) {
            return value ? text(name, "true") : this;
        }

        Obj ref(String name, Obj target) {
            if (target != null) {
                body.append('<').append(name).append(" REF=\"").append(escapeAttr(target.tid)).append("\"></").append(name).append('>');
            }
            return this;
        }

        Obj ref(String name, Obj target, int orderPos) {
            body.append('<').append(name).append(" REF=\"").append(escapeAttr(target.tid))
                    .append("\" ORDER_POS=\"").append(orderPos).append("\"></").append(name).append('>');
            return this;
        }
    }

    private final List<Obj> objects = new ArrayList<>();
    private final Map<Object, Obj> byElement = new HashMap<>();
    private int nextId = 1;

    private Obj newObj(String shortTag, Object element) {
        Obj o = new Obj(TOPIC + "." + shortTag, "x" + nextId++);
        objects.add(o);
        if (element != null) {
            byElement.put(element, o);
        }
        return o;
    }

    /**
     * Builds the whole document.
     *
     * @param name the name given to the TransferDescription (the first model compiled)
     * @param models the models in import order, the built-in model included
     */
    static String write(String name, List<Ili.Model> models, Compiler compiler, String comment) throws CompileException {
        MetamodelWriter w = new MetamodelWriter();
        w.build(name, models, compiler);
        return w.document(comment);
    }

    /** A transfer file with an empty data section: what is written when compiling fails. */
    static String emptyDocument(String comment) {
        return new MetamodelWriter().documentFrame(comment, "");
    }

    private void build(String name, List<Ili.Model> models, Compiler compiler) throws CompileException {
        Obj td = newObj("TransferDescription", null).text("name", name);
        // First pass: objects for every element, so that references can point forward or back.
        for (Ili.Model m : models) {
            newObj("Model", m);
            for (Ili.Viewable v : m.viewables) {
                declare(v);
            }
            for (Ili.Topic t : m.topics) {
                newObj("Topic", t);
                for (Ili.Viewable v : t.viewables) {
                    declare(v);
                }
            }
        }
        for (Ili.Model m : models) {
            Obj o = byElement.get(m);
            o.text("name", m.name).ref("container", td).text("iliVersion", m.iliVersion).text("kind", m.kind)
                    .opt("contracted", m.contracted).text("language", m.language).text("at", m.uri)
                    .text("version", m.version).text("versionExplanation", m.versionExplanation)
                    .text("translationOf", m.translationOf).opt("builtin", m.builtin);
            if (!m.builtin) {
                o.text("file", m.file);
            }
            for (Ili.Import imp : m.imports) {
                o.ref("imports", byElement.get(imp.model));
            }
            for (Ili.Import imp : m.imports) {
                if (imp.unqualified) {
                    o.ref("importsUnqualified", byElement.get(imp.model));
                }
            }
            for (Ili.Viewable v : m.viewables) {
                fill(v, o);
            }
            for (Ili.Topic t : m.topics) {
                Obj to = byElement.get(t);
                to.text("name", t.name).ref("container", o).flag("abstract", t.isAbstract).opt("final", t.isFinal)
                        .opt("viewTopic", t.view).ref("extends", byElement.get(t.base));
                for (Ili.Topic d : t.dependsOn) {
                    to.ref("dependsOn", byElement.get(d));
                }
                for (Ili.Viewable v : t.viewables) {
                    fill(v, to);
                }
            }
        }
        for (Ili.Model m : models) {
            Compiler.forEachViewable(m, v -> {
                int pos = 1;
                for (Compiler.Element e : compiler.elements(v)) {
                    Obj member = byElement.get(e.attribute != null ? e.attribute : e.role);
                    newObj("ViewableAttributesAndRoles", null).ref("viewable", byElement.get(v))
                            .ref("attributesAndRoles", member, pos++);
                }
            });
        }
        buildTypes(models, compiler);
    }

    /** The objects of the resolved types: Units, Domains, Types, Constraints (docs/metamodel.md section 7). */
    private void buildTypes(List<Ili.Model> models, Compiler compiler) throws CompileException {
        List<Ili.Unit> units = new ArrayList<>();
        List<Ili.Domain> domains = new ArrayList<>();
        List<Ili.Constraint> constraints = new ArrayList<>();
        for (Ili.Model m : models) {
            units.addAll(m.units);
            domains.addAll(m.domainDefs);
            for (Ili.Topic t : m.topics) {
                units.addAll(t.units);
                domains.addAll(t.domainDefs);
            }
            Compiler.forEachViewable(m, v -> constraints.addAll(v.constraints));
        }
        for (Ili.Unit u : units) {
            newObj("Unit", u);
        }
        for (Ili.Domain d : domains) {
            newObj("Domain", d);
        }
        for (Ili.Type t : compiler.types.types) {
            newObj("Type", t);
        }
        for (Ili.Unit u : units) {
            byElement.get(u).text("name", u.name).ref("container", byElement.get(u.topic != null ? u.topic : u.model))
                    .opt("abstract", u.isAbstract).ref("extends", byElement.get(u.base)).text("shortName", u.shortName);
        }
        for (Ili.Domain d : domains) {
            byElement.get(d).text("name", d.name).ref("container", byElement.get(d.topic != null ? d.topic : d.model))
                    .opt("abstract", d.isAbstract).opt("final", d.isFinal).ref("extends", byElement.get(d.base))
                    .ref("type", byElement.get(d.type));
        }
        for (Ili.Type t : compiler.types.types) {
            Obj o = byElement.get(t).text("kind", t.kind).text("text", t.text).ref("domain", byElement.get(t.domain))
                    .opt("mandatory", t.mandatory);
            elements(o, t.elements);
        }
        for (Ili.Constraint c : constraints) {
            Obj o = newObj("Constraint", c).ref("container", byElement.get(c.container));
            elements(o, c.elements);
        }
        for (Ili.Model m : models) {
            for (Ili.Topic t : m.topics) {
                byElement.get(t).ref("oid", byElement.get(t.oidType)).ref("basketOid", byElement.get(t.basketOidType));
            }
            Compiler.forEachViewable(m, v -> {
                byElement.get(v).ref("oid", byElement.get(v.oidType)).opt("noOid", v.noOid);
                for (Ili.Attribute a : v.attributes) {
                    byElement.get(a).ref("resolvedType", byElement.get(a.resolvedType))
                            .flag("mandatoryResolved", TypeResolver.mandatory(a));
                }
            });
        }
    }

    private void elements(Obj o, List<Object[]> elements) {
        for (Object[] e : elements) {
            if (e[1] instanceof String) {
                o.text((String) e[0], (String) e[1]);
            } else {
                o.ref((String) e[0], byElement.get(e[1]));
            }
        }
    }

    private void declare(Ili.Viewable v) {
        newObj(v.kind == Ili.ViewableKind.ASSOCIATION ? "AssociationDef" : "Table", v);
        for (Ili.Role r : v.roles) {
            newObj("Role", r);
        }
        for (Ili.Attribute a : v.attributes) {
            newObj("Attribute", a);
        }
    }

    private void fill(Ili.Viewable v, Obj container) {
        Obj o = byElement.get(v);
        o.text("name", v.name).ref("container", container);
        if (v.kind != Ili.ViewableKind.ASSOCIATION) {
            o.text("kind", v.kind.name());
        }
        o.flag("abstract", v.isAbstract).opt("final", v.isFinal).opt("extended", v.extended)
                .ref("extends", byElement.get(v.base));
        if (v.kind == Ili.ViewableKind.ASSOCIATION) {
            o.flag("ownIdentity", v.oid).opt("derived", v.derived).flag("embedded", v.root().embedded);
            if (v.associationCardinalityMax != 0) {
                o.text("cardinalityMax", v.associationCardinalityMax < 0 ? "*" : String.valueOf(v.associationCardinalityMax));
            }
        }
        for (Ili.Role r : v.roles) {
            Obj ro = byElement.get(r);
            ro.text("name", r.name).ref("container", o).text("cardinalityMin", String.valueOf(r.min))
                    .text("cardinalityMax", r.max < 0 ? "*" : String.valueOf(r.max)).text("strength", r.strength)
                    .opt("ordered", r.ordered).opt("external", r.external).opt("extended", r.extended)
                    .ref("extends", byElement.get(r.extendsRole));
            for (Ili.Viewable t : r.targets) {
                ro.ref("target", byElement.get(t));
            }
            for (Ili.Viewable h : r.embeddedIn) {
                ro.ref("embeddedIn", byElement.get(h));
            }
        }
        for (Ili.Attribute a : v.attributes) {
            byElement.get(a).text("name", a.name).ref("container", o).text("type", a.type)
                    .flag("mandatory", a.mandatory).text("collection", a.collection)
                    .ref("typeRef", byElement.get(a.typeViewable)).ref("lineAttributes", byElement.get(a.lineAttributes))
                    .text("xtfForm", a.xtfForm).opt("extended", a.extended)
                    .ref("extends", byElement.get(a.extendsAttribute)).opt("transient", a.isTransient)
                    .opt("derived", a.derived).opt("parameter", a.parameter)
                    .opt("abstract", a.isAbstract).opt("final", a.isFinal);
        }
    }

    private String document(String comment) {
        StringBuilder sb = new StringBuilder();
        sb.append("    <").append(TOPIC).append(" BID=\"x1\">\n");
        for (Obj o : objects) {
            sb.append("      <").append(o.tag).append(" TID=\"").append(escapeAttr(o.tid)).append("\">")
                    .append(o.body).append("</").append(o.tag).append(">\n");
        }
        sb.append("    </").append(TOPIC).append(">\n");
        return documentFrame(comment, sb.toString());
    }

    private String documentFrame(String comment, String baskets) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                + "<TRANSFER xmlns=\"" + NS + "\">\n"
                + "  <HEADERSECTION VERSION=\"2.2\" SENDER=\"qarv\">\n"
                + "    <ALIAS></ALIAS>\n"
                + "    <COMMENT>" + escapeText(comment) + "</COMMENT>\n"
                + "  </HEADERSECTION>\n"
                + "  <DATASECTION>\n"
                + baskets
                + "  </DATASECTION>\n"
                + "</TRANSFER>\n";
    }

    /** Escapes element text; line ends and tabs become character references, so an object stays on one line. */
    static String escapeText(String s) {
        StringBuilder sb = new StringBuilder(s.length());
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            switch (c) {
                case '&': sb.append("&amp;"); break;
                case '<': sb.append("&lt;"); break;
                case '>': sb.append("&gt;"); break;
                case '\n': sb.append("&#xA;"); break;
                case '\r': sb.append("&#xD;"); break;
                case '\t': sb.append("&#x9;"); break;
                default:
                    if (c >= 0x20 || c == 0x85) {
                        sb.append(c);
                    }
            }
        }
        return sb.toString();
    }

    /** Escapes an attribute value. */
    static String escapeAttr(String s) {
        return escapeText(s).replace("\"", "&quot;");
    }
}
