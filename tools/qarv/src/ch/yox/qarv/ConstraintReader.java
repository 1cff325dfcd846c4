package ch.yox.qarv;

import java.util.ArrayList;
import java.util.List;

/**
 * Reads a constraint's tokens into its meta-model elements (see docs/metamodel.md, Constraint):
 * the parts of UNIQUE and EXISTENCE constraints, and every expression as written and parsed into
 * an S-expression. What cannot be parsed is reported by the caller with a warning.
 */
final class ConstraintReader {
    /** An expression that is not understood; the constraint then gets no parsed form. */
    static final class NotParsed extends Exception {
        private static final long serialVersionUID = 1L;
        final Token at;

        NotParsed(Token at, String message) {
            super(message);
            this.at = at;
        }
    }

    private final List<Token> toks;
    private int pos;
    private int depth;

    private ConstraintReader(List<Token> toks) {
        this.toks = toks;
    }

    /**
     * Fills {@code c.elements}. Returns null when everything was read, else the reason the
     * expression (or a part of it) could not be parsed, with its place.
     */
    static NotParsed read(Ili.Constraint c, Compiler compiler) throws CompileException {
        List<Token> t = c.tokens;
        int start = 0;
        if (t.size() > 2 && t.get(0).kind == Token.Kind.WORD && t.get(1).isSymbol(":") && !t.get(0).isWord("WHERE")) {
            c.elements.add(new Object[] {"name", t.get(0).text});
            start = 2;
        }
        c.elements.add(new Object[] {"number", String.valueOf(c.number)});
        c.elements.add(new Object[] {"kind", c.kind});
        List<Token> body = t.subList(start, t.size());
        c.elements.add(new Object[] {"text", text(body)});
        switch (c.kind) {
            case "PLAUSIBILITY":
                return plausibility(c, body);
            case "UNIQUE":
                return unique(c, body);
            case "EXISTENCE":
                return existence(c, body, compiler);
            case "SET":
            default:
                return withWhere(c, body, c.kind.equals("SET"));
        }
    }

    private static NotParsed plausibility(Ili.Constraint c, List<Token> body) {
        if (body.size() < 4 || body.get(1).kind != Token.Kind.NUMBER || !body.get(2).isSymbol("%")) {
            return new NotParsed(body.get(0), "expected '<=' or '>=', a percentage, '%' and an expression");
        }
        c.elements.add(new Object[] {"comparison", body.get(0).text});
        c.elements.add(new Object[] {"percent", body.get(1).text});
        return expression(c, body.subList(3, body.size()), "expression", "parsed");
    }

    /** {@code [WHERE cond :] expr} (SET; MANDATORY has no WHERE). */
    private static NotParsed withWhere(Ili.Constraint c, List<Token> body, boolean where) {
        if (where && body.get(0).isWord("WHERE")) {
            int colon = topLevelColon(body, 1);
            if (colon < 0) {
                return new NotParsed(body.get(0), "expected ':' after the WHERE condition");
            }
            NotParsed p = expression(c, body.subList(1, colon), "where", "whereParsed");
            NotParsed q = expression(c, body.subList(colon + 1, body.size()), "expression", "parsed");
            return p != null ? p : q;
        }
        return expression(c, body, "expression", "parsed");
    }

    private static NotParsed unique(Ili.Constraint c, List<Token> body) {
        NotParsed failed = null;
        int i = 0;
        if (body.get(0).isWord("WHERE")) {
            int colon = topLevelColon(body, 1);
            if (colon < 0) {
                return new NotParsed(body.get(0), "expected ':' after the WHERE condition");
            }
            failed = expression(c, body.subList(1, colon), "where", "whereParsed");
            i = colon + 1;
        }
        List<Token> rest = body.subList(i, body.size());
        if (rest.size() >= 3 && rest.get(0).isSymbol("(") && rest.get(1).isWord("LOCAL") && rest.get(2).isSymbol(")")) {
            int colon = topLevelColon(rest, 3);
            if (colon < 0) {
                return new NotParsed(rest.get(0), "expected ':' after the path of UNIQUE (LOCAL)");
            }
            c.elements.add(new Object[] {"local", "true"});
            c.elements.add(new Object[] {"localPath", compact(rest.subList(3, colon))});
            rest = rest.subList(colon + 1, rest.size());
        }
        for (List<Token> path : split(rest, ",")) {
            if (path.isEmpty()) {
                return new NotParsed(rest.isEmpty() ? body.get(0) : rest.get(0), "expected an attribute path");
            }
            NotParsed bad = checkPath(path);
            if (bad != null) {
                return bad;
            }
            c.elements.add(new Object[] {"path", compact(path)});
        }
        return failed;
    }

    private static NotParsed existence(Ili.Constraint c, List<Token> body, Compiler compiler) throws CompileException {
        int required = -1;
        for (int i = 0; i + 1 < body.size(); i++) {
            if (body.get(i).isWord("REQUIRED") && body.get(i + 1).isWord("IN")) {
                required = i;
                break;
            }
        }
        if (required <= 0) {
            return new NotParsed(body.get(0), "expected a path, REQUIRED IN and the classes");
        }
        NotParsed bad = checkPath(body.subList(0, required));
        if (bad != null) {
            return bad;
        }
        c.elements.add(new Object[] {"path", compact(body.subList(0, required))});
        for (List<Token> alt : split(body.subList(required + 2, body.size()), "OR")) {
            int colon = topLevelColon(alt, 0);
            if (colon <= 0 || colon == alt.size() - 1) {
                return new NotParsed(alt.isEmpty() ? body.get(required) : alt.get(0), "expected Class : path");
            }
            List<String> parts = new ArrayList<>();
            for (int k = 0; k < colon; k += 2) {
                parts.add(alt.get(k).text);
            }
            Ili.Viewable target = compiler.viewableByName(new Ili.QName(parts, alt.get(0)), c.container);
            bad = checkPath(alt.subList(colon + 1, alt.size()));
            if (bad != null) {
                return bad;
            }
            c.elements.add(new Object[] {"requiredIn", target});
            c.elements.add(new Object[] {"requiredPath", compact(alt.subList(colon + 1, alt.size()))});
        }
        return null;
    }

    private static NotParsed expression(Ili.Constraint c, List<Token> tokens, String textName, String parsedName) {
        if (tokens.isEmpty()) {
            return new NotParsed(c.at, "expected an expression");
        }
        c.elements.add(new Object[] {textName, text(tokens)});
        ConstraintReader r = new ConstraintReader(tokens);
        try {
            String parsed = r.expression();
            if (r.pos < tokens.size()) {
                throw r.unexpected();
            }
            c.elements.add(new Object[] {parsedName, parsed});
            return null;
        } catch (NotParsed e) {
            return e;
        }
    }

    private static int topLevelColon(List<Token> tokens, int from) {
        int depth = 0;
        for (int i = from; i < tokens.size(); i++) {
            Token t = tokens.get(i);
            if (t.isSymbol("(") || t.isSymbol("[") || t.isSymbol("{")) {
                depth++;
            } else if (t.isSymbol(")") || t.isSymbol("]") || t.isSymbol("}")) {
                depth--;
            } else if (depth == 0 && t.isSymbol(":")) {
                return i;
            }
        }
        return -1;
    }

    /** Splits at top-level separators (a symbol or a word). */
    private static List<List<Token>> split(List<Token> tokens, String separator) {
        List<List<Token>> out = new ArrayList<>();
        int depth = 0;
        int start = 0;
        for (int i = 0; i < tokens.size(); i++) {
            Token t = tokens.get(i);
            if (t.isSymbol("(") || t.isSymbol("[")) {
                depth++;
            } else if (t.isSymbol(")") || t.isSymbol("]")) {
                depth--;
            } else if (depth == 0 && (t.isSymbol(separator) || t.isWord(separator))) {
                out.add(tokens.subList(start, i));
                start = i + 1;
            }
        }
        out.add(tokens.subList(start, tokens.size()));
        return out;
    }

    /** An expression as written: tokens joined as in types, without blanks around '->', after '#' and '>>'. */
    static String text(List<Token> tokens) {
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < tokens.size(); i++) {
            Token t = tokens.get(i);
            if (i > 0) {
                Token prev = tokens.get(i - 1);
                boolean tight = t.isSymbol("->") || prev.isSymbol("->") || prev.isSymbol("#") || prev.isSymbol(">>")
                        || t.isSymbol("[") || prev.isSymbol("[") || t.isSymbol("]")
                        || (prev.isSymbol("#") || prev.kind == Token.Kind.WORD) && t.isSymbol(".") && i + 1 < tokens.size()
                        || (prev.isSymbol(".") && t.kind == Token.Kind.WORD) || (t.isSymbol("*") && prev.isSymbol("."));
                if (!tight) {
                    String pair = Parser.joinTokens(tokens.subList(i - 1, i + 1));
                    if (pair.length() > prev.source().length() + t.source().length()) {
                        sb.append(' ');
                    }
                }
            }
            sb.append(t.source());
        }
        return sb.toString();
    }

    /** An attribute path: names joined by '->', each with an optional index in brackets. */
    private static NotParsed checkPath(List<Token> path) {
        ConstraintReader r = new ConstraintReader(path);
        try {
            r.path();
            return r.pos < path.size() ? r.unexpected() : null;
        } catch (NotParsed e) {
            return e;
        }
    }

    /**
     * Whether the place where a constraint stopped making sense looks like the start of the next
     * definition (a name and ':', or a constraint keyword): then its ';' is missing.
     */
    static boolean missingSemicolonAt(List<Token> tokens, Token at) {
        int i = tokens.indexOf(at);
        if (i <= 0 || at.kind != Token.Kind.WORD) {
            return false;
        }
        if (i + 1 < tokens.size() && tokens.get(i + 1).isSymbol(":")) {
            return true;
        }
        if (i + 1 < tokens.size() && tokens.get(i + 1).isSymbol("(")) {
            int k = i + 1;
            while (k < tokens.size() && !tokens.get(k).isSymbol(")")) {
                k++;
            }
            return k + 1 < tokens.size() && tokens.get(k + 1).isSymbol(":");
        }
        return List.of("MANDATORY", "UNIQUE", "EXISTENCE", "SET", "CONSTRAINT").contains(at.text);
    }

    /** A path as written, without blanks. */
    private static String compact(List<Token> tokens) {
        StringBuilder sb = new StringBuilder();
        for (Token t : tokens) {
            sb.append(t.source());
        }
        return sb.toString();
    }

    // ---------------------------------------------------------------- expressions

    private Token peek() {
        return pos < toks.size() ? toks.get(pos) : null;
    }

    private boolean atSym(String s) {
        Token t = peek();
        return t != null && t.isSymbol(s);
    }

    private boolean atWord(String w) {
        Token t = peek();
        return t != null && t.isWord(w);
    }

    private NotParsed unexpected() {
        Token t = peek();
        return t == null ? new NotParsed(toks.get(toks.size() - 1), "the expression ends early")
                : new NotParsed(t, "unexpected " + t + " in the expression");
    }

    private void expectSym(String s) throws NotParsed {
        if (!atSym(s)) {
            throw unexpected();
        }
        pos++;
    }

    private String expression() throws NotParsed {
        List<String> terms = new ArrayList<>();
        terms.add(conjunction());
        while (atWord("OR")) {
            pos++;
            terms.add(conjunction());
        }
        return terms.size() == 1 ? terms.get(0) : "(or " + String.join(" ", terms) + ")";
    }

    private String conjunction() throws NotParsed {
        List<String> terms = new ArrayList<>();
        terms.add(comparison());
        while (atWord("AND")) {
            pos++;
            terms.add(comparison());
        }
        return terms.size() == 1 ? terms.get(0) : "(and " + String.join(" ", terms) + ")";
    }

    private static final List<String> RELATIONS = List.of("==", "!=", "<>", "<=", ">=", "<", ">");

    private String comparison() throws NotParsed {
        String left = predicate();
        Token t = peek();
        if (t != null && t.kind == Token.Kind.SYMBOL && RELATIONS.contains(t.text)
                && !(t.text.equals(">") && pos + 1 < toks.size() && toks.get(pos + 1).isSymbol(">"))) {
            pos++;
            String op = t.text.equals("<>") ? "!=" : t.text;
            return "(" + op + " " + left + " " + predicate() + ")";
        }
        return left;
    }

    private String predicate() throws NotParsed {
        if (++depth > TypeResolver.MAX_DEPTH) {
            throw new NotParsed(peek() != null ? peek() : toks.get(toks.size() - 1), "the expression is nested too deeply");
        }
        try {
            return nestedPredicate();
        } finally {
            depth--;
        }
    }

    private String nestedPredicate() throws NotParsed {
        if (atWord("NOT")) {
            pos++;
            return "(not " + predicate() + ")";
        }
        if (atWord("DEFINED")) {
            pos++;
            expectSym("(");
            String inner = expression();
            expectSym(")");
            return "(defined " + inner + ")";
        }
        if (atSym("(")) {
            pos++;
            String inner = expression();
            expectSym(")");
            return inner;
        }
        return factor();
    }

    private String factor() throws NotParsed {
        Token t = peek();
        if (t == null) {
            throw unexpected();
        }
        if (t.kind == Token.Kind.NUMBER) {
            pos++;
            return "(num " + t.text + ")";
        }
        if ((t.isSymbol("-") || t.isSymbol("+")) && pos + 1 < toks.size() && toks.get(pos + 1).kind == Token.Kind.NUMBER) {
            pos += 2;
            return "(num " + (t.text.equals("-") ? "-" : "") + toks.get(pos - 1).text + ")";
        }
        if (t.kind == Token.Kind.STRING) {
            pos++;
            return "(text " + quote(t.text) + ")";
        }
        if (t.isSymbol("#")) {
            pos++;
            StringBuilder sb = new StringBuilder(name());
            boolean all = false;
            while (atSym(".")) {
                pos++;
                if (atSym("*")) {
                    pos++;
                    all = true;
                    break;
                }
                sb.append('.').append(name());
            }
            return (all ? "(enumall " : "(enum ") + sb + ")";
        }
        if (t.isWord("UNDEFINED")) {
            pos++;
            return "(undefined)";
        }
        if (t.kind != Token.Kind.WORD) {
            throw unexpected();
        }
        // A function call: a (qualified) name and '('.
        int k = pos + 1;
        while (k + 1 < toks.size() && toks.get(k).isSymbol(".") && toks.get(k + 1).kind == Token.Kind.WORD) {
            k += 2;
        }
        if (k < toks.size() && toks.get(k).isSymbol("(")) {
            return call();
        }
        return path();
    }

    private String call() throws NotParsed {
        StringBuilder name = new StringBuilder(name());
        while (atSym(".")) {
            pos++;
            name.append('.').append(name());
        }
        expectSym("(");
        StringBuilder sb = new StringBuilder("(call ").append(name);
        if (!atSym(")")) {
            while (true) {
                sb.append(' ').append(argument());
                if (atSym(",")) {
                    pos++;
                    continue;
                }
                break;
            }
        }
        expectSym(")");
        return sb.append(')').toString();
    }

    private String argument() throws NotParsed {
        if (atWord("ALL")) {
            pos++;
            if (atSym("(")) {
                pos++;
                StringBuilder q = new StringBuilder(qualified());
                expectSym(")");
                return "(all " + q + ")";
            }
            return "(all)";
        }
        if (atSym(">>")) {
            pos++;
            int from = pos;
            path();
            return "(attrpath " + quote(compact(toks.subList(from, pos))) + ")";
        }
        if (atSym(">")) {
            pos++;
            return "(class " + qualified() + ")";
        }
        return expression();
    }

    private String qualified() throws NotParsed {
        StringBuilder sb = new StringBuilder(name());
        while (atSym(".")) {
            pos++;
            sb.append('.').append(name());
        }
        return sb.toString();
    }

    private String path() throws NotParsed {
        StringBuilder sb = new StringBuilder("(path");
        while (true) {
            Token t = peek();
            if (t != null && t.isWord("THIS")) {
                pos++;
                sb.append(" (this)");
            } else if (t != null && t.isWord("THISAREA")) {
                pos++;
                sb.append(" (thisarea)");
            } else if (t != null && t.isWord("THATAREA")) {
                pos++;
                sb.append(" (thatarea)");
            } else if (t != null && t.isWord("PARENT")) {
                pos++;
                sb.append(" (parent)");
            } else {
                if (atSym("\\")) {
                    pos++;
                }
                sb.append(' ').append(name());
            }
            if (atSym("[")) {
                pos++;
                Token i = peek();
                if (i != null && i.isWord("FIRST")) {
                    sb.append(" (first)");
                } else if (i != null && i.isWord("LAST")) {
                    sb.append(" (last)");
                } else if (i != null && i.kind == Token.Kind.NUMBER) {
                    sb.append(" (index ").append(i.text).append(')');
                } else {
                    throw unexpected();
                }
                pos++;
                expectSym("]");
            }
            if (!atSym("->")) {
                return sb.append(')').toString();
            }
            pos++;
        }
    }

    private String name() throws NotParsed {
        Token t = peek();
        if (t == null || t.kind != Token.Kind.WORD) {
            throw unexpected();
        }
        pos++;
        return t.text;
    }

    private static String quote(String s) {
        return '"' + s.replace("\\", "\\\\").replace("\"", "\\\"") + '"';
    }
}
