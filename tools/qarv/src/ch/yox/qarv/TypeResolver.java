package ch.yox.qarv;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * Reads the type of every attribute and domain and resolves it down to what a check of data
 * needs ({@link Ili.Type}): domain and unit names are followed, enumerations are expanded to
 * their leaves (extensions merged into their base), coordinates get their axes, line types their
 * forms and vertex domain. A type that does not follow the grammar, and a name that names no
 * domain, unit, structure or class, is an error with its place.
 */
final class TypeResolver {
    private final Compiler compiler;
    private final Ili.Model builtin;
    /** How deep domains, attributes and enumerations may nest (a deeper model is refused, not a stack overflow). */
    static final int MAX_DEPTH = 200;
    private int depth;
    /** Every Type made, in the order made. */
    final List<Ili.Type> types = new ArrayList<>();

    TypeResolver(Compiler compiler, Ili.Model builtin) {
        this.compiler = compiler;
        this.builtin = builtin;
    }

    // ---------------------------------------------------------------- domains and attributes

    Ili.Type domainType(Ili.Domain d) throws CompileException {
        if (d.type != null) {
            return d.type;
        }
        if (d.resolving) {
            throw new CompileException(d.model.file, d.at, "domain " + d.name + " is defined by itself");
        }
        if (++depth > MAX_DEPTH) {
            throw new CompileException(d.model.file, d.at, "domain " + d.name + " is defined through more than "
                    + MAX_DEPTH + " other domains");
        }
        d.resolving = true;
        Ili.Type base = null;
        if (d.extendsName != null) {
            d.base = domainByName(d.extendsName, d.model, d.topic);
            if (d.base.isFinal) {
                throw new CompileException(d.model.file, d.extendsName.at, "domain " + d.extendsName + " is FINAL and cannot be extended");
            }
            base = domainType(d.base);
        }
        Reader r = new Reader(d.typeTokens, d.model, d.topic, null, base);
        r.what = "domain " + d.name;
        boolean mandatory = r.at("MANDATORY");
        if (mandatory) {
            r.pos++;
        }
        Ili.Type t = r.whole();
        if (t.domain != null || mandatory) {
            // A domain that only names another domain: a Type of its own, so that it carries its name.
            t = copy(t);
        }
        t.domain = d;
        t.mandatory = mandatory || t.mandatory;
        t.text = Parser.joinTokens(d.typeTokens);
        if (d.model.builtin) {
            builtinKind(d.name, t);
        }
        d.type = t;
        d.resolving = false;
        depth--;
        return t;
    }

    /** The built-in domains that a check knows by name. */
    private static void builtinKind(String name, Ili.Type t) {
        switch (name) {
            case "NAME": t.kind = "NAME"; break;
            case "URI": t.kind = "URI"; break;
            case "BOOLEAN":
                t.kind = "BOOLEAN";
                t.elements.clear();
                t.enumRoots = null;
                break;
            case "XMLDate": t.kind = "DATE"; break;
            case "XMLDateTime": t.kind = "DATETIME"; break;
            case "XMLTime": t.kind = "TIME"; break;
            case "UUIDOID": setOidKind(t, "UUID"); break;
            case "STANDARDOID": setOidKind(t, "STANDARD"); break;
            case "I32OID": setOidKind(t, "I32"); break;
            default: break;
        }
    }

    private static void setOidKind(Ili.Type t, String kind) {
        for (Object[] e : t.elements) {
            if (e[0].equals("oidKind")) {
                e[1] = kind;
            }
        }
    }

    Ili.Type attributeType(Ili.Attribute a) throws CompileException {
        if (a.resolvedType != null) {
            return a.resolvedType;
        }
        if (a.resolving) {
            throw new CompileException(a.owner.model.file, a.at, "the type of attribute " + a.name + " depends on itself");
        }
        if (++depth > MAX_DEPTH) {
            throw new CompileException(a.owner.model.file, a.at, "attribute " + a.name + " narrows more than "
                    + MAX_DEPTH + " definitions");
        }
        a.resolving = true;
        Ili.Type base = a.extendsAttribute != null ? attributeType(a.extendsAttribute) : null;
        Reader r = new Reader(a.typeTokens, a.owner.model, a.owner.topic, a.owner, base);
        r.what = "attribute " + a.name;
        Ili.Type t = r.whole();
        if (t.text == null) {
            t.text = Parser.joinTokens(a.typeTokens);
        }
        a.resolvedType = t;
        a.resolving = false;
        depth--;
        return t;
    }

    /** The type of an {@code OID AS} declaration of a topic or class: it must be an OID type. */
    Ili.Type oidType(List<Token> tokens, Ili.Model model, Ili.Topic topic, Ili.Viewable owner, String what) throws CompileException {
        Reader r = new Reader(tokens, model, topic, owner, null);
        r.what = what;
        Ili.Type t = r.whole();
        if (!t.kind.equals("OID")) {
            throw new CompileException(model.file, tokens.get(0), what + " needs an OID type, but " + Parser.joinTokens(tokens)
                    + " is of kind " + t.kind);
        }
        return t;
    }

    /** MANDATORY in the attribute, in its domain, or in a definition it narrows. */
    static boolean mandatory(Ili.Attribute a) {
        for (Ili.Attribute d = a; d != null; d = d.extendsAttribute) {
            if (d.mandatory || (d.resolvedType != null && d.resolvedType.mandatory)) {
                return true;
            }
        }
        return false;
    }

    private Ili.Type newType(String kind) {
        Ili.Type t = new Ili.Type();
        t.kind = kind;
        types.add(t);
        return t;
    }

    private Ili.Type copy(Ili.Type from) {
        Ili.Type t = newType(from.kind);
        t.text = from.text;
        t.mandatory = from.mandatory;
        for (Object[] e : from.elements) {
            t.elements.add(e.clone());
        }
        if (from.enumRoots != null) {
            t.enumRoots = copyTree(from.enumRoots);
        }
        return t;
    }

    // ---------------------------------------------------------------- names

    Ili.Domain domainByName(Ili.QName q, Ili.Model from, Ili.Topic topic) throws CompileException {
        Ili.Domain d = findDomain(q, from, topic);
        if (d == null) {
            throw new CompileException(from.file, q.at, "unknown domain " + q);
        }
        return d;
    }

    private Ili.Domain findDomain(Ili.QName q, Ili.Model from, Ili.Topic topic) {
        List<String> p = q.parts;
        String name = p.get(p.size() - 1);
        if (p.size() == 1) {
            for (Ili.Topic t = topic; t != null; t = t.base) {
                Ili.Domain d = domainIn(t.domainDefs, name);
                if (d != null) {
                    return d;
                }
            }
            Ili.Domain d = domainIn(from.domainDefs, name);
            for (int i = 0; d == null && i < from.imports.size(); i++) {
                Ili.Import imp = from.imports.get(i);
                if (imp.unqualified && imp.model != null) {
                    d = domainIn(imp.model.domainDefs, name);
                }
            }
            return d != null ? d : domainIn(builtin.domainDefs, name);
        }
        if (p.size() == 2) {
            Ili.Topic t = Compiler.topicOf(from, p.get(0));
            for (Ili.Topic b = t; b != null; b = b.base) {
                Ili.Domain d = domainIn(b.domainDefs, name);
                if (d != null) {
                    return d;
                }
            }
            Ili.Model m = compiler.visibleModelQuietly(p.get(0), from);
            return m == null ? null : domainIn(m.domainDefs, name);
        }
        if (p.size() == 3) {
            Ili.Model m = compiler.visibleModelQuietly(p.get(0), from);
            for (Ili.Topic b = m == null ? null : Compiler.topicOf(m, p.get(1)); b != null; b = b.base) {
                Ili.Domain d = domainIn(b.domainDefs, name);
                if (d != null) {
                    return d;
                }
            }
        }
        return null;
    }

    /** Name indexes of the domain lists of models and topics, built on first use. */
    private final Map<List<Ili.Domain>, Map<String, Ili.Domain>> domainIndexes = new IdentityHashMap<>();

    private Ili.Domain domainIn(List<Ili.Domain> list, String name) {
        Map<String, Ili.Domain> index = domainIndexes.get(list);
        if (index == null) {
            index = new HashMap<>();
            for (Ili.Domain d : list) {
                index.putIfAbsent(d.name, d);
            }
            domainIndexes.put(list, index);
        }
        return index.get(name);
    }

    /** A unit by its short name (its name when it has none), looked up like a domain. */
    Ili.Unit unitByName(Ili.QName q, Ili.Model from, Ili.Topic topic) throws CompileException {
        List<String> p = q.parts;
        String name = p.get(p.size() - 1);
        Ili.Unit u = null;
        if (p.size() == 1) {
            for (Ili.Topic t = topic; u == null && t != null; t = t.base) {
                u = unitIn(t.units, name);
            }
            if (u == null) {
                u = unitIn(from.units, name);
            }
            for (int i = 0; u == null && i < from.imports.size(); i++) {
                Ili.Import imp = from.imports.get(i);
                if (imp.unqualified && imp.model != null) {
                    u = unitIn(imp.model.units, name);
                }
            }
            if (u == null) {
                u = unitIn(builtin.units, name);
            }
        } else if (p.size() == 2) {
            for (Ili.Topic t = Compiler.topicOf(from, p.get(0)); u == null && t != null; t = t.base) {
                u = unitIn(t.units, name);
            }
            Ili.Model m = u == null ? compiler.visibleModelQuietly(p.get(0), from) : null;
            if (m != null) {
                u = unitIn(m.units, name);
            }
        } else if (p.size() == 3) {
            Ili.Model m = compiler.visibleModelQuietly(p.get(0), from);
            for (Ili.Topic t = m == null ? null : Compiler.topicOf(m, p.get(1)); u == null && t != null; t = t.base) {
                u = unitIn(t.units, name);
            }
        }
        if (u == null) {
            throw new CompileException(from.file, q.at, "unknown unit " + q);
        }
        return u;
    }

    private static Ili.Unit unitIn(List<Ili.Unit> list, String name) {
        for (Ili.Unit u : list) {
            if (name.equals(u.shortName != null ? u.shortName : u.name)) {
                return u;
            }
        }
        for (Ili.Unit u : list) {
            if (u.name.equals(name)) {
                return u;
            }
        }
        return null;
    }

    void resolveUnitBase(Ili.Unit u) throws CompileException {
        if (u.extendsName != null) {
            u.base = unitByName(u.extendsName, u.model, u.topic);
        }
    }

    // ---------------------------------------------------------------- enumeration trees

    private static List<Ili.EnumNode> copyTree(List<Ili.EnumNode> roots) {
        List<Ili.EnumNode> out = new ArrayList<>();
        for (Ili.EnumNode n : roots) {
            out.add(n.copy());
        }
        return out;
    }

    /** Merges an extension into a copy of the base tree: known elements get their sub-elements, new ones are appended. */
    private static void merge(List<Ili.EnumNode> into, List<Ili.EnumNode> extension) {
        Map<String, Ili.EnumNode> byName = new HashMap<>();
        for (Ili.EnumNode n : into) {
            byName.put(n.name, n);
        }
        for (Ili.EnumNode e : extension) {
            Ili.EnumNode same = byName.get(e.name);
            if (same == null) {
                Ili.EnumNode c = e.copy();
                byName.put(e.name, c);
                into.add(c);
            } else {
                merge(same.children, e.children);
            }
        }
    }

    private static void leaves(List<Ili.EnumNode> nodes, String prefix, List<String> leaves, List<String> inner, List<String> all) {
        for (Ili.EnumNode n : nodes) {
            String path = prefix + n.name;
            all.add(path);
            if (n.children.isEmpty()) {
                leaves.add(path);
            } else {
                inner.add(path);
                leaves(n.children, path + ".", leaves, inner, all);
            }
        }
    }

    // ---------------------------------------------------------------- the grammar of types

    /** Reads one type from its tokens (without the closing ';'). */
    private final class Reader {
        final List<Token> toks;
        int pos;
        final Ili.Model model;
        final Ili.Topic topic;
        /** The class, structure or association of an attribute; null for a domain. */
        final Ili.Viewable owner;
        /** The type this one narrows (a domain's base, an (EXTENDED) attribute's inherited type), or null. */
        final Ili.Type base;
        /** What the type belongs to, for messages ("attribute Name"). */
        String what;
        int enumDepth;

        Reader(List<Token> toks, Ili.Model model, Ili.Topic topic, Ili.Viewable owner, Ili.Type base) {
            this.toks = toks;
            this.model = model;
            this.topic = topic;
            this.owner = owner;
            this.base = base;
        }

        Token peek() {
            return pos < toks.size() ? toks.get(pos) : null;
        }

        Token peek(int ahead) {
            return pos + ahead < toks.size() ? toks.get(pos + ahead) : null;
        }

        boolean at(String word) {
            Token t = peek();
            return t != null && t.isWord(word);
        }

        boolean atSym(String s) {
            Token t = peek();
            return t != null && t.isSymbol(s);
        }

        CompileException error(Token at, String message) {
            return new CompileException(model.file, at != null ? at : toks.get(toks.size() - 1), message);
        }

        CompileException expected(String what) {
            Token t = peek();
            return error(t, "expected " + what + " but found " + (t == null ? "';'" : t.toString()));
        }

        Token next() throws CompileException {
            Token t = peek();
            if (t == null) {
                throw expected("more of the type");
            }
            pos++;
            return t;
        }

        void expectSym(String s) throws CompileException {
            if (!atSym(s)) {
                throw expected("'" + s + "'");
            }
            pos++;
        }

        void expectWord(String w) throws CompileException {
            if (!at(w)) {
                throw expected(w);
            }
            pos++;
        }

        Ili.QName qname() throws CompileException {
            Token first = peek();
            if (first == null || first.kind != Token.Kind.WORD) {
                throw expected("a name");
            }
            pos++;
            List<String> parts = new ArrayList<>();
            parts.add(first.text);
            while (atSym(".") && peek(1) != null && peek(1).kind == Token.Kind.WORD) {
                pos++;
                parts.add(next().text);
            }
            return new Ili.QName(parts, first);
        }

        /** The whole token list is one type. */
        Ili.Type whole() throws CompileException {
            if (toks.isEmpty()) {
                throw error(null, "expected a type");
            }
            Ili.Type t = type();
            if (peek() != null) {
                throw error(peek(), "missing ';' after the type of " + what + " (found " + peek() + ")");
            }
            return t;
        }

        Ili.Type type() throws CompileException {
            Token t = peek();
            if (t == null) {
                throw expected("a type");
            }
            if (t.kind == Token.Kind.NUMBER || t.isSymbol("-") || t.isSymbol("+")) {
                return numericType();
            }
            if (t.kind == Token.Kind.STRING) {
                return formatRange(base, t);
            }
            if (t.isSymbol("(")) {
                return enumeration();
            }
            if (t.kind != Token.Kind.WORD) {
                throw error(t, "expected a type but found " + t);
            }
            switch (t.text) {
                case "TEXT":
                case "MTEXT":
                    return text();
                case "NAME":
                    pos++;
                    return newType("NAME").add("length", "255");
                case "URI":
                    pos++;
                    return newType("URI").add("length", "1023");
                case "BOOLEAN":
                    pos++;
                    return newType("BOOLEAN");
                case "NUMERIC":
                    return numericType();
                case "ALL":
                    return allOf();
                case "FORMAT":
                    return format();
                case "OID":
                    return oid();
                case "COORD":
                    return coord();
                case "DIRECTED":
                case "POLYLINE":
                case "SURFACE":
                case "AREA":
                    return line();
                case "BLACKBOX":
                    return blackbox();
                case "REFERENCE":
                    return reference();
                case "BAG":
                case "LIST":
                    return collection();
                case "ANYSTRUCTURE":
                    pos++;
                    return newType("STRUCTURE").add("cardinalityMin", "0").add("cardinalityMax", "1");
                case "CLASS":
                case "STRUCTURE":
                    return metaClass();
                case "ATTRIBUTE":
                case "ENUMVAL":
                case "ENUMTREEVAL":
                case "OBJECT":
                case "OBJECTS":
                case "ANYCLASS":
                    pos = toks.size();
                    return newType("OTHER");
                default:
                    return named();
            }
        }

        Ili.Type text() throws CompileException {
            Ili.Type t = newType(next().text);
            if (atSym("*")) {
                pos++;
                t.add("length", positive());
            }
            return t;
        }

        String positive() throws CompileException {
            Token n = peek();
            if (n == null || n.kind != Token.Kind.NUMBER || !n.text.chars().allMatch(Character::isDigit)) {
                throw expected("a whole number");
            }
            pos++;
            return n.text;
        }

        // ------------------------------------------------------------ numbers

        /** A number as written: sign, digits, and for a 2.2 structured number the parts joined by ':'. */
        String number(boolean[] structured) throws CompileException {
            StringBuilder sb = new StringBuilder();
            if (atSym("-") || atSym("+")) {
                sb.append(next().text);
            }
            Token n = peek();
            if (n == null || n.kind != Token.Kind.NUMBER) {
                throw expected("a number");
            }
            pos++;
            sb.append(n.text);
            while (atSym(":") && peek(1) != null && peek(1).kind == Token.Kind.NUMBER) {
                pos++;
                sb.append(':').append(next().text);
                structured[0] = true;
            }
            return sb.toString();
        }

        Ili.Type numericType() throws CompileException {
            Ili.Type t = newType("NUMERIC");
            numericInto(t, "min", "max", "precision", "unit");
            return t;
        }

        /** {@code NUMERIC | [NUMERIC] min .. max} with CIRCULAR, unit and reference system; the parts go into t. */
        void numericInto(Ili.Type t, String minName, String maxName, String precisionName, String unitName) throws CompileException {
            boolean keyword = at("NUMERIC");
            if (keyword) {
                pos++;
            }
            Token p = peek();
            if (!keyword || (p != null && (p.kind == Token.Kind.NUMBER || p.isSymbol("-") || p.isSymbol("+")))) {
                boolean[] structured = {false};
                String min = number(structured);
                expectSym("..");
                String max = number(structured);
                t.add(minName, min).add(maxName, max);
                if (structured[0]) {
                    t.add("structured", "true");
                } else {
                    t.add(precisionName, String.valueOf(Math.max(decimals(min), decimals(max))));
                }
            } else if (unitName.equals("axisUnit")) {
                // An axis without range: its elements stay aligned with the other axes.
                t.add(minName, "").add(maxName, "").add(precisionName, "");
            }
            boolean circular = false;
            Ili.Unit unit = null;
            while (true) {
                if (at("CIRCULAR")) {
                    pos++;
                    circular = true;
                } else if (atSym("[")) {
                    pos++;
                    unit = unitByName(qname(), model, topic);
                    expectSym("]");
                } else if (at("CLOCKWISE") || at("COUNTERCLOCKWISE")) {
                    pos++;
                } else if (atSym("{") || atSym("<")) {
                    String close = atSym("{") ? "}" : ">";
                    pos++;
                    qname();
                    if (atSym("[")) {
                        pos++;
                        positive();
                        expectSym("]");
                    }
                    expectSym(close);
                } else {
                    break;
                }
            }
            if (circular && !unitName.equals("axisUnit")) {
                t.add("circular", "true");
            }
            t.ref(unitName, unit);
        }

        // ------------------------------------------------------------ enumerations

        Ili.Type enumeration() throws CompileException {
            List<Ili.EnumNode> roots = enumElements();
            Ili.Type t = newType("ENUM");
            boolean ordered = false;
            boolean circular = false;
            if (at("ORDERED")) {
                pos++;
                ordered = true;
            } else if (at("CIRCULAR")) {
                pos++;
                circular = true;
            }
            if (base != null && base.kind.equals("ENUM") && base.enumRoots != null) {
                List<Ili.EnumNode> merged = copyTree(base.enumRoots);
                merge(merged, roots);
                roots = merged;
            }
            t.enumRoots = roots;
            List<String> leaves = new ArrayList<>();
            List<String> inner = new ArrayList<>();
            leaves(roots, "", leaves, inner, new ArrayList<>());
            for (String v : leaves) {
                t.add("value", v);
            }
            for (String v : inner) {
                t.add("node", v);
            }
            if (ordered) {
                t.add("ordered", "true");
            }
            if (circular) {
                t.add("circular", "true");
            }
            if (base != null && base.kind.equals("ENUM")) {
                t.ref("extends", base);
            }
            return t;
        }

        /** {@code ( element {, element} [: FINAL] | FINAL )}; an element path {@code a.b} is a node inside the tree. */
        List<Ili.EnumNode> enumElements() throws CompileException {
            Token open = peek();
            expectSym("(");
            if (++enumDepth > MAX_DEPTH) {
                throw error(open, "enumeration nested deeper than " + MAX_DEPTH + " levels");
            }
            List<Ili.EnumNode> out = new ArrayList<>();
            Set<String> names = new HashSet<>();
            if (at("FINAL")) {
                pos++;
                expectSym(")");
                enumDepth--;
                return out;
            }
            while (true) {
                Ili.QName path = qname();
                Ili.EnumNode top = new Ili.EnumNode(path.parts.get(0));
                Ili.EnumNode last = top;
                for (int i = 1; i < path.parts.size(); i++) {
                    Ili.EnumNode c = new Ili.EnumNode(path.parts.get(i));
                    last.children.add(c);
                    last = c;
                }
                if (atSym("(")) {
                    last.children.addAll(enumElements());
                }
                if (!names.add(top.name) && path.parts.size() == 1) {
                    throw error(path.at, "enumeration element " + top.name + " is given twice");
                }
                out.add(top);
                if (atSym(",")) {
                    pos++;
                    continue;
                }
                if (atSym(":")) {
                    pos++;
                    expectWord("FINAL");
                }
                expectSym(")");
                enumDepth--;
                return out;
            }
        }

        Ili.Type allOf() throws CompileException {
            pos++;
            expectWord("OF");
            Ili.QName q = qname();
            Ili.Domain d = domainByName(q, model, topic);
            Ili.Type e = domainType(d);
            if (!e.kind.equals("ENUM")) {
                throw error(q.at, "ALL OF needs an enumeration, but " + q + " is of kind " + e.kind);
            }
            Ili.Type t = newType("ENUMTREE");
            t.enumRoots = e.enumRoots;
            List<String> all = new ArrayList<>();
            leaves(e.enumRoots, "", new ArrayList<>(), new ArrayList<>(), all);
            for (String v : all) {
                t.add("value", v);
            }
            return t.ref("base", e);
        }

        // ------------------------------------------------------------ formats

        Ili.Type format() throws CompileException {
            pos++;
            if (at("BASED")) {
                pos++;
                expectWord("ON");
                Ili.QName q = qname();
                Ili.Viewable s = viewable(q);
                if (s.kind != Ili.ViewableKind.STRUCTURE) {
                    throw error(q.at, "FORMAT BASED ON needs a structure, but " + s.qualifiedName() + " is a " + s.kind.name().toLowerCase());
                }
                Ili.Type t = newType("FORMAT").ref("structure", s);
                expectSym("(");
                if (at("INHERITANCE")) {
                    pos++;
                }
                while (!atSym(")")) {
                    Token p = next();
                    if (p.kind == Token.Kind.STRING) {
                        t.add("formatPart", p.source());
                    } else if (p.kind == Token.Kind.WORD) {
                        if (!hasAttribute(s, p.text)) {
                            throw error(p, "structure " + s.qualifiedName() + " has no attribute " + p.text);
                        }
                        String part = p.text;
                        if (atSym("/")) {
                            pos++;
                            part += "/" + positive();
                        }
                        t.add("formatPart", part);
                    } else {
                        throw error(p, "expected an attribute name or a string in the format but found " + p);
                    }
                }
                pos++;
                if (peek() != null && peek().kind == Token.Kind.STRING) {
                    rangeInto(t);
                }
                return t;
            }
            Ili.QName q = qname();
            Ili.Type of = domainType(domainByName(q, model, topic));
            return formatRange(of, peek());
        }

        /** {@code "min" .. "max"} narrowing a format type (a FORMAT domain or its extension). */
        Ili.Type formatRange(Ili.Type of, Token at) throws CompileException {
            if (of == null || !(of.kind.equals("FORMAT") || of.kind.equals("DATE") || of.kind.equals("DATETIME")
                    || of.kind.equals("TIME") || of.kind.equals("NUMERIC"))) {
                throw error(at, "a range of strings needs a FORMAT type to narrow");
            }
            Ili.Type t = newType(of.kind);
            for (Object[] e : of.elements) {
                if (!e[0].equals("min") && !e[0].equals("max")) {
                    t.elements.add(e.clone());
                }
            }
            rangeInto(t);
            return t;
        }

        void rangeInto(Ili.Type t) throws CompileException {
            Token min = next();
            if (min.kind != Token.Kind.STRING) {
                throw error(min, "expected a string but found " + min);
            }
            expectSym("..");
            Token max = next();
            if (max.kind != Token.Kind.STRING) {
                throw error(max, "expected a string but found " + max);
            }
            t.add("min", min.text).add("max", max.text);
        }

        // ------------------------------------------------------------ OID, BLACKBOX

        Ili.Type oid() throws CompileException {
            pos++;
            Ili.Type t = newType("OID");
            if (at("ANY")) {
                pos++;
                return t.add("oidKind", "ANY");
            }
            if (at("TEXT")) {
                pos++;
                t.add("oidKind", "TEXT");
                if (atSym("*")) {
                    pos++;
                    t.add("length", positive());
                }
                return t;
            }
            t.add("oidKind", "NUMERIC");
            numericInto(t, "min", "max", "precision", "unit");
            return t;
        }

        Ili.Type blackbox() throws CompileException {
            pos++;
            Token k = next();
            if (!k.isWord("XML") && !k.isWord("BINARY")) {
                throw error(k, "expected XML or BINARY but found " + k);
            }
            return newType("BLACKBOX").add("blackboxKind", k.text);
        }

        // ------------------------------------------------------------ geometry

        Ili.Type coord() throws CompileException {
            pos++;
            Ili.Type t = newType("COORD");
            int dimension = 0;
            Ili.Type axes = new Ili.Type();
            while (true) {
                if (at("ROTATION")) {
                    pos++;
                    positive();
                    expectSym("->");
                    positive();
                    break;
                }
                if (dimension == 3) {
                    throw error(peek(), "a coordinate has at most three axes");
                }
                numericInto(axes, "axisMin", "axisMax", "axisPrecision", "axisUnit");
                dimension++;
                if (!atSym(",")) {
                    break;
                }
                pos++;
            }
            t.add("dimension", String.valueOf(dimension));
            for (String name : new String[] {"axisMin", "axisMax", "axisPrecision", "axisUnit"}) {
                for (Object[] e : axes.elements) {
                    if (e[0].equals(name) && !(e[1] instanceof String && ((String) e[1]).isEmpty())) {
                        t.elements.add(e);
                    }
                }
            }
            return t;
        }

        Ili.Type line() throws CompileException {
            boolean directed = at("DIRECTED");
            if (directed) {
                pos++;
            }
            Token k = next();
            if (!k.isWord("POLYLINE") && !(!directed && (k.isWord("SURFACE") || k.isWord("AREA")))) {
                throw error(k, "expected POLYLINE after DIRECTED but found " + k);
            }
            Ili.Type t = newType(k.text);
            if (directed) {
                t.add("directed", "true");
            }
            Ili.Type inherited = base != null && base.kind.equals(k.text) ? base : null;
            if (at("WITH")) {
                pos++;
                expectSym("(");
                while (true) {
                    t.add("lineForm", qname().toString());
                    if (atSym(",")) {
                        pos++;
                        continue;
                    }
                    expectSym(")");
                    break;
                }
            } else if (inherited != null) {
                copyElements(inherited, t, "lineForm");
            }
            if (at("VERTEX")) {
                pos++;
                if (at("COORD")) {
                    t.ref("vertex", coord());
                } else {
                    Ili.QName q = qname();
                    Ili.Type v = domainType(domainByName(q, model, topic));
                    if (!v.kind.equals("COORD")) {
                        throw error(q.at, "VERTEX needs a COORD domain, but " + q + " is of kind " + v.kind);
                    }
                    t.ref("vertex", v);
                }
            } else if (inherited != null) {
                copyElements(inherited, t, "vertex");
            }
            if (at("WITHOUT")) {
                pos++;
                expectWord("OVERLAPS");
                expectSym(">");
                boolean[] structured = {false};
                t.add("overlaps", number(structured));
            } else if (inherited != null) {
                copyElements(inherited, t, "overlaps");
            }
            if (at("LINE")) {
                pos++;
                expectWord("ATTRIBUTES");
                Ili.QName q = qname();
                Ili.Viewable s = viewable(q);
                t.ref("lineAttributes", s);
            } else if (inherited != null) {
                copyElements(inherited, t, "lineAttributes");
            }
            return t;
        }

        void copyElements(Ili.Type from, Ili.Type to, String name) {
            for (Object[] e : from.elements) {
                if (e[0].equals(name)) {
                    to.elements.add(e.clone());
                }
            }
        }

        // ------------------------------------------------------------ references and structures

        Ili.Type reference() throws CompileException {
            pos++;
            expectWord("TO");
            boolean external = false;
            if (atSym("(")) {
                pos++;
                expectWord("EXTERNAL");
                expectSym(")");
                external = true;
            }
            Ili.Type t = newType("REFERENCE");
            if (at("ANYCLASS")) {
                pos++;
            } else {
                Ili.QName q = qname();
                Ili.Viewable target = viewable(q);
                if (target.kind != Ili.ViewableKind.CLASS) {
                    throw error(q.at, "REFERENCE TO needs a class, but " + target.qualifiedName() + " is a "
                            + target.kind.name().toLowerCase());
                }
                t.ref("target", target);
            }
            restriction(t);
            if (external) {
                t.add("external", "true");
            }
            return t;
        }

        void restriction(Ili.Type t) throws CompileException {
            if (!at("RESTRICTION")) {
                return;
            }
            pos++;
            expectSym("(");
            while (true) {
                t.ref("restriction", viewable(qname()));
                if (atSym(";") || atSym(",")) {
                    pos++;
                    continue;
                }
                expectSym(")");
                return;
            }
        }

        Ili.Type collection() throws CompileException {
            String kind = next().text;
            String min = "0";
            String max = "*";
            if (atSym("{")) {
                pos++;
                if (atSym("*")) {
                    pos++;
                } else {
                    min = positive();
                    max = min;
                    if (atSym("..")) {
                        pos++;
                        if (atSym("*")) {
                            pos++;
                            max = "*";
                        } else {
                            Token at = peek();
                            max = positive();
                            if (Long.parseLong(max) < Long.parseLong(min)) {
                                throw error(at, "cardinality maximum " + max + " is below its minimum " + min);
                            }
                        }
                    }
                }
                expectSym("}");
            }
            expectWord("OF");
            Ili.Type t = newType("STRUCTURE");
            if (at("ANYSTRUCTURE")) {
                pos++;
            } else {
                Ili.QName q = qname();
                Ili.Viewable s = viewable(q);
                t.ref("structure", s);
            }
            t.add("collection", kind).add("cardinalityMin", min).add("cardinalityMax", max);
            restriction(t);
            return t;
        }

        Ili.Type metaClass() throws CompileException {
            pos++;
            Ili.Type t = newType("CLASS");
            restriction(t);
            return t;
        }

        /** A name: a structure or class (a structure value, a metaobject), else a domain. */
        Ili.Type named() throws CompileException {
            Ili.QName q = qname();
            Ili.Viewable v = compiler.findViewableQuietly(q, context());
            if (v != null) {
                if (v.kind == Ili.ViewableKind.STRUCTURE) {
                    Ili.Type t = newType("STRUCTURE").ref("structure", v).add("cardinalityMin", "0").add("cardinalityMax", "1");
                    restriction(t);
                    return t;
                }
                return newType("CLASS").ref("target", v);
            }
            Ili.Domain d = findDomain(q, model, topic);
            if (d == null) {
                throw error(q.at, "unknown type or domain " + q);
            }
            return domainType(d);
        }

        Ili.Viewable viewable(Ili.QName q) throws CompileException {
            return compiler.viewableByNameQuietly(q, context());
        }

        Ili.Viewable context() {
            if (owner != null) {
                return owner;
            }
            Ili.Viewable v = new Ili.Viewable();
            v.model = model;
            v.topic = topic;
            return v;
        }

        boolean hasAttribute(Ili.Viewable s, String name) {
            for (Ili.Viewable l = s; l != null; l = l.base) {
                for (Ili.Attribute a : l.attributes) {
                    if (a.name.equals(name)) {
                        return true;
                    }
                }
            }
            return false;
        }
    }

    /** The decimals of a number as written (before an exponent). */
    static int decimals(String number) {
        int e = Math.max(number.indexOf('e'), number.indexOf('E'));
        String mantissa = e >= 0 ? number.substring(0, e) : number;
        int dot = mantissa.indexOf('.');
        return dot < 0 ? 0 : mantissa.length() - dot - 1;
    }
}
