package ch.yox.swig;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/**
 * The raw interface: one static native method per function of yox.h, with the same name.
 *
 * <p>Handles (files, baskets, objects, iterators, listeners) are the pointer values in a
 * {@code long}; 0 stands for NULL. Every returned handle carries one reference that the
 * caller gives back with {@link #yox_close}, {@link #yox_releasebasket},
 * {@link #yox_releaseobject} or {@link #yox_releaseiterator}. A null String is passed as
 * NULL and a NULL text comes back as null. Texts cross as UTF-8. The ownership and
 * threading rules of yox.h hold unchanged: each file, basket and object is used by one
 * thread at a time.
 *
 * <p>The classes of package {@code ch.yox} wrap this interface for everyday use.
 */
public final class yox_javaJNI {
    /** System property naming the native library file; else it is looked up by name. */
    public static final String LIBRARY_PROPERTY = "yox.java.library";

    /**
     * The count of changes that both native libraries step when a native method changes
     * an object or voids tag names (made before the library is loaded, which finds it).
     */
    private static final ByteBuffer CHANGES = ByteBuffer.allocateDirect(8).order(ByteOrder.nativeOrder());

    static {
        String path = System.getProperty(LIBRARY_PROPERTY);
        if (path != null && !path.isEmpty()) {
            System.load(path);
        } else {
            System.loadLibrary("yox_java");
        }
    }

    private yox_javaJNI() {}

    /** Makes sure the native library is loaded (loading happens once, with this class). */
    public static void load() {}

    // Library start and end, file-system services
    public static native void yox_init();
    public static native void yox_end();
    public static native void yox_settmpdir(String dir);
    public static native String yox_gettmpnam();
    public static native String yox_searchenv(String name, String var);
    public static native int yox_fileexists(String path);

    // Errors and listeners
    public static native void yox_stderrlistener(long error);
    public static native long yox_seterrlistener(long listener);
    public static native void yox_issueparserr(String message, int kind, int line, int col);
    public static native void yox_issuesemerr(String message, String basketOid, String objectOid);
    public static native void yox_issueerr(String message);
    public static native void yox_issueanyerr(long error);

    // Model compilation: argv is the address of a char* array, passed on as it is.
    public static native long yox_compileIli(int argc, long argv);

    // Transfer files
    public static native long yox_open(String filename, int flags, String model);
    public static native int yox_save(long file);
    public static native void yox_close(long file);
    public static native long yox_getmodel(long file);
    public static native void yox_setmodel(long file, long model);
    public static native long yox_iteratorbasket(long file);
    public static native long yox_nextbasket(long iterator);
    public static native String yox_getheadversion(long file);
    public static native String yox_getheadsender(long file);
    public static native void yox_setheadsender(long file, String sender);
    public static native String yox_getheadcomment(long file);
    public static native void yox_setheadcomment(long file, String comment);
    public static native long yox_getbasket(long file, String oid);
    public static native long yox_newbasket(long file);

    // Baskets
    public static native int yox_releasebasket(long basket);
    public static native String yox_getbasketoid(long basket);
    public static native void yox_setbasketoid(long basket, String oid);
    public static native int yox_getbasketconsistency(long basket);
    public static native void yox_setbasketconsistency(long basket, int consistency);
    public static native String yox_getbaskettag(long basket);
    public static native void yox_setbaskettag(long basket, String topic);
    public static native int yox_getbasketline(long basket);
    public static native int yox_getbasketcol(long basket);
    public static native long yox_iteratorobject(long basket);
    public static native long yox_nextobject(long iterator);
    public static native long yox_newobject(long basket, String type, String oid);
    public static native long yox_getobject(long basket, String oid);
    public static native int yox_releaseiterator(long iterator);

    // Objects
    public static native int yox_releaseobject(long object);
    public static native int yox_getobjectline(long object);
    public static native int yox_getobjectcol(long object);
    public static native String yox_getobjecttag(long object);
    public static native void yox_setobjecttag(long object, String type);
    public static native String yox_getobjectoid(long object);
    public static native void yox_setobjectoid(long object, String oid);
    public static native String yox_getobjectrefoid(long object);
    public static native String yox_getobjectrefbid(long object);
    public static native void yox_setobjectrefoid(long object, String oid);
    public static native void yox_setobjectrefbid(long object, String bid);
    /** The unsigned 32-bit order position, widened without sign. */
    public static native long yox_getobjectreforderpos(long object);
    /** Stores the low 32 bits of {@code orderpos}. */
    public static native void yox_setobjectreforderpos(long object, long orderpos);
    public static native int yox_getobjectoperation(long object);
    public static native void yox_setobjectoperation(long object, int operation);
    public static native int yox_getobjectconsistency(long object);
    public static native void yox_setobjectconsistency(long object, int consistency);
    public static native int yox_getxmlelecount(long object);
    public static native String yox_getxmleleattrname(long object, int index);
    public static native int yox_getxmlelevalueidx(long object, int index);
    public static native String yox_getxmleleprim(long object, int index);
    public static native long yox_getxmleleobj(long object, int index);
    public static native int yox_getattrcount(long object);
    public static native String yox_getattrname(long object, int index);
    public static native int yox_getattrvaluecount(long object, String attr);
    public static native String yox_getattrvalue(long object, String attr);
    public static native void yox_setattrvalue(long object, String attr, String value);
    public static native void yox_setattrundefined(long object, String attr);
    public static native String yox_getattrprim(long object, String attr, int index);
    public static native long yox_getattrobj(long object, String attr, int index);
    public static native long yox_changeattrobj(long object, String attr, int index, String type);
    public static native long yox_insertattrobj(long object, String attr, int index, String type);
    public static native long yox_addattrobj(long object, String attr, String type);
    public static native void yox_deleteattrobj(long object, String attr, int index);
}
