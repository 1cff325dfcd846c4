package ch.yox;

import ch.yox.swig.yox_javaJNI;

import java.util.Objects;

/**
 * One error the library reported, copied out of its error object. Texts the error does
 * not have are null; line and column are 0 unless it is a parse error or a problem found
 * by {@link TransferFile#validate}.
 */
public final class YoxError {
    /** Tags of the library's error objects. */
    public static final String ERROR = "yoxerr04.errors.Error",
            SEMANTIC_ERROR = "yoxerr04.errors.SemanticError",
            PARSE_ERROR = "yoxerr04.errors.XmlParseError";

    private final String tag, number, message, kind, basketOid, objectOid;
    private final int line, col;

    public YoxError(String tag, String number, String message, String kind, int line, int col,
                    String basketOid, String objectOid) {
        this.tag = tag;
        this.number = number;
        this.message = message;
        this.kind = kind;
        this.line = line;
        this.col = col;
        this.basketOid = basketOid;
        this.objectOid = objectOid;
    }

    /** Copies a (borrowed) error object. */
    static YoxError of(long h) {
        return new YoxError(yox_javaJNI.yox_getobjecttag(h), yox_javaJNI.yox_getobjectoid(h),
                yox_javaJNI.yox_getattrvalue(h, "message"), yox_javaJNI.yox_getattrvalue(h, "kind"),
                number(yox_javaJNI.yox_getattrvalue(h, "line")),
                number(yox_javaJNI.yox_getattrvalue(h, "col")),
                yox_javaJNI.yox_getattrvalue(h, "bid"), yox_javaJNI.yox_getattrvalue(h, "oid"));
    }

    private static int number(String s) {
        if (s == null) return 0;
        try {
            return Integer.parseInt(s.trim());
        } catch (NumberFormatException e) {
            return 0;
        }
    }

    /** The class of the error object, e.g. {@link #ERROR}. */
    public String tag() { return tag; }
    /** The error's number in the process (its object's identifier). */
    public String number() { return number; }
    public String message() { return message; }
    /** The kind of a parse error: "XmlParser", "Missing", "Invalid" or "Other". */
    public String kind() { return kind; }
    public int line() { return line; }
    public int col() { return col; }
    /** The basket of a semantic error. */
    public String basketOid() { return basketOid; }
    /** The object of a semantic error, when given. */
    public String objectOid() { return objectOid; }

    @Override
    public boolean equals(Object o) {
        if (!(o instanceof YoxError)) return false;
        YoxError e = (YoxError) o;
        return Objects.equals(tag, e.tag) && Objects.equals(number, e.number)
                && Objects.equals(message, e.message) && Objects.equals(kind, e.kind)
                && line == e.line && col == e.col && Objects.equals(basketOid, e.basketOid)
                && Objects.equals(objectOid, e.objectOid);
    }

    @Override
    public int hashCode() {
        return Objects.hash(tag, number, message, kind, line, col, basketOid, objectOid);
    }

    @Override
    public String toString() {
        StringBuilder s = new StringBuilder(tag == null ? "error" : tag);
        if (kind != null) s.append(" ").append(kind).append(" ").append(line).append(":").append(col);
        if (basketOid != null) s.append(" basket ").append(basketOid);
        if (objectOid != null) s.append(" object ").append(objectOid);
        return s.append(": ").append(message).toString();
    }
}
