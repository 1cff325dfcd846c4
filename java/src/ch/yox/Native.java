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

    /** Whether the library is loaded (set last by the class's initialisation). */
    static volatile boolean loaded;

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
        loaded = true;
    }


    private Native() {}

    /** Makes sure both native libraries are loaded (once, with this class). */
    public static void load() {}

    /** Whether yox_open read the whole document: {@link Yox#OK} or {@link Yox#ERR_READ}. */
    public static native int yox_getreadresult(long file);

    /** Drops the error objects held by the library's error list. */
    public static native void yox_clearerrors();

    // ---- tag ids ----------------------------------------------------------------------

    /** A number that changes at every yox_end, counting up from 1 (as a signed int). */
    public static native int yox_gettaggeneration();

    /** The name of a tag id, or null for 0 or an id never handed out. */
    public static native String yox_gettagname(int tag);

    /** The tag id of the object's class; 0 when none. */
    public static native int yox_getobjecttagid(long object);

    /** The tag id of the attribute at index (the order of yox_getattrname); 0 when none. */
    public static native int yox_getattrtagid(long object, int index);

    /** yox_getattrvaluecount with the attribute given by its tag id. */
    public static native int yox_getattrvaluecountbyid(long object, int tag);

    /** yox_getattrprim with the attribute given by its tag id. */
    public static native String yox_getattrprimbyid(long object, int tag, int index);

    /** yox_getattrobj with the attribute given by its tag id (a new reference, or 0). */
    public static native long yox_getattrobjbyid(long object, int tag, int index);

    // ---- the natives of the idiomatic layer (no C function of that name) --------------

    /**
     * The name of a tag id as the one String this library keeps for it: equal calls give
     * the same instance until {@code yox_end} (or {@link #yox_clearnamecache}). Null for 0
     * or an id never handed out. The strings of the first 65,536 tag ids are kept.
     */
    public static native String yox_gettagstring(int tag);

    /** The class of an object as its kept String ({@link #yox_gettagstring}), or null. */
    public static native String yox_getobjecttagstring(long object);

    /** The names of an object's attributes in their order, as kept Strings; empty for 0. */
    public static native String[] yox_getattrnames(long object);

    /**
     * All attributes of an object in one call: an array of twice the attribute count,
     * the name of attribute i (its kept String, {@link #yox_gettagstring}) at {@code 2i}
     * and its values at {@code 2i + 1}, in one of four forms:
     * <ul>
     *   <li>{@code String}: one value, a text;</li>
     *   <li>{@code long[]}: values that are all objects (structure, reference or geometry
     *       values), or no values at all (an empty array);</li>
     *   <li>{@code String[]}: several values, all texts;</li>
     *   <li>{@code Object[] {String[] texts, long[] objects}}: texts and objects mixed,
     *       value k being {@code texts[k]} when that is not null, else the object
     *       {@code objects[k]}.</li>
     * </ul>
     * Every object handle in the result carries one reference of the caller's, to be
     * given back with {@code yox_releaseobject}. An empty array for 0; null with a Java
     * exception when Java ran out of memory (then no handle is handed out).
     */
    public static native Object[] yox_getattrs(long object);

    /**
     * All attributes of an object in one call, written into {@code buffer} in the
     * platform's byte order: an int, the version of the kept Strings of tag names (that of
     * {@link #yox_getobjecttagkey}), then what the C function {@code yox_getattrsinto}
     * writes (yox.h), with texts longer than 16 KiB, and every text once the texts copied
     * reach 4 MiB, left to be fetched one by one. That is what {@link #yox_getattrs}
     * gives, with tag ids in place of names and the texts as UTF-8 bytes. Returns the
     * number of bytes written; when the buffer is too small (or null), the number needed,
     * negated, and then no handle is handed out. The layout:
     * <ul>
     *   <li>head: int version, int attribute count;</li>
     *   <li>per attribute: int tag id, int value count, then per value one kind byte:
     *     <ul>
     *       <li>0: a long object handle (0 for none) that carries one reference of the
     *           caller's, to be given back with {@code yox_releaseobject};</li>
     *       <li>1: a text: int n, then n bytes of well-formed UTF-8;</li>
     *       <li>2: a text that is not in the buffer (one longer than 16 KiB, one that
     *           is not well-formed UTF-8, or any once the texts in the buffer reach
     *           4 MiB): fetch it with {@link #yox_getattrprimbyid}.</li>
     *     </ul></li>
     * </ul>
     * An object handle of 0 gives no attributes.
     */
    public static native int yox_getattrsinto(long object, byte[] buffer);

    /**
     * An object with everything below it in one call, written into {@code buffer} in the
     * platform's byte order: an int, the version of the kept Strings of tag names (that of
     * {@link #yox_getobjecttagkey}), then in pre-order the records of the object and of the
     * objects below it (its structure, reference and geometry values, theirs, and so on,
     * 64 levels deep), as far as they fit. A record: int size (the bytes of the record with
     * the records below it), int tag id of the class, int size of the record without the
     * records below it (where they begin), the identifier and the reference's
     * identifier (each an int n and n bytes of well-formed UTF-8; -1 for none; -2 for one
     * not copied, to be fetched), then the attributes in the layout of
     * {@link #yox_getattrsinto} after its head, with borrowed handles: they carry no
     * reference and are valid only as long as the object holds them unchanged. The records
     * of a record's object values follow its attributes in their order; those that did not
     * fit are the last ones. Returns the number of bytes written; when not even the
     * object's own record fits (or for null), the number needed, negated. 0 for 0.
     */
    public static native int yox_getobjecttree(long object, byte[] buffer);

    /**
     * The object values of all attributes of an object (those that are not none), in the
     * order of their attributes and values, into {@code handles}; their count. Each carries
     * one new reference of the caller's, to be given back with {@code yox_releaseobject}.
     * When the array is too small (or null), no handle is handed out and the count is
     * returned negated. 0 for 0.
     */
    public static native int yox_getattrobjects(long object, long[] handles);

    /**
     * The count of changes that both JNI libraries step ({@link Tree}), set when the
     * library is loaded; null when it could not be found.
     */
    static java.nio.ByteBuffer changes;

    /**
     * The tag id of the object's class in the lower 32 bits, and in the upper 32 bits a
     * version of the kept Strings of tag names: while it stays the same, the String that
     * {@link #yox_gettagstring} gives for an id stays the same, so that a caller may keep
     * the Strings it got under the version. It changes at {@link #yox_clearnamecache} and
     * after {@code yox_end}.
     */
    public static native long yox_getobjecttagkey(long object);

    /** Gives back the kept Strings of tag names now (they are made again when needed). */
    public static native void yox_clearnamecache();

    /** How many Strings of tag names are kept (for the tests). */
    static native int yox_namecachesize();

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

    // ---- the transfer format, the header's model list, basket kind and states --------

    /** Writes the file to another path; the result of yox_save. */
    public static native int yox_saveas(long file, String path);

    /** "2.2" or "2.3"; {@link Yox#ERR_VALUE} (reported) for anything else. */
    public static native int yox_setheadversion(long file, String version);

    /** The number of problems reported, {@link Yox#ERR_NOMODEL}, {@link Yox#ERR_VALIDATE}. */
    public static native int yox_validate(long file);

    /** yox_validate for the first count files as one transfer. */
    public static native int yox_validatefiles(long[] files, int count);

    /** "2.2" or "2.3": the format the file is written in. */
    public static native String yox_getheadformat(long file);

    public static native String yox_getheadalias(long file);

    public static native void yox_setheadalias(long file, String content);

    public static native String yox_getheadoidspaces(long file);

    public static native void yox_setheadoidspaces(long file, String content);

    public static native int yox_getheadmodelcount(long file);

    public static native String yox_getheadmodelname(long file, int index);

    public static native String yox_getheadmodelversion(long file, int index);

    public static native String yox_getheadmodeluri(long file, int index);

    public static native void yox_addheadmodel(long file, String name, String version, String uri);

    public static native void yox_clearheadmodels(long file);

    public static native int yox_getbasketkind(long basket);

    /** {@link Yox#ERR_VALUE} (reported) for a code that is not a KIND_*. */
    public static native int yox_setbasketkind(long basket, int kind);

    public static native String yox_getbaskettopics(long basket);

    public static native void yox_setbaskettopics(long basket, String topics);

    public static native String yox_getbasketstartstate(long basket);

    public static native void yox_setbasketstartstate(long basket, String state);

    public static native String yox_getbasketendstate(long basket);

    public static native void yox_setbasketendstate(long basket, String state);

    /** A new file record with the header the stream read so far. */
    public static native long yox_streamhead(long stream);

    /** Starts writing a file with the header of a file record. */
    public static native long yox_writeropenhead(String filename, long model, long header);

    // ---- geometry ------------------------------------------------------------------

    /** The ordinates of a COORD value (2 or 3), or null (reported). */
    public static native double[] yox_getcoord(long object);

    /** The ISO WKB of a geometry value (flags: YoxObject.WKB_*), or null (reported). */
    public static native byte[] yox_getwkb(long object, int flags, double tolerance);

    /** yox_getwkb of the first value of an attribute; null when absent or not geometry. */
    public static native byte[] yox_getattrwkb(long object, String attr, int flags, double tolerance);

    /** A new geometry value made from WKB (a new reference), or 0 (reported). */
    public static native long yox_newgeometry(byte[] wkb, int decimals);

    /** {@link Yox#OK} or {@link Yox#ERR_VALUE}. */
    public static native int yox_setattrobj(long object, String attr, long value);

    /** {@link Yox#OK} or {@link Yox#ERR_VALUE} (the WKB refused, reported). */
    public static native int yox_setattrwkb(long object, String attr, byte[] wkb, int decimals);
}
