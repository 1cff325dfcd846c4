package ch.yox;

import ch.yox.swig.yox_javaJNI;

import java.util.concurrent.atomic.AtomicBoolean;
import java.util.function.Consumer;

/**
 * Library start and end, error delivery, constants and the file-system services.
 *
 * <p>Threads: several threads may use the library at the same time as long as each file,
 * basket and object (and each wrapper of one) is used by one thread at a time; start and
 * end it ({@link #init}, {@link #end}) while no other thread uses it. Errors are delivered
 * to the handler set with {@link #setErrorHandler} in the thread and inside the call that
 * found them, so the handler may be called by several threads at once.
 *
 * <p>The error list: the library keeps every error object it reports until
 * {@link #end} or {@link #clearErrors}. The calls of this package that deliver errors to
 * the handler (opening, saving, compiling, issuing) drop them from the list when they
 * return, since the handler has its copies; a program that uses the raw interface with
 * its own listener calls {@link #clearErrors} once it has dealt with the errors.
 */
public final class Yox {
    static {
        yox_javaJNI.load();
        Native.load();
    }

    private Yox() {}

    /** Operation codes of objects. */
    public static final int OP_INSERT = 0, OP_UPDATE = 1, OP_DELETE = 2;
    /** Consistency codes of objects and baskets. */
    public static final int CONSISTENCY_COMPLETE = 0, CONSISTENCY_INCOMPLETE = 1,
            CONSISTENCY_INCONSISTENT = 2, CONSISTENCY_ADAPTED = 3;
    /** Basket kinds. */
    public static final int KIND_FULL = 0, KIND_UPDATE = 1, KIND_INITIAL = 2;
    /** Flags of {@link TransferFile#open(String, int, String)}. */
    public static final int OPEN_ALLOW_MISSING = 1, OPEN_SKIP_READ = 2;
    /** Kinds of parse errors. */
    public static final int PARSEERR_XML = 0, PARSEERR_MISSING = 1, PARSEERR_INVALID = 2,
            PARSEERR_OTHER = 3;
    /** Result codes. */
    public static final int OK = 0, ERR_READ = -29001, ERR_NOMODEL = -29003,
            ERR_WRITE = -29004, ERR_VALUE = -29005, ERR_VALIDATE = -29006;

    private static volatile Consumer<YoxError> handler;
    /** Whether errcb delivered errors that are still in the library's error list. */
    private static final AtomicBoolean delivered = new AtomicBoolean();

    /** Starts the library. */
    public static void init() {
        yox_javaJNI.yox_init();
    }

    /**
     * Ends the library; close every file, basket and object before. The references of
     * unclosed wrappers that the garbage collector has found are given back first.
     */
    public static void end() {
        NativeRef.releaseUnreachable();
        yox_javaJNI.yox_end();
        // The kept Strings of tag names name ids that yox_end has voided.
        if (Native.loaded) Native.yox_clearnamecache();
        TagNames.clear();
    }

    /**
     * Delivers the library's errors to {@code h} from now on; null goes back to the
     * library's default, which writes them to standard error. Returns the handler that
     * was set before. An exception thrown by the handler leaves the library call that
     * reported the error; errors that call reports after it are only kept in the
     * library's error list.
     */
    public static synchronized Consumer<YoxError> setErrorHandler(Consumer<YoxError> h) {
        Consumer<YoxError> old = handler;
        handler = h;
        if (h != null) {
            yox_setuperrcb();
        } else {
            yox_reseterrcb();
        }
        return old;
    }

    /** Called by the native error bridge with a borrowed error object. */
    public static void errcb(long error) {
        Consumer<YoxError> h = handler;
        if (h != null) {
            YoxError e = YoxError.of(error);
            delivered.set(true);
            h.accept(e);
        } else {
            yox_javaJNI.yox_stderrlistener(error);
        }
    }

    /**
     * Drops the error objects held by the library's error list (those no one holds are
     * destroyed). The handles that earlier listener calls were lent become void; the
     * error numbers go on.
     */
    public static void clearErrors() {
        delivered.set(false);
        Native.yox_clearerrors();
    }

    /** Drops the errors delivered to the handler (after a call of this package). */
    static void dropDeliveredErrors() {
        if (delivered.getAndSet(false)) Native.yox_clearerrors();
    }

    /** Routes the library's errors to {@link #errcb}. */
    public static native void yox_setuperrcb();

    /** Routes the library's errors to its default listener again. */
    public static native void yox_reseterrcb();

    /** Reports an error ("yoxerr04.errors.Error"). */
    public static void issueError(String message) {
        try {
            yox_javaJNI.yox_issueerr(message);
        } finally {
            dropDeliveredErrors();
        }
    }

    /** Reports a semantic error of a basket and, when not null, an object. */
    public static void issueSemanticError(String message, String basketOid, String objectOid) {
        try {
            yox_javaJNI.yox_issuesemerr(message, basketOid, objectOid);
        } finally {
            dropDeliveredErrors();
        }
    }

    /** Reports a parse error with a kind code (PARSEERR_*), line and column. */
    public static void issueParseError(String message, int kind, int line, int col) {
        try {
            yox_javaJNI.yox_issueparserr(message, kind, line, col);
        } finally {
            dropDeliveredErrors();
        }
    }

    /** Reports a caller-made, tagged error object. */
    public static void issueError(YoxObject error) {
        try {
            yox_javaJNI.yox_issueanyerr(error.handle());
        } finally {
            dropDeliveredErrors();
        }
    }

    /** Sets the directory for temporary names; null removes it. */
    public static void setTempDir(String dir) {
        yox_javaJNI.yox_settmpdir(dir);
    }

    /** A new temporary file name that names no existing file now, or null. */
    public static String tempName() {
        return yox_javaJNI.yox_gettmpnam();
    }

    /** The path of {@code name} in the current directory or along the variable, or null. */
    public static String searchEnv(String name, String variable) {
        return yox_javaJNI.yox_searchenv(name, variable);
    }

    /** Whether the path names an existing entry. */
    public static boolean fileExists(String path) {
        return yox_javaJNI.yox_fileexists(path) != 0;
    }
}
