package ch.yox.qarv;

/** One token of an INTERLIS model file, with the place where it starts. */
final class Token {
    enum Kind { WORD, NUMBER, STRING, EXPLANATION, SYMBOL, EOF }

    final Kind kind;
    /** The text: a word, the digits of a number, a symbol, or the content of a string or explanation. */
    final String text;
    final int line;
    final int column;

    Token(Kind kind, String text, int line, int column) {
        this.kind = kind;
        this.text = text;
        this.line = line;
        this.column = column;
    }

    boolean isWord(String w) {
        return kind == Kind.WORD && text.equals(w);
    }

    boolean isSymbol(String s) {
        return kind == Kind.SYMBOL && text.equals(s);
    }

    /** The token as it would be written in a model (strings quoted again). */
    String source() {
        switch (kind) {
            case STRING:
                return '"' + text.replace("\\", "\\\\").replace("\"", "\\\"") + '"';
            case EXPLANATION:
                return "//" + text + "//";
            case EOF:
                return "end of file";
            default:
                return text;
        }
    }

    @Override
    public String toString() {
        return kind == Kind.EOF ? "end of file" : "'" + source() + "'";
    }
}
