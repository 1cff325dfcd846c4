package ch.yox;

import ch.yox.swig.yox_javaJNI;

import java.io.File;

/**
 * The interface functions added after the fixed set of {@link yox_javaJNI}, one static
 * native method each with the name of the C function, in the second JNI library
 * {@code yox_java_ext}. The conventions of {@link yox_javaJNI} hold: handles are the
 * pointer values in a {@code long}, 0 stands for NULL.
 *
 * <p>The library is loaded from the file named by the system property
 * {@value #LIBRARY_PROPERTY}; else, when {@value yox_javaJNI#LIBRARY_PROPERTY} names the
 * file of {@code yox_java}, from the same directory; else by name along
 * {@code java.library.path}.
 */
public final class Native {
    /** System property naming the file of the second native library. */
    public static final String LIBRARY_PROPERTY = "yox.java.ext.library";

    static {
        yox_javaJNI.load();
        String path = System.getProperty(LIBRARY_PROPERTY);
        String main = System.getProperty(yox_javaJNI.LIBRARY_PROPERTY);
        if (path != null && !path.isEmpty()) {
            System.load(path);
        } else if (main != null && !main.isEmpty()) {
            File beside = new File(new File(main).getAbsoluteFile().getParentFile(),
                    System.mapLibraryName("yox_java_ext"));
            System.load(beside.getPath());
        } else {
            System.loadLibrary("yox_java_ext");
        }
    }

    private Native() {}

    /** Makes sure both native libraries are loaded (once, with this class). */
    public static void load() {}

    /** Whether yox_open read the whole document: {@link Yox#OK} or {@link Yox#ERR_READ}. */
    public static native int yox_getreadresult(long file);

    /** Drops the error objects held by the library's error list. */
    public static native void yox_clearerrors();

    // ---- streaming: reading one object at a time, writing one at a time -------------

    /** Opens a file for streaming; 0 when it does not exist (reported). */
    public static native long yox_streamopen(String filename);

    /** The next basket (without objects), or 0 at the end. */
    public static native long yox_streamnextbasket(long stream);

    /** The next object of the current basket, or 0 at its end. */
    public static native long yox_streamnext(long stream);

    /** The basket being read, or 0. */
    public static native long yox_streambasket(long stream);

    public static native String yox_streamheadversion(long stream);

    public static native String yox_streamheadsender(long stream);

    public static native String yox_streamheadcomment(long stream);

    /** {@link Yox#OK} once the whole document was read, else {@link Yox#ERR_READ}. */
    public static native int yox_streamreadresult(long stream);

    public static native void yox_streamclose(long stream);

    /** Starts writing a file; 0 when it cannot be written or there is no model (reported). */
    public static native long yox_writeropen(String filename, long model, String sender, String comment);

    public static native int yox_writerbasket(long writer, String topic, String bid, int consistency);

    public static native int yox_writerbasketof(long writer, long basket);

    public static native int yox_writerobject(long writer, long object);

    /** Commits the file and gives the writer back. */
    public static native int yox_writerclose(long writer);

    /** Gives the writer back, leaving the target as it was. */
    public static native void yox_writerabort(long writer);
}
