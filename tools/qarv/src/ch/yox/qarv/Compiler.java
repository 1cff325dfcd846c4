package ch.yox.qarv;

import java.util.ArrayList;
import java.util.Comparator;
import java.util.HashMap;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * Checks and links a set of parsed models: resolves imports, EXTENDS and (EXTENDED), role targets;
 * decides for every association whether its links are embedded in a class; and computes for
 * every class, structure and association the element names of its objects in transfer order.
 */
final class Compiler {
    private final Map<String, Ili.Model> models;
    private final Ili.Model builtin;
    private final Diagnostics diagnostics;
    /** The resolved types of every attribute and domain. */
    final TypeResolver types;

    /**
     * @param models every loaded model by name, the built-in INTERLIS model included
     */
    Compiler(Map<String, Ili.Model> models, Diagnostics diagnostics) {
        this.models = models;
        this.builtin = models.get(BuiltinModel.NAME);
        this.diagnostics = diagnostics;
        this.types = new TypeResolver(this, builtin);
    }

    /** The models in an order in which every model comes after the models it imports. */
    List<Ili.Model> compile() throws CompileException {
        List<Ili.Model> ordered = orderByImports();
        for (Ili.Model m : ordered) {
            checkModelNames(m);
        }
        for (Ili.Model m : ordered) {
            for (Ili.Topic t : m.topics) {
                resolveTopic(t);
            }
        }
        for (Ili.Model m : ordered) {
            forEachViewable(m, this::resolveBase);
        }
        for (Ili.Model m : ordered) {
            forEachViewable(m, this::checkCycle);
        }
        for (Ili.Model m : ordered) {
            forEachViewable(m, this::resolveMembers);
        }
        for (Ili.Model m : ordered) {
            resolveTypes(m);
        }
        for (Ili.Model m : ordered) {
            collectConstraints(m);
        }
        for (Ili.Model m : ordered) {
            forEachViewable(m, this::readConstraints);
        }
        for (Ili.Model m : ordered) {
            forEachViewable(m, this::decideEmbedding);
        }
        for (Ili.Model m : ordered) {
            forEachViewable(m, v -> elements(v));
        }
        return ordered;
    }

    interface ViewableAction {
        void apply(Ili.Viewable v) throws CompileException;
    }

    static void forEachViewable(Ili.Model m, ViewableAction action) throws CompileException {
        for (Ili.Viewable v : m.viewables) {
            action.apply(v);
        }
        for (Ili.Topic t : m.topics) {
            for (Ili.Viewable v : t.viewables) {
                action.apply(v);
            }
        }
    }

    private CompileException error(Ili.Model m, Token at, String message) {
        return new CompileException(m.file, at, message);
    }

    // ---------------------------------------------------------------- models and imports

    private List<Ili.Model> orderByImports() throws CompileException {
        List<Ili.Model> ordered = new ArrayList<>();
        Set<Ili.Model> done = new HashSet<>();
        Set<Ili.Model> active = new HashSet<>();
        ordered.add(builtin);
        done.add(builtin);
        for (Ili.Model m : models.values()) {
            visitImports(m, ordered, done, active);
        }
        return ordered;
    }

    private void visitImports(Ili.Model m, List<Ili.Model> ordered, Set<Ili.Model> done, Set<Ili.Model> active)
            throws CompileException {
        if (done.contains(m)) {
            return;
        }
        active.add(m);
        for (Ili.Import imp : m.imports) {
            Ili.Model target = models.get(imp.name);
            if (target == null) {
                throw error(m, imp.at, "imported model " + imp.name + " not found");
            }
            if (target == m) {
                throw error(m, imp.at, "model " + m.name + " imports itself");
            }
            if (active.contains(target)) {
                throw error(m, imp.at, "models " + m.name + " and " + imp.name + " import each other");
            }
            imp.model = target;
            visitImports(target, ordered, done, active);
        }
        active.remove(m);
        done.add(m);
        ordered.add(m);
    }

    private void checkModelNames(Ili.Model m) throws CompileException {
        Map<String, Token> names = new HashMap<>();
        for (Ili.Topic t : m.topics) {
            unique(m, names, t.name, t.at);
        }
        for (Ili.Viewable v : m.viewables) {
            unique(m, names, v.name, v.at);
        }
        for (Ili.Topic t : m.topics) {
            Map<String, Token> inTopic = new HashMap<>();
            for (Ili.Viewable v : t.viewables) {
                unique(m, inTopic, v.name, v.at);
            }
        }
    }

    private void unique(Ili.Model m, Map<String, Token> names, String name, Token at) throws CompileException {
        Token first = names.putIfAbsent(name, at);
        if (first != null) {
            throw error(m, at, name + " is already defined at line " + first.line);
        }
    }

    /** Set while types are resolved: their names were looked up (and warned about) once already. */
    private boolean quiet;

    /** {@link #viewableByName} without the warning for a model used but not imported. */
    Ili.Viewable viewableByNameQuietly(Ili.QName q, Ili.Viewable context) throws CompileException {
        boolean was = quiet;
        quiet = true;
        try {
            return viewableByName(q, context);
        } finally {
            quiet = was;
        }
    }

    /** {@link #findViewable} without the warning for a model used but not imported. */
    Ili.Viewable findViewableQuietly(Ili.QName q, Ili.Viewable context) {
        boolean was = quiet;
        quiet = true;
        try {
            return findViewable(q, context);
        } finally {
            quiet = was;
        }
    }

    /** The model a qualifier names, as seen from model {@code from}; null when there is none. */
    Ili.Model visibleModel(String name, Ili.Model from, Token at) {
        if (name.equals(from.name)) {
            return from;
        }
        if (name.equals(BuiltinModel.NAME)) {
            return builtin;
        }
        for (Ili.Import imp : from.imports) {
            if (imp.name.equals(name)) {
                return imp.model;
            }
        }
        Ili.Model m = models.get(name);
        if (m != null && !quiet) {
            diagnostics.warning(from.file, at.line, at.column, "model " + name + " is used but not imported by " + from.name);
        }
        return m;
    }

    // ---------------------------------------------------------------- topics

    private void resolveTopic(Ili.Topic t) throws CompileException {
        if (t.extendsName != null) {
            t.base = topicByName(t.extendsName, t.model);
            for (Ili.Topic b = t.base; b != null; b = b.base) {
                if (b == t) {
                    throw error(t.model, t.extendsName.at, "topic " + t.name + " extends itself");
                }
            }
        }
        for (Ili.QName q : t.dependsOnNames) {
            t.dependsOn.add(topicByName(q, t.model));
        }
    }

    private Ili.Topic topicByName(Ili.QName q, Ili.Model from) throws CompileException {
        Ili.Model m = from;
        String name;
        if (q.parts.size() == 1) {
            name = q.parts.get(0);
        } else if (q.parts.size() == 2) {
            m = visibleModel(q.parts.get(0), from, q.at);
            if (m == null) {
                throw error(from, q.at, "unknown model " + q.parts.get(0));
            }
            name = q.parts.get(1);
        } else {
            throw error(from, q.at, "unknown topic " + q);
        }
        for (Ili.Topic t : m.topics) {
            if (t.name.equals(name)) {
                return t;
            }
        }
        throw error(from, q.at, "unknown topic " + q);
    }

    // ---------------------------------------------------------------- classes, structures, associations

    /** A viewable named {@code name} in topic {@code t} or the topics it extends (the nearest wins). */
    private static Ili.Viewable inTopicChain(Ili.Topic t, String name) {
        for (Ili.Topic topic = t; topic != null; topic = topic.base) {
            for (Ili.Viewable v : topic.viewables) {
                if (v.name.equals(name)) {
                    return v;
                }
            }
        }
        return null;
    }

    private static Ili.Viewable inModel(Ili.Model m, String name) {
        for (Ili.Viewable v : m.viewables) {
            if (v.name.equals(name)) {
                return v;
            }
        }
        return null;
    }

    static Ili.Topic topicOf(Ili.Model m, String name) {
        for (Ili.Topic t : m.topics) {
            if (t.name.equals(name)) {
                return t;
            }
        }
        return null;
    }

    /** Resolves a class, structure or association name as seen from {@code context}; null when there is none. */
    /**
     * How XTF 2.3 writes a value of the type {@code type} (tokens, seen from the model and
     * topic given): OID for an OID type, BINBLBOX or XMLBLBOX for a BLACKBOX type, following
     * domain names; null for every other type and for names that do not resolve.
     */
    private String xtfForm(List<Token> type, Ili.Model from, Ili.Topic topic, int depth) {
        if (type.isEmpty() || depth > 32) {
            return null;
        }
        Token first = type.get(0);
        if (first.isWord("OID")) {
            return "OID";
        }
        if (first.isWord("BLACKBOX") && type.size() > 1) {
            return type.get(1).isWord("XML") ? "XMLBLBOX" : type.get(1).isWord("BINARY") ? "BINBLBOX" : null;
        }
        // A domain name: NAME, Topic.NAME or Model.NAME, Model.Topic.NAME.
        List<String> parts = new ArrayList<>();
        for (int i = 0; i < type.size(); i += 2) {
            if (type.get(i).kind != Token.Kind.WORD || (i + 1 < type.size() && !type.get(i + 1).isSymbol("."))) {
                return null;
            }
            parts.add(type.get(i).text);
        }
        String name = parts.get(parts.size() - 1);
        if (parts.size() == 1) {
            for (Ili.Topic t = topic; t != null; t = t.base) {
                if (t.domains.containsKey(name)) {
                    return xtfForm(t.domains.get(name), t.model, t, depth + 1);
                }
            }
            if (from.domains.containsKey(name)) {
                return xtfForm(from.domains.get(name), from, null, depth + 1);
            }
            for (Ili.Import imp : from.imports) {
                if (imp.unqualified && imp.model != null && imp.model.domains.containsKey(name)) {
                    return xtfForm(imp.model.domains.get(name), imp.model, null, depth + 1);
                }
            }
            return null;
        }
        if (parts.size() == 2) {
            Ili.Topic t = topicOf(from, parts.get(0));
            if (t != null && t.domains.containsKey(name)) {
                return xtfForm(t.domains.get(name), from, t, depth + 1);
            }
            Ili.Model m = visibleModelQuietly(parts.get(0), from);
            return m != null && m.domains.containsKey(name) ? xtfForm(m.domains.get(name), m, null, depth + 1) : null;
        }
        if (parts.size() == 3) {
            Ili.Model m = visibleModelQuietly(parts.get(0), from);
            Ili.Topic t = m == null ? null : topicOf(m, parts.get(1));
            return t != null && t.domains.containsKey(name) ? xtfForm(t.domains.get(name), m, t, depth + 1) : null;
        }
        return null;
    }

    /** The model of that name that {@code from} may use, or null; warns of nothing. */
    Ili.Model visibleModelQuietly(String name, Ili.Model from) {
        if (name.equals(from.name)) {
            return from;
        }
        if (name.equals(BuiltinModel.NAME)) {
            return builtin;
        }
        for (Ili.Import imp : from.imports) {
            if (imp.name.equals(name)) {
                return imp.model;
            }
        }
        return models.get(name);
    }

    Ili.Viewable findViewable(Ili.QName q, Ili.Viewable context) {
        try {
            return viewableByName(q, context);
        } catch (CompileException e) {
            return null;
        }
    }

    /** Resolves a class, structure or association name as seen from {@code context}. */
    Ili.Viewable viewableByName(Ili.QName q, Ili.Viewable context) throws CompileException {
        Ili.Model from = context.model;
        List<String> p = q.parts;
        Ili.Viewable found = null;
        if (p.size() == 1) {
            String n = p.get(0);
            if (context.topic != null) {
                found = inTopicChain(context.topic, n);
            }
            if (found == null) {
                found = inModel(from, n);
            }
            for (int i = 0; found == null && i < from.imports.size(); i++) {
                Ili.Import imp = from.imports.get(i);
                if (imp.unqualified) {
                    found = inModel(imp.model, n);
                }
            }
        } else if (p.size() == 2) {
            // Topic.Name inside the same model, or Model.Name; a topic may share its model's name.
            Ili.Topic t = topicOf(from, p.get(0));
            if (t != null) {
                found = inTopicChain(t, p.get(1));
            }
            if (found == null) {
                Ili.Model m = visibleModel(p.get(0), from, q.at);
                if (m == null && t == null) {
                    throw error(from, q.at, "unknown model or topic " + p.get(0) + " in " + q);
                }
                found = m == null ? null : inModel(m, p.get(1));
            }
        } else if (p.size() == 3) {
            Ili.Model m = visibleModel(p.get(0), from, q.at);
            if (m == null) {
                throw error(from, q.at, "unknown model " + p.get(0) + " in " + q);
            }
            Ili.Topic t = topicOf(m, p.get(1));
            if (t == null) {
                throw error(from, q.at, "unknown topic " + p.get(0) + "." + p.get(1) + " in " + q);
            }
            found = inTopicChain(t, p.get(2));
        }
        if (found == null) {
            throw error(from, q.at, "unknown class, structure or association " + q);
        }
        return found;
    }

    private static String kindWord(Ili.Viewable v) {
        return v.kind.name().toLowerCase();
    }

    private void resolveBase(Ili.Viewable v) throws CompileException {
        if (v.extended) {
            Ili.Viewable inherited = null;
            if (v.topic != null && v.topic.base != null) {
                inherited = inTopicChain(v.topic.base, v.name);
            }
            if (inherited == null) {
                throw error(v.model, v.at, v.name + " is marked (EXTENDED) but no " + kindWord(v) + " " + v.name
                        + " is inherited from a base topic");
            }
            v.base = inherited;
        } else {
            if (v.topic != null && v.topic.base != null && inTopicChain(v.topic.base, v.name) != null) {
                throw error(v.model, v.at, v.name + " is already defined in base topic "
                        + inTopicChain(v.topic.base, v.name).topic.qualifiedName() + "; mark it (EXTENDED) to extend it");
            }
            if (v.extendsName != null) {
                v.base = viewableByName(v.extendsName, v);
            }
        }
        if (v.base != null) {
            Ili.Viewable b = v.base;
            boolean ok = b.kind == v.kind
                    || (v.kind == Ili.ViewableKind.CLASS && b.kind == Ili.ViewableKind.STRUCTURE);
            if (!ok) {
                throw error(v.model, v.extendsName != null ? v.extendsName.at : v.at,
                        kindWord(v) + " " + v.name + " cannot extend " + kindWord(b) + " " + b.qualifiedName());
            }
            if (b.isFinal) {
                throw error(v.model, v.extendsName != null ? v.extendsName.at : v.at,
                        b.qualifiedName() + " is FINAL and cannot be extended");
            }
        }
    }

    private void checkCycle(Ili.Viewable v) throws CompileException {
        int steps = 0;
        for (Ili.Viewable b = v.base; b != null; b = b.base) {
            if (b == v || ++steps > 10000) {
                throw error(v.model, v.extendsName != null ? v.extendsName.at : v.at,
                        v.qualifiedName() + " extends itself");
            }
        }
    }

    /**
     * The nearest inherited attribute (or parameter) of that name. Attributes and parameters have
     * separate name spaces: each extends only its own kind.
     */
    private static Ili.Attribute inheritedAttribute(Ili.Viewable v, String name, boolean parameter) {
        for (Ili.Viewable b = v.base; b != null; b = b.base) {
            for (Ili.Attribute a : b.attributes) {
                if (a.name.equals(name) && a.parameter == parameter) {
                    return a;
                }
            }
        }
        return null;
    }

    /** The nearest role of that name in the associations that {@code v} extends. */
    private static Ili.Role inheritedRole(Ili.Viewable v, String name) {
        for (Ili.Viewable b = v.base; b != null; b = b.base) {
            for (Ili.Role r : b.roles) {
                if (r.name.equals(name)) {
                    return r;
                }
            }
        }
        return null;
    }

    private void resolveMembers(Ili.Viewable v) throws CompileException {
        Set<String> own = new HashSet<>();
        for (Ili.Role r : v.roles) {
            if (!own.add(r.name)) {
                throw error(v.model, r.at, "role " + r.name + " is defined twice in " + v.name);
            }
            Ili.Role base = inheritedRole(v, r.name);
            if (r.extended && base == null) {
                throw error(v.model, r.at, "role " + r.name + " is marked (EXTENDED) but " + v.name
                        + " inherits no role of that name");
            }
            r.extendsRole = base;
            for (Ili.QName q : r.targetNames) {
                Ili.Viewable target = viewableByName(q, v);
                if (target.kind != Ili.ViewableKind.CLASS) {
                    throw error(v.model, q.at, "role " + r.name + " must refer to a class, but "
                            + target.qualifiedName() + " is a " + kindWord(target));
                }
                r.targets.add(target);
            }
        }
        if (v.kind == Ili.ViewableKind.ASSOCIATION && v.base == null && v.roles.size() < 2 && !v.derived) {
            throw error(v.model, v.at, "association " + v.name + " needs at least two roles");
        }
        Set<String> ownParameters = new HashSet<>();
        for (Ili.Attribute a : v.attributes) {
            if (!(a.parameter ? ownParameters : own).add(a.name)) {
                throw error(v.model, a.at, (a.parameter ? "parameter " : "attribute ") + a.name + " is defined twice in " + v.name);
            }
            Ili.Attribute base = inheritedAttribute(v, a.name, a.parameter);
            if (a.extended && base == null) {
                throw error(v.model, a.at, "attribute " + a.name + " is marked (EXTENDED) but " + v.name
                        + " inherits no attribute of that name");
            }
            if (!a.extended && base != null) {
                throw error(v.model, a.at, "attribute " + a.name + " is already defined in "
                        + base.owner.qualifiedName() + "; mark it (EXTENDED) to narrow it");
            }
            a.extendsAttribute = base;
            if (a.typeName != null) {
                a.typeViewable = a.typeNameRequired ? viewableByName(a.typeName, v) : findViewable(a.typeName, v);
            }
            if (a.typeViewable == null) {
                a.xtfForm = xtfForm(a.typeTokens, v.model, v.topic, 0);
            }
            if (a.lineAttributesName != null) {
                a.lineAttributes = viewableByName(a.lineAttributesName, v);
                if (a.lineAttributes.kind != Ili.ViewableKind.STRUCTURE) {
                    throw error(v.model, a.lineAttributesName.at, "LINE ATTRIBUTES of " + a.name
                            + " must name a structure, but " + a.lineAttributes.qualifiedName() + " is a " + kindWord(a.lineAttributes));
                }
            }
        }
    }

    // ---------------------------------------------------------------- types and constraints

    /** Resolves the units, the domains and the attribute types of a model, in definition order. */
    private void resolveTypes(Ili.Model m) throws CompileException {
        List<Ili.Unit> units = new ArrayList<>(m.units);
        List<Ili.Domain> domains = new ArrayList<>(m.domainDefs);
        for (Ili.Topic t : m.topics) {
            units.addAll(t.units);
            domains.addAll(t.domainDefs);
        }
        for (Ili.Unit u : units) {
            types.resolveUnitBase(u);
        }
        for (Ili.Domain d : domains) {
            types.domainType(d);
        }
        for (Ili.Topic t : m.topics) {
            if (t.oidTokens != null) {
                t.oidType = types.oidType(t.oidTokens, m, t, null, "OID AS of topic " + t.name);
            }
            if (t.basketOidTokens != null) {
                t.basketOidType = types.oidType(t.basketOidTokens, m, t, null, "BASKET OID AS of topic " + t.name);
            }
        }
        forEachViewable(m, v -> {
            if (v.oidTokens != null) {
                v.oidType = types.oidType(v.oidTokens, v.model, v.topic, v, "OID AS of " + v.name);
            }
            for (Ili.Attribute a : v.attributes) {
                types.attributeType(a);
            }
        });
    }

    /** Adds the constraints of the CONSTRAINTS OF sections to their classes. */
    private void collectConstraints(Ili.Model m) throws CompileException {
        List<Ili.ConstraintsOf> sections = new ArrayList<>(m.constraintsOf);
        for (Ili.Topic t : m.topics) {
            sections.addAll(t.constraintsOf);
        }
        for (Ili.ConstraintsOf s : sections) {
            Ili.Viewable context = new Ili.Viewable();
            context.model = s.model;
            context.topic = s.topic;
            Ili.Viewable target = viewableByName(s.className, context);
            for (Ili.Constraint c : s.constraints) {
                c.container = target;
                target.constraints.add(c);
            }
        }
    }

    /** Reads the constraints of a viewable; one warning for each whose expression is not parsed. */
    private void readConstraints(Ili.Viewable v) throws CompileException {
        int number = 1;
        for (Ili.Constraint c : v.constraints) {
            c.number = number++;
            ConstraintReader.NotParsed problem = ConstraintReader.read(c, this);
            if (problem != null && ConstraintReader.missingSemicolonAt(c.tokens, problem.at)) {
                throw new CompileException(c.file, problem.at, "missing ';' after constraint " + c.number + " of "
                        + v.qualifiedName() + " (found " + problem.at + ")");
            }
            if (problem != null) {
                diagnostics.warning(c.file, problem.at.line, problem.at.column, "constraint " + c.number + " of "
                        + v.qualifiedName() + " is not parsed, so it is not checked: " + problem.getMessage());
            }
        }
    }

    // ---------------------------------------------------------------- embedding

    /**
     * Decides, on the root of each association hierarchy, whether its links are written as own
     * objects or embedded in the objects of one of the two classes (see docs/metamodel.md).
     */
    private void decideEmbedding(Ili.Viewable a) {
        if (a.kind != Ili.ViewableKind.ASSOCIATION || a.base != null || a.derived) {
            return;
        }
        if (a.oid || a.roles.size() != 2 || a.associationCardinalityMax < 0 || a.associationCardinalityMax > 1) {
            return;
        }
        Ili.Role r1 = a.roles.get(0);
        Ili.Role r2 = a.roles.get(1);
        if (r1.many() && r2.many()) {
            return;
        }
        // The link is held by the class at the "many" side (the second role's class when both are
        // single), in an element named by the role that points to the partner.
        Ili.Role element = r1;
        Ili.Role holderRole = r2;
        if (r1.many()) {
            element = r2;
            holderRole = r1;
        } else if (!r2.many() && !allInTopic(r2.targets, a.topic) && allInTopic(r1.targets, a.topic)) {
            element = r2;
            holderRole = r1;
        }
        if (!allInTopic(holderRole.targets, a.topic)) {
            return;
        }
        a.embedded = true;
        for (Ili.Viewable holder : holderRole.targets) {
            if (!element.embeddedIn.contains(holder)) {
                element.embeddedIn.add(holder);
                holder.embeddedLinks.add(element);
            }
        }
    }

    private static boolean allInTopic(List<Ili.Viewable> classes, Ili.Topic topic) {
        for (Ili.Viewable c : classes) {
            if (c.topic != topic) {
                return false;
            }
        }
        return true;
    }

    // ---------------------------------------------------------------- transfer order

    /** One element of an object in transfer order: an attribute or a role. */
    static final class Element {
        final String name;
        final Ili.Attribute attribute;
        final Ili.Role role;

        Element(Ili.Attribute attribute) {
            this.name = attribute.name;
            this.attribute = attribute;
            this.role = null;
        }

        Element(Ili.Role role) {
            this.name = role.name;
            this.attribute = null;
            this.role = role;
        }

        @Override
        public String toString() {
            return name;
        }
    }

    private final Map<Ili.Viewable, List<Element>> elementCache = new LinkedHashMap<>();

    /**
     * The elements of the objects of {@code v} in transfer order: level by level from the root of
     * its EXTENDS chain; per level the roles (associations), then the attributes (no parameters,
     * nothing TRANSIENT, an (EXTENDED) one keeps the place of its first definition), then the
     * embedded links held at that level, sorted by name.
     */
    List<Element> elements(Ili.Viewable v) throws CompileException {
        List<Element> cached = elementCache.get(v);
        if (cached != null) {
            return cached;
        }
        List<Ili.Viewable> chain = new ArrayList<>();
        for (Ili.Viewable l = v; l != null; l = l.base) {
            chain.add(0, l);
        }
        List<Element> out = new ArrayList<>();
        Map<String, Element> seen = new HashMap<>();
        for (Ili.Viewable level : chain) {
            for (Ili.Role r : level.roles) {
                if (r.extendsRole == null) {
                    add(v, out, seen, new Element(r));
                }
            }
            for (Ili.Attribute a : level.attributes) {
                if (a.extendsAttribute == null && !a.parameter && !a.isTransient) {
                    add(v, out, seen, new Element(a));
                }
            }
            List<Ili.Role> links = new ArrayList<>(level.embeddedLinks);
            links.sort(Comparator.comparing(r -> r.name));
            for (Ili.Role r : links) {
                add(v, out, seen, new Element(r));
            }
        }
        elementCache.put(v, out);
        return out;
    }

    private void add(Ili.Viewable v, List<Element> out, Map<String, Element> seen, Element e) throws CompileException {
        Element first = seen.putIfAbsent(e.name, e);
        if (first != null) {
            Token at = e.role != null ? e.role.at : e.attribute.at;
            String file = e.role != null ? e.role.association.model.file : e.attribute.owner.model.file;
            throw new CompileException(file, at, "the objects of " + v.qualifiedName() + " would carry two elements named "
                    + e.name + " (" + describe(first) + " and " + describe(e) + ")");
        }
        out.add(e);
    }

    private static String describe(Element e) {
        return e.role != null ? "role of association " + e.role.association.qualifiedName()
                : "attribute of " + e.attribute.owner.qualifiedName();
    }
}
