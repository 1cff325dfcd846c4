package ch.yox;

/** A library call that failed; {@link #code()} is the library's result code, if any. */
public class YoxException extends RuntimeException {
    private static final long serialVersionUID = 1L;
    private final int code;

    public YoxException(String message, int code) {
        super(message);
        this.code = code;
    }

    public YoxException(String message) {
        this(message, 0);
    }

    /** The result code (e.g. {@link Yox#ERR_WRITE}), 0 when there is none. */
    public int code() {
        return code;
    }
}
