package ch.yox;

import java.lang.invoke.MethodHandles;
import java.lang.invoke.VarHandle;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * What one read of an object gave ({@link Native#yox_getobjecttree}): its record and those
 * of the objects below it, kept while the count of changes of both native libraries stays
 * as it was before the read. While it does, the class, identifiers and values of the
 * objects below are answered from here, without a native call; any change of an object or
 * of the tag names through either library ends that for every tree at once (a change that
 * native code of the program's own makes through the C interface, past both libraries, is
 * not counted). The handles in a tree are borrowed values: they are only compared with the
 * references taken when the values are handed out, never used.
 *
 * <p>A record at {@code r}: int size (with the records below it), int tag id, int size
 * without them (where they begin), the identifier and the reference's identifier (int n and n bytes of UTF-8, -1 for none, -2
 * for one to be fetched), then the attributes as {@code yox_getattrsinto} writes them. The
 * records of an object's values follow its attributes, in the order of the values, as far
 * as they fitted: those left out are the last ones.
 */
final class Tree {
    private static final VarHandle INT = MethodHandles.byteArrayViewVarHandle(int[].class, ByteOrder.nativeOrder());
    private static final VarHandle COUNT = MethodHandles.byteBufferViewVarHandle(long[].class, ByteOrder.nativeOrder());
    /** Where the record of the object read begins. */
    static final int ROOT = 4;
    static final int NO_TEXT = -1, TEXT_BY_CALL = -2;
    /** The array each thread reads into (what is read is copied out), and the most kept. */
    private static final int FIRST_SIZE = 16 * 1024, KEPT_SIZE = 256 * 1024;
    private static final ThreadLocal<byte[]> SCRATCH = ThreadLocal.withInitial(() -> new byte[FIRST_SIZE]);

    final byte[] buf;
    /** The version of the kept tag names the ids are of. */
    final int version;
    private final long changes;

    private Tree(byte[] buf, long changes) {
        this.buf = buf;
        this.version = (int) INT.get(buf, 0);
        this.changes = changes;
    }

    /** The count of changes; -1 when the native libraries did not find it. */
    static long changes() {
        ByteBuffer b = Native.changes;
        return b == null ? -1 : (long) COUNT.getAcquire(b, 0);
    }

    /** Reads an object (not 0) with everything below it, as far as the array takes it. */
    static Tree read(long object) {
        long c = changes();
        byte[] s = SCRATCH.get();
        int n = Native.yox_getobjecttree(object, s);
        while (n < 0) {
            s = new byte[Math.max(-n, 2 * s.length)];
            if (s.length <= KEPT_SIZE) SCRATCH.set(s);
            n = Native.yox_getobjecttree(object, s);
        }
        return new Tree(Arrays.copyOf(s, n), c);
    }

    /** Whether nothing changed since the read. */
    boolean valid() {
        return changes >= 0 && changes == changes();
    }

    int intAt(int at) {
        return (int) INT.get(buf, at);
    }

    /** Where the record at r ends, with the records below it. */
    int end(int r) {
        return r + intAt(r);
    }

    int tag(int r) {
        return intAt(r + 4);
    }

    /** Where the records below the one at r begin. */
    int belowAt(int r) {
        return r + intAt(r + 8);
    }

    /** Where the identifier of the record at r is. */
    static int oidAt(int r) {
        return r + 12;
    }

    /** Where the reference's identifier is. */
    int refOidAt(int r) {
        return after(oidAt(r));
    }

    /** Where the attributes are. */
    int attrsAt(int r) {
        return after(refOidAt(r));
    }

    private int after(int text) {
        return text + 4 + Math.max(0, intAt(text));
    }

    /** Whether the text at {@code at} is in the tree (else it is to be fetched). */
    boolean holds(int at) {
        return intAt(at) != TEXT_BY_CALL;
    }

    /** The text at {@code at}, one that {@link #holds}. */
    String text(int at) {
        int n = intAt(at);
        return n < 0 ? null : new String(buf, at + 4, n, StandardCharsets.UTF_8);
    }
}
