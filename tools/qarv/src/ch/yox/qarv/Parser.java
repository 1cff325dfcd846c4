package ch.yox.qarv;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * Parses the tokens of one model file into {@link Ili.Model}s. It understands files, models,
 * imports, topics, classes, structures, associations, attributes and roles; it skips units,
 * domains, functions, line forms, parameters, constraints, views and graphics by their end rules.
 * INTERLIS 2.2 and 2.3 files are accepted (the grammar is a tolerant superset of both).
 */
final class Parser {
    /** Words that start a definition; a section of definitions (UNIT, DOMAIN, ...) ends at one of them. */
    private static final Set<String> DEFINITION_WORDS = new HashSet<>(Arrays.asList(
            "UNIT", "DOMAIN", "FUNCTION", "LINE", "CLASS", "STRUCTURE", "TOPIC", "ASSOCIATION",
            "CONSTRAINTS", "VIEW", "GRAPHIC", "PARAMETER", "SIGN", "REFSYSTEM", "CONTEXT", "IMPORTS",
            "END", "CONTRACT"));
    private static final Set<String> CLASS_PROPS = new HashSet<>(Arrays.asList("ABSTRACT", "EXTENDED", "FINAL"));
    private static final Set<String> ATTRIBUTE_PROPS = new HashSet<>(Arrays.asList(
            "ABSTRACT", "EXTENDED", "FINAL", "TRANSIENT"));
    private static final Set<String> ROLE_PROPS = new HashSet<>(Arrays.asList(
            "ABSTRACT", "EXTENDED", "FINAL", "HIDING", "ORDERED", "EXTERNAL"));
    private static final Set<String> ASSOCIATION_PROPS = new HashSet<>(Arrays.asList(
            "ABSTRACT", "EXTENDED", "FINAL", "OID"));
    private static final Set<String> TOPIC_PROPS = new HashSet<>(Arrays.asList("ABSTRACT", "FINAL"));
    private static final Set<String> DOMAIN_PROPS = new HashSet<>(Arrays.asList("ABSTRACT", "FINAL"));
    private static final Set<String> UNIT_PROPS = new HashSet<>(Arrays.asList("ABSTRACT"));

    private final String file;
    private final List<Token> tokens;
    private int pos;
    private String iliVersion;

    Parser(String file, List<Token> tokens) {
        this.file = file;
        this.tokens = tokens;
    }

    /** Parses a whole model file. */
    static List<Ili.Model> parseFile(String file, String text) throws CompileException {
        return new Parser(file, new Lexer(file, text).tokenize()).file();
    }

    // ---------------------------------------------------------------- token helpers

    private Token peek() {
        return tokens.get(pos);
    }

    private Token peek(int ahead) {
        return tokens.get(Math.min(pos + ahead, tokens.size() - 1));
    }

    private Token next() {
        Token t = tokens.get(pos);
        if (t.kind != Token.Kind.EOF) {
            pos++;
        }
        return t;
    }

    private boolean atWord(String w) {
        return peek().isWord(w);
    }

    private boolean atSymbol(String s) {
        return peek().isSymbol(s);
    }

    private CompileException error(Token at, String message) {
        return new CompileException(file, at, message);
    }

    private CompileException expected(String what) {
        return error(peek(), "expected " + what + " but found " + peek());
    }

    private Token expectWord(String w) throws CompileException {
        if (!atWord(w)) {
            throw expected(w);
        }
        return next();
    }

    private Token expectSymbol(String s) throws CompileException {
        if (!atSymbol(s)) {
            throw expected("'" + s + "'");
        }
        return next();
    }

    private Token name() throws CompileException {
        if (peek().kind != Token.Kind.WORD) {
            throw expected("a name");
        }
        return next();
    }

    private String string() throws CompileException {
        if (peek().kind != Token.Kind.STRING) {
            throw expected("a string");
        }
        return next().text;
    }

    private Ili.QName qname() throws CompileException {
        Token first = name();
        List<String> parts = new ArrayList<>();
        parts.add(first.text);
        while (atSymbol(".") && peek(1).kind == Token.Kind.WORD) {
            next();
            parts.add(next().text);
        }
        return new Ili.QName(parts, first);
    }

    /** Reads {@code ( word {, word} )} when present; every word must be one of {@code allowed}. */
    private Set<String> props(Set<String> allowed) throws CompileException {
        Set<String> found = new HashSet<>();
        if (!atSymbol("(")) {
            return found;
        }
        next();
        while (true) {
            Token w = name();
            if (!allowed.contains(w.text)) {
                throw error(w, "unknown property " + w.text + " (expected one of " + String.join(", ", new java.util.TreeSet<>(allowed)) + ")");
            }
            found.add(w.text);
            if (atSymbol(",")) {
                next();
                continue;
            }
            expectSymbol(")");
            return found;
        }
    }

    /**
     * Consumes tokens up to and including the next {@code ;} outside brackets. Returns the
     * consumed tokens without that {@code ;}.
     */
    private List<Token> skipToSemicolon() throws CompileException {
        Token start = peek();
        List<Token> skipped = new ArrayList<>();
        List<Token> open = new ArrayList<>();
        while (true) {
            Token t = peek();
            if (t.kind == Token.Kind.EOF) {
                throw error(open.isEmpty() ? start : open.get(open.size() - 1),
                        open.isEmpty() ? "missing ';' after this definition" : "unbalanced " + open.get(open.size() - 1));
            }
            if (open.isEmpty() && t.isWord("END") && peek(1).kind == Token.Kind.WORD
                    && (peek(2).isSymbol(";") || peek(2).isSymbol("."))) {
                throw error(t, "missing ';' before END " + peek(1).text);
            }
            if (t.kind == Token.Kind.SYMBOL) {
                switch (t.text) {
                    case "(": case "[": case "{":
                        open.add(t);
                        break;
                    case ")": case "]": case "}":
                        if (open.isEmpty() || !matches(open.get(open.size() - 1).text, t.text)) {
                            throw error(t, "unbalanced " + t);
                        }
                        open.remove(open.size() - 1);
                        break;
                    case ";":
                        if (open.isEmpty()) {
                            next();
                            return skipped;
                        }
                        break;
                    default:
                        break;
                }
            }
            skipped.add(next());
        }
    }

    private static boolean matches(String open, String close) {
        return (open.equals("(") && close.equals(")")) || (open.equals("[") && close.equals("]"))
                || (open.equals("{") && close.equals("}"));
    }

    /** Skips a definition that ends with {@code END name ;} (views, graphics). */
    private void skipToEnd(Token start, String name) throws CompileException {
        while (true) {
            Token t = peek();
            if (t.kind == Token.Kind.EOF) {
                throw error(start, "missing END " + name + ";");
            }
            if (t.isWord("END") && peek(1).isWord(name) && peek(2).isSymbol(";")) {
                pos += 3;
                return;
            }
            next();
        }
    }

    private boolean atDefinitionStart() {
        Token t = peek();
        if (t.kind == Token.Kind.EOF) {
            return true;
        }
        if (t.kind != Token.Kind.WORD) {
            return false;
        }
        if (DEFINITION_WORDS.contains(t.text)) {
            return true;
        }
        return (t.text.equals("DEPENDS") && peek(1).isWord("ON"))
                || (t.text.equals("BASKET") && peek(1).isWord("OID"))
                || (t.text.equals("OID") && peek(1).isWord("AS"));
    }

    /**
     * Reads the entries of a DOMAIN section up to the next definition word: each domain's name,
     * properties, base and the tokens of its type ("Name [(props)] [EXTENDS base] = [MANDATORY]
     * type;"). The type itself is read when the models are compiled.
     */
    private void domains(Ili.Model m, Ili.Topic topic) throws CompileException {
        while (!atDefinitionStart()) {
            Ili.Domain d = new Ili.Domain();
            Token n = name();
            d.name = n.text;
            d.at = n;
            d.model = m;
            d.topic = topic;
            Set<String> p = props(DOMAIN_PROPS);
            d.isAbstract = p.contains("ABSTRACT");
            d.isFinal = p.contains("FINAL");
            if (atWord("EXTENDS")) {
                next();
                d.extendsName = qname();
            }
            expectSymbol("=");
            Token typeStart = peek();
            List<Token> entry = skipToSemicolon();
            if (entry.isEmpty()) {
                throw error(typeStart, "expected the type of domain " + d.name);
            }
            d.typeTokens = entry;
            int from = entry.get(0).isWord("MANDATORY") ? 1 : 0;
            (topic != null ? topic.domains : m.domains).put(d.name, new ArrayList<>(entry.subList(from, entry.size())));
            (topic != null ? topic.domainDefs : m.domainDefs).add(d);
        }
    }

    /**
     * Reads the entries of a UNIT section: name, ABSTRACT, the short name in brackets and the
     * base unit; what follows '=' (a derived, composed or structured unit) is skipped.
     */
    private void units(Ili.Model m, Ili.Topic topic) throws CompileException {
        while (!atDefinitionStart()) {
            Ili.Unit u = new Ili.Unit();
            Token n = name();
            u.name = n.text;
            u.at = n;
            u.model = m;
            u.topic = topic;
            u.isAbstract = props(UNIT_PROPS).contains("ABSTRACT");
            if (atSymbol("[")) {
                next();
                u.shortName = name().text;
                expectSymbol("]");
            }
            if (atWord("EXTENDS")) {
                next();
                u.extendsName = qname();
            }
            if (atSymbol("=")) {
                next();
                skipToSemicolon();
            } else {
                expectSymbol(";");
            }
            (topic != null ? topic.units : m.units).add(u);
        }
    }

    /** Skips the entries of a section (UNIT, DOMAIN, LINE FORM, ...) up to the next definition word. */
    private void skipSection() throws CompileException {
        while (!atDefinitionStart()) {
            skipToSemicolon();
        }
    }

    private void end(String name, String terminator) throws CompileException {
        expectWord("END");
        Token n = peek();
        if (n.kind != Token.Kind.WORD) {
            throw expected("END " + name + terminator);
        }
        if (!n.text.equals(name)) {
            throw error(n, "END " + n.text + " does not match " + name);
        }
        next();
        expectSymbol(terminator);
    }

    // ---------------------------------------------------------------- file and model

    private List<Ili.Model> file() throws CompileException {
        expectWord("INTERLIS");
        Token version = peek();
        if (version.kind != Token.Kind.NUMBER) {
            throw expected("the language version (2.2 or 2.3)");
        }
        next();
        if (!version.text.equals("2.2") && !version.text.equals("2.3")) {
            throw error(version, "INTERLIS " + version.text + " is not supported (only 2.2 and 2.3)");
        }
        iliVersion = version.text;
        expectSymbol(";");
        List<Ili.Model> models = new ArrayList<>();
        while (peek().kind != Token.Kind.EOF) {
            models.add(model());
        }
        return models;
    }

    private Ili.Model model() throws CompileException {
        Ili.Model m = new Ili.Model();
        m.file = file;
        m.iliVersion = iliVersion;
        if (atWord("CONTRACTED")) {
            next();
            m.contracted = true;
        }
        if (atWord("TYPE") || atWord("REFSYSTEM") || atWord("SYMBOLOGY")) {
            m.kind = next().text;
        }
        expectWord("MODEL");
        Token n = name();
        m.name = n.text;
        m.at = n;
        if (atSymbol("(")) {
            next();
            m.language = name().text;
            expectSymbol(")");
        }
        if (atWord("NOINCREMENTALTRANSFER")) {
            next();
        }
        if (atWord("AT")) {
            next();
            m.uri = string();
        }
        if (atWord("VERSION")) {
            next();
            m.version = string();
            if (peek().kind == Token.Kind.EXPLANATION) {
                m.versionExplanation = next().text.trim();
            }
        }
        if (atWord("TRANSLATION")) {
            next();
            expectWord("OF");
            m.translationOf = name().text;
            if (atSymbol("[")) {
                skipBracket();
            }
        }
        expectSymbol("=");
        while (true) {
            Token t = peek();
            if (t.isWord("END")) {
                end(m.name, ".");
                return m;
            }
            if (t.kind == Token.Kind.EOF) {
                throw error(m.at, "missing END " + m.name + ".");
            }
            if (t.isWord("IMPORTS")) {
                imports(m);
            } else if (t.isWord("CONTRACT") || t.isWord("CHARSET") || t.isWord("XMLNS")) {
                skipToSemicolon();
            } else if ((t.isWord("SIGN") || t.isWord("REFSYSTEM")) && peek(1).isWord("BASKET")) {
                skipToSemicolon();
            } else if (t.isWord("TOPIC") || (t.isWord("VIEW") && peek(1).isWord("TOPIC"))) {
                m.topics.add(topic(m));
            } else if (!definition(m, null)) {
                throw error(t, "unexpected " + t + " in model " + m.name);
            }
        }
    }

    private void skipBracket() throws CompileException {
        expectSymbol("[");
        while (!atSymbol("]")) {
            if (peek().kind == Token.Kind.EOF) {
                throw expected("']'");
            }
            next();
        }
        next();
    }

    private void imports(Ili.Model m) throws CompileException {
        expectWord("IMPORTS");
        while (true) {
            boolean unqualified = false;
            if (atWord("UNQUALIFIED")) {
                next();
                unqualified = true;
            }
            Token n = name();
            m.imports.add(new Ili.Import(n.text, unqualified, n));
            if (atSymbol(",")) {
                next();
                continue;
            }
            expectSymbol(";");
            return;
        }
    }

    /**
     * Parses one definition that may stand in a model or a topic (topic is null in a model).
     * Returns false when the current token starts none.
     */
    private boolean definition(Ili.Model m, Ili.Topic topic) throws CompileException {
        Token t = peek();
        if (t.kind != Token.Kind.WORD) {
            return false;
        }
        switch (t.text) {
            case "DOMAIN":
                next();
                domains(m, topic);
                return true;
            case "UNIT":
                next();
                units(m, topic);
                return true;
            case "CONTEXT":
                next();
                skipSection();
                return true;
            case "PARAMETER":
                next();
                skipSection();
                return true;
            case "LINE":
                next();
                expectWord("FORM");
                skipSection();
                return true;
            case "FUNCTION":
                next();
                name();
                skipToSemicolon();
                return true;
            case "CLASS":
            case "STRUCTURE": {
                Ili.Viewable v = classOrStructure(m, topic);
                (topic != null ? topic.viewables : m.viewables).add(v);
                return true;
            }
            case "ASSOCIATION": {
                Ili.Viewable v = association(m, topic);
                (topic != null ? topic.viewables : m.viewables).add(v);
                return true;
            }
            case "CONSTRAINTS":
                next();
                expectWord("OF");
                constraintsOf(m, topic, t);
                return true;
            case "VIEW":
            case "GRAPHIC": {
                next();
                Token n = name();
                skipToEnd(t, n.text);
                return true;
            }
            case "SIGN":
            case "REFSYSTEM":
                if (peek(1).isWord("BASKET")) {
                    skipToSemicolon();
                    return true;
                }
                return false;
            default:
                return false;
        }
    }

    /** {@code CONSTRAINTS OF QName = {constraint} END ;} */
    private void constraintsOf(Ili.Model m, Ili.Topic topic, Token start) throws CompileException {
        Ili.ConstraintsOf c = new Ili.ConstraintsOf();
        c.className = qname();
        c.model = m;
        c.topic = topic;
        expectSymbol("=");
        while (!(atWord("END") && peek(1).isSymbol(";"))) {
            if (peek().kind == Token.Kind.EOF) {
                throw error(start, "missing END; of CONSTRAINTS OF");
            }
            if (!atConstraintStart()) {
                throw error(peek(), "unexpected " + peek() + " in CONSTRAINTS OF " + c.className + " (expected a constraint or END)");
            }
            c.constraints.add(constraint());
        }
        pos += 2;
        (topic != null ? topic.constraintsOf : m.constraintsOf).add(c);
    }

    private boolean atConstraintStart() {
        Token t = peek();
        Token after = peek(1);
        return (t.isWord("MANDATORY") && after.isWord("CONSTRAINT")) || t.isWord("CONSTRAINT")
                || (t.isWord("EXISTENCE") && after.isWord("CONSTRAINT")) || t.isWord("UNIQUE")
                || (t.isWord("SET") && after.isWord("CONSTRAINT"));
    }

    /** One constraint: its kind from the keywords, and the tokens up to its ';'. */
    private Ili.Constraint constraint() throws CompileException {
        Ili.Constraint c = new Ili.Constraint();
        Token first = next();
        c.at = first;
        c.file = file;
        switch (first.text) {
            case "MANDATORY":
                next();
                c.kind = "MANDATORY";
                break;
            case "EXISTENCE":
                next();
                c.kind = "EXISTENCE";
                break;
            case "SET":
                next();
                c.kind = "SET";
                break;
            case "UNIQUE":
                c.kind = "UNIQUE";
                break;
            default:
                c.kind = atSymbol("<=") || atSymbol(">=") ? "PLAUSIBILITY" : "MANDATORY";
                break;
        }
        Token bodyStart = peek();
        c.tokens = skipToSemicolon();
        if (c.tokens.isEmpty()) {
            throw error(bodyStart, "expected the constraint after " + first.text);
        }
        return c;
    }

    // ---------------------------------------------------------------- topic

    private Ili.Topic topic(Ili.Model m) throws CompileException {
        Ili.Topic topic = new Ili.Topic();
        topic.model = m;
        if (atWord("VIEW")) {
            next();
            topic.view = true;
        }
        expectWord("TOPIC");
        Token n = name();
        topic.name = n.text;
        topic.at = n;
        Set<String> p = props(TOPIC_PROPS);
        topic.isAbstract = p.contains("ABSTRACT");
        topic.isFinal = p.contains("FINAL");
        if (atWord("EXTENDS")) {
            next();
            topic.extendsName = qname();
        }
        expectSymbol("=");
        while (true) {
            Token t = peek();
            if (t.isWord("END")) {
                end(topic.name, ";");
                return topic;
            }
            if (t.kind == Token.Kind.EOF) {
                throw error(topic.at, "missing END " + topic.name + ";");
            }
            if (t.isWord("BASKET") && peek(1).isWord("OID") && peek(2).isWord("AS")) {
                pos += 3;
                topic.basketOidTokens = skipToSemicolon();
            } else if (t.isWord("OID") && peek(1).isWord("AS")) {
                pos += 2;
                topic.oidTokens = skipToSemicolon();
            } else if ((t.isWord("BASKET") && peek(1).isWord("OID")) || (t.isWord("DEFERRED") && peek(1).isWord("GENERICS"))) {
                skipToSemicolon();
            } else if (t.isWord("DEPENDS") && peek(1).isWord("ON")) {
                pos += 2;
                while (true) {
                    topic.dependsOnNames.add(qname());
                    if (atSymbol(",")) {
                        next();
                        continue;
                    }
                    expectSymbol(";");
                    break;
                }
            } else if (!definition(m, topic)) {
                throw error(t, "unexpected " + t + " in topic " + topic.name);
            }
        }
    }

    // ---------------------------------------------------------------- class, structure, association

    private Ili.Viewable classOrStructure(Ili.Model m, Ili.Topic topic) throws CompileException {
        Ili.Viewable v = new Ili.Viewable();
        v.kind = next().isWord("CLASS") ? Ili.ViewableKind.CLASS : Ili.ViewableKind.STRUCTURE;
        v.model = m;
        v.topic = topic;
        Token n = name();
        v.name = n.text;
        v.at = n;
        Set<String> p = props(CLASS_PROPS);
        v.isAbstract = p.contains("ABSTRACT");
        v.isFinal = p.contains("FINAL");
        v.extended = p.contains("EXTENDED");
        if (atWord("EXTENDS")) {
            Token ext = next();
            if (v.extended) {
                throw error(ext, v.name + ": EXTENDS and (EXTENDED) exclude each other");
            }
            v.extendsName = qname();
        }
        expectSymbol("=");
        oidDeclaration(v);
        body(v);
        end(v.name, ";");
        return v;
    }

    private Ili.Viewable association(Ili.Model m, Ili.Topic topic) throws CompileException {
        Token start = expectWord("ASSOCIATION");
        Ili.Viewable v = new Ili.Viewable();
        v.kind = Ili.ViewableKind.ASSOCIATION;
        v.model = m;
        v.topic = topic;
        if (peek().kind == Token.Kind.WORD && !atWord("EXTENDS") && !atWord("DERIVED")) {
            Token n = next();
            v.name = n.text;
            v.at = n;
        } else {
            v.at = start;
        }
        Set<String> p = props(ASSOCIATION_PROPS);
        v.isAbstract = p.contains("ABSTRACT");
        v.isFinal = p.contains("FINAL");
        v.extended = p.contains("EXTENDED");
        v.oid = p.contains("OID");
        if (atWord("EXTENDS")) {
            next();
            v.extendsName = qname();
        }
        if (atWord("DERIVED")) {
            next();
            expectWord("FROM");
            v.derived = true;
            while (!atSymbol("=")) {
                if (peek().kind == Token.Kind.EOF) {
                    throw expected("'='");
                }
                next();
            }
        }
        expectSymbol("=");
        if (atWord("OID") && peek(1).isWord("AS")) {
            v.oid = true;
        }
        oidDeclaration(v);
        body(v);
        if (v.name == null) {
            // An association without a name is named by its role names joined in order.
            StringBuilder sb = new StringBuilder();
            for (Ili.Role r : v.roles) {
                sb.append(r.name);
            }
            if (sb.length() == 0) {
                throw error(start, "an association without a name needs roles");
            }
            v.name = sb.toString();
            expectWord("END");
            if (atWord(v.name)) {
                next();
            }
            expectSymbol(";");
        } else {
            end(v.name, ";");
        }
        return v;
    }

    /** {@code OID AS Domain;} or {@code NO OID;} at the start of a class or association. */
    private void oidDeclaration(Ili.Viewable v) throws CompileException {
        if (atWord("OID") && peek(1).isWord("AS")) {
            pos += 2;
            v.oidTokens = skipToSemicolon();
        } else if (atWord("NO") && peek(1).isWord("OID")) {
            pos += 2;
            expectSymbol(";");
            v.noOid = true;
        }
    }

    /** The body of a class, structure or association, up to (not including) its END. */
    private void body(Ili.Viewable v) throws CompileException {
        boolean parameters = false;
        while (true) {
            Token t = peek();
            if (t.isWord("END")) {
                return;
            }
            if (t.kind == Token.Kind.EOF) {
                throw error(v.at, "missing END " + v.name + ";");
            }
            if (t.kind != Token.Kind.WORD) {
                throw error(t, "unexpected " + t + " in " + v.name);
            }
            Token after = peek(1);
            String w = t.text;
            if (atConstraintStart()) {
                Ili.Constraint c = constraint();
                c.container = v;
                v.constraints.add(c);
            } else if (w.equals("PARAMETER") && !after.isSymbol(":") && !after.isSymbol("(")) {
                next();
                parameters = true;
            } else if (w.equals("ATTRIBUTE") && !after.isSymbol(":") && !after.isSymbol("(")) {
                next();
            } else if (w.equals("CARDINALITY") && after.isSymbol("=") && v.kind == Ili.ViewableKind.ASSOCIATION) {
                pos += 2;
                int[] card = cardinality();
                v.associationCardinalityMax = card[1];
                expectSymbol(";");
            } else if (v.kind == Ili.ViewableKind.ASSOCIATION && isRoleStart()) {
                v.roles.add(role(v));
            } else if (w.equals("CONTINUOUS") || w.equals("SUBDIVISION") || after.isSymbol(":") || after.isSymbol("(")) {
                Ili.Attribute a = attribute(v);
                a.parameter = parameters;
                v.attributes.add(a);
            } else {
                throw error(t, "unexpected " + t + " in " + v.name + " (expected an attribute, a role, a constraint or END)");
            }
        }
    }

    /** A role starts with {@code Name [Props]} followed by a role symbol. */
    private boolean isRoleStart() {
        int i = 1;
        if (peek(i).isSymbol("(")) {
            while (!peek(i).isSymbol(")") && peek(i).kind != Token.Kind.EOF) {
                i++;
            }
            i++;
        }
        Token s = peek(i);
        return s.isSymbol("--") || s.isSymbol("-<>") || s.isSymbol("-<#>");
    }

    private Ili.Role role(Ili.Viewable assoc) throws CompileException {
        Ili.Role r = new Ili.Role();
        Token n = name();
        r.name = n.text;
        r.at = n;
        r.association = assoc;
        Set<String> p = props(ROLE_PROPS);
        r.ordered = p.contains("ORDERED");
        r.external = p.contains("EXTERNAL");
        r.extended = p.contains("EXTENDED");
        r.hiding = p.contains("HIDING");
        r.isAbstract = p.contains("ABSTRACT");
        r.isFinal = p.contains("FINAL");
        Token sym = next();
        switch (sym.text) {
            case "-<>":
                r.strength = "AGGREGATE";
                r.min = 0;
                r.max = -1;
                break;
            case "-<#>":
                r.strength = "COMPOSITE";
                r.min = 0;
                r.max = 1;
                break;
            default:
                r.strength = "ASSOCIATE";
                r.min = 0;
                r.max = -1;
                break;
        }
        if (atSymbol("{")) {
            int[] card = cardinality();
            r.min = card[0];
            r.max = card[1];
        }
        while (true) {
            if (atWord("ANYCLASS")) {
                throw error(peek(), "ANYCLASS as role target is not supported");
            }
            r.targetNames.add(qname());
            if (atWord("RESTRICTION")) {
                next();
                skipParenthesized();
            } else if (atWord("RESTRICTED") && peek(1).isWord("TO")) {
                pos += 2;
                qname();
                while (atSymbol(",")) {
                    next();
                    qname();
                }
            }
            if (atWord("OR")) {
                next();
                continue;
            }
            break;
        }
        if (atSymbol(":=")) {
            skipToSemicolon();
        } else {
            expectSymbol(";");
        }
        return r;
    }

    private void skipParenthesized() throws CompileException {
        Token open = expectSymbol("(");
        int depth = 1;
        while (depth > 0) {
            Token t = next();
            if (t.kind == Token.Kind.EOF) {
                throw error(open, "unbalanced '('");
            }
            if (t.isSymbol("(")) {
                depth++;
            } else if (t.isSymbol(")")) {
                depth--;
            }
        }
    }

    /** {@code { * | n [.. (n|*)] }}: returns {min, max} with -1 for unbounded. */
    private int[] cardinality() throws CompileException {
        expectSymbol("{");
        int min;
        int max;
        if (atSymbol("*")) {
            next();
            min = 0;
            max = -1;
        } else {
            min = count();
            max = min;
            if (atSymbol("..")) {
                next();
                if (atSymbol("*")) {
                    next();
                    max = -1;
                } else {
                    Token at = peek();
                    max = count();
                    if (max < min) {
                        throw error(at, "cardinality maximum " + max + " is below its minimum " + min);
                    }
                }
            }
        }
        expectSymbol("}");
        return new int[] {min, max};
    }

    private int count() throws CompileException {
        Token t = peek();
        if (t.kind != Token.Kind.NUMBER || !t.text.chars().allMatch(Character::isDigit)) {
            throw expected("a whole number or '*'");
        }
        next();
        try {
            return Integer.parseInt(t.text);
        } catch (NumberFormatException e) {
            throw error(t, "number too large: " + t.text);
        }
    }

    private Ili.Attribute attribute(Ili.Viewable v) throws CompileException {
        Ili.Attribute a = new Ili.Attribute();
        a.owner = v;
        while (atWord("CONTINUOUS") || atWord("SUBDIVISION")) {
            next();
        }
        Token n = name();
        a.name = n.text;
        a.at = n;
        Set<String> p = props(ATTRIBUTE_PROPS);
        a.extended = p.contains("EXTENDED");
        a.isTransient = p.contains("TRANSIENT");
        a.isAbstract = p.contains("ABSTRACT");
        a.isFinal = p.contains("FINAL");
        expectSymbol(":");
        Token typeStart = peek();
        List<Token> rest = skipToSemicolon();
        List<Token> type = new ArrayList<>();
        for (Token t : rest) {
            if (t.isSymbol(":=") && depthZero(rest, t)) {
                a.derived = true;
                break;
            }
            type.add(t);
        }
        if (type.isEmpty()) {
            throw error(typeStart, "expected the type of attribute " + a.name);
        }
        a.mandatory = type.get(0).isWord("MANDATORY");
        a.type = joinTokens(type);
        a.typeTokens = new ArrayList<>(type.subList(a.mandatory ? 1 : 0, type.size()));
        typeNames(a, type);
        return a;
    }

    /** Records the class or structure names an attribute type refers to. */
    private static void typeNames(Ili.Attribute a, List<Token> type) {
        int i = a.mandatory ? 1 : 0;
        int n = type.size();
        if (i < n && (type.get(i).isWord("BAG") || type.get(i).isWord("LIST"))) {
            a.collection = type.get(i).text;
            i++;
            if (i < n && type.get(i).isSymbol("{")) {
                while (i < n && !type.get(i).isSymbol("}")) {
                    i++;
                }
                i++;
            }
            if (i < n && type.get(i).isWord("OF")) {
                i++;
            }
            a.typeName = qnameAt(type, i, true);
            a.typeNameRequired = true;
        } else if (i + 1 < n && type.get(i).isWord("REFERENCE") && type.get(i + 1).isWord("TO")) {
            i += 2;
            if (i < n && type.get(i).isSymbol("(")) {
                while (i < n && !type.get(i).isSymbol(")")) {
                    i++;
                }
                i++;
            }
            a.typeName = qnameAt(type, i, true);
            a.typeNameRequired = true;
        } else {
            Ili.QName q = qnameAt(type, i, false);
            if (q != null && i + 2 * q.parts.size() - 1 == n) {
                a.typeName = q;
            }
        }
        for (int k = 0; k + 2 < n; k++) {
            if (type.get(k).isWord("LINE") && type.get(k + 1).isWord("ATTRIBUTES")) {
                a.lineAttributesName = qnameAt(type, k + 2, true);
            }
        }
    }

    /** The dotted name starting at token i, or null; ANYSTRUCTURE and ANYCLASS name no definition. */
    private static Ili.QName qnameAt(List<Token> tokens, int i, boolean skipAny) {
        if (i >= tokens.size() || tokens.get(i).kind != Token.Kind.WORD) {
            return null;
        }
        Token first = tokens.get(i);
        if (skipAny && (first.text.equals("ANYSTRUCTURE") || first.text.equals("ANYCLASS"))) {
            return null;
        }
        List<String> parts = new ArrayList<>();
        parts.add(first.text);
        int k = i + 1;
        while (k + 1 < tokens.size() && tokens.get(k).isSymbol(".") && tokens.get(k + 1).kind == Token.Kind.WORD) {
            parts.add(tokens.get(k + 1).text);
            k += 2;
        }
        return new Ili.QName(parts, first);
    }

    private static boolean depthZero(List<Token> tokens, Token target) {
        int depth = 0;
        for (Token t : tokens) {
            if (t == target) {
                return depth == 0;
            }
            if (t.isSymbol("(") || t.isSymbol("[") || t.isSymbol("{")) {
                depth++;
            } else if (t.isSymbol(")") || t.isSymbol("]") || t.isSymbol("}")) {
                depth--;
            }
        }
        return false;
    }

    /** Writes tokens back as model text, with blanks only where they are needed for reading. */
    static String joinTokens(List<Token> tokens) {
        StringBuilder sb = new StringBuilder();
        Token prev = null;
        int braces = 0;
        for (Token t : tokens) {
            boolean inCardinality = braces > 0 && (t.isSymbol("..") || prev.isSymbol(".."));
            if (prev != null && !inCardinality && needsBlank(prev, t)) {
                sb.append(' ');
            }
            sb.append(t.source());
            if (t.isSymbol("{")) {
                braces++;
            } else if (t.isSymbol("}") && braces > 0) {
                braces--;
            }
            prev = t;
        }
        return sb.toString();
    }

    private static boolean needsBlank(Token prev, Token t) {
        if (t.isSymbol(".") || t.isSymbol(",") || t.isSymbol(")") || t.isSymbol("]") || t.isSymbol("}")
                || t.isSymbol(";")) {
            return false;
        }
        if (prev.isSymbol(".") || prev.isSymbol("(") || prev.isSymbol("[") || prev.isSymbol("{")) {
            return false;
        }
        if (t.isSymbol("*") && prev.isWord("TEXT") || t.isSymbol("*") && prev.isWord("MTEXT")) {
            return false;
        }
        if (prev.isSymbol("*") && t.kind == Token.Kind.NUMBER) {
            return false;
        }
        if ((t.isSymbol("(") || t.isSymbol("[")) && prev.kind == Token.Kind.WORD
                && !(prev.text.equals(prev.text.toUpperCase()) && prev.text.length() > 1)) {
            return false;
        }
        if (prev.isSymbol("-") && t.kind == Token.Kind.NUMBER) {
            return false;
        }
        return true;
    }
}
