package ch.yox;

import ch.yox.swig.yox_javaJNI;

import java.lang.invoke.MethodHandles;
import java.lang.invoke.VarHandle;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Map;

/**
 * {@link YoxObject#attributes} through {@link Native#yox_getattrsinto}: the native side
 * writes the attributes into a byte array of the thread's, this side makes the names
 * (from {@link TagNames}), the texts and the wrappers of the objects.
 */
final class AttributeReader {
    private static final VarHandle INT = MethodHandles.byteArrayViewVarHandle(int[].class, ByteOrder.nativeOrder());
    private static final VarHandle LONG = MethodHandles.byteArrayViewVarHandle(long[].class, ByteOrder.nativeOrder());
    private static final byte KIND_OBJECT = 0, KIND_TEXT = 1;
    /** The array each thread keeps; larger ones are made for the one call. */
    private static final int FIRST_SIZE = 4096, KEPT_SIZE = 64 * 1024;
    private static final ThreadLocal<byte[]> BUFFER = ThreadLocal.withInitial(() -> new byte[FIRST_SIZE]);

    private AttributeReader() {}

    static Map<String, List<Object>> attributes(long object) {
        NativeRef.releaseUnreachable();
        byte[] buf = BUFFER.get();
        int size = Native.yox_getattrsinto(object, buf);
        while (size < 0) {
            buf = new byte[Math.max(-size, 2 * buf.length)];
            if (buf.length <= KEPT_SIZE) BUFFER.set(buf);
            size = Native.yox_getattrsinto(object, buf);
        }
        return new Parse(object, buf).map();
    }

    /**
     * One result being turned into the map: the walk over its attributes and the texts are
     * the same for both forms of a read; what differs is where the references of object
     * values come from and what a failure gives back.
     */
    private abstract static class Reading {
        final long object;
        final byte[] buf;
        int at;
        /** The owner of the object values' references, made with the first of them. */
        NativeRef.Group group;
        Object keep;

        Reading(long object, byte[] buf, int at) {
            this.object = object;
            this.buf = buf;
            this.at = at;
        }

        /** The version of the tag names the result was written with. */
        abstract int version();

        /** The wrapper of the object value whose handle the result holds at {@code at}. */
        abstract YoxObject object(long handle);

        /** Gives back the references not handed out (after a failure). */
        abstract void giveBack();

        /** The map of a complete parse (or null when it cannot be kept). */
        abstract Map<String, List<Object>> done(String[] names, List<Object>[] values);

        final int nextInt() {
            int v = (int) INT.get(buf, at);
            at += 4;
            return v;
        }

        final Map<String, List<Object>> map() {
            int version = version();
            int n = nextInt();
            String[] names = new String[n];
            @SuppressWarnings("unchecked")
            List<Object>[] values = (List<Object>[]) new List<?>[n];
            int i = 0;
            Object[] current = null;
            try {
                for (; i < n; ++i) {
                    int tag = nextInt();
                    int count = nextInt();
                    names[i] = TagNames.name(version, tag);
                    if (count == 1) {
                        values[i] = Collections.singletonList(value(tag, 0));
                    } else {
                        current = new Object[count];
                        for (int k = 0; k < count; ++k) current[k] = value(tag, k);
                        values[i] = Collections.unmodifiableList(Arrays.asList(current));
                        current = null;
                    }
                }
            } catch (Throwable t) {
                // Out of memory while wrapping, or overtaken: no object of the result may
                // keep its record.
                if (group != null) group.seal();
                for (int j = 0; j < i; ++j) closeAll(values[j]);
                if (current != null) closeAll(Arrays.asList(current));
                giveBack();
                if (t instanceof Overtaken) return null;
                throw t;
            }
            if (group != null) group.seal();
            return done(names, values);
        }

        /** The value at the position: a text or a wrapped object (or null). */
        private Object value(int tag, int k) {
            byte kind = buf[at];
            if (kind == KIND_OBJECT) {
                long h = (long) LONG.get(buf, at + 1);
                if (h == 0) {
                    at += 9;
                    return null;
                }
                if (group == null) {
                    keep = new Object();
                    group = YoxObject.group(keep);
                }
                return object(h);
            }
            if (kind == KIND_TEXT) {
                int n = (int) INT.get(buf, at + 1);
                String s = new String(buf, at + 5, n, StandardCharsets.UTF_8);
                at += 5 + n;
                return s;
            }
            String s = Native.yox_getattrprimbyid(object, tag, k);
            ++at;
            return s;
        }
    }

    /** One result being turned into the map; on a failure it gives back what it holds. */
    private static final class Parse extends Reading {
        Parse(long object, byte[] buf) {
            super(object, buf, 0);
        }

        @Override
        int version() {
            return nextInt();
        }

        @Override
        YoxObject object(long h) {
            int slot = group.add(h);
            YoxObject o;
            try {
                o = new YoxObject(group, keep, slot, null, -1);
            } catch (Throwable t) {
                group.drop(slot);  // released with the rest from here on
                throw t;
            }
            at += 9;  // taken over by the wrapper only now
            return o;
        }

        @Override
        void giveBack() {
            releaseFrom(at);
        }

        @Override
        Map<String, List<Object>> done(String[] names, List<Object>[] values) {
            return new AttributeMap(names, values);
        }

        /** Gives back the handles of the values at or after position {@code from}. */
        private void releaseFrom(int from) {
            at = 4;
            for (int j = 0, n = nextInt(); j < n; ++j) {
                at += 4;  // the tag
                for (int k = 0, count = nextInt(); k < count; ++k) {
                    if (at >= from && buf[at] == KIND_OBJECT) {
                        long h = (long) LONG.get(buf, at + 1);
                        if (h != 0) yox_javaJNI.yox_releaseobject(h);
                    }
                    skipValue();
                }
            }
        }

        private void skipValue() {
            byte kind = buf[at];
            at += kind == KIND_OBJECT ? 9 : kind == KIND_TEXT ? 5 + (int) INT.get(buf, at + 1) : 1;
        }
    }

    /**
     * The attributes of the record at {@code r} of a tree that is still valid, for the
     * object {@code object} it was read of: the texts from the tree, the object values
     * with the references {@link Native#yox_getattrobjects} hands out, each wrapper with
     * its record of the tree. Null when those references are not the values the tree
     * holds (then nothing is held).
     */
    static Map<String, List<Object>> attributes(long object, Tree t, int r) {
        NativeRef.releaseUnreachable();
        return new TreeParse(object, t, t.attrsAt(r), t.belowAt(r), t.end(r)).map();
    }

    /**
     * The array each thread takes the references of object values into (a parse calls
     * nothing that parses again while it uses it).
     */
    private static final ThreadLocal<long[]> HANDLES = ThreadLocal.withInitial(() -> new long[64]);

    /** The values of a read were not the ones the object holds now. */
    private static final class Overtaken extends RuntimeException {
        private static final long serialVersionUID = 1L;

        Overtaken() {
            super(null, null, false, false);
        }
    }

    /** One record of a tree being turned into the map; on a failure it gives back what it holds. */
    private static final class TreeParse extends Reading {
        private final Tree tree;
        /** The references of the object values, taken at the first one; how many. */
        private long[] handles;
        private int taken;
        /** The next object value's handle, and its record (records beyond end are not there). */
        private int nextHandle, nextRecord;
        private final int end;

        TreeParse(long object, Tree tree, int first, int records, int end) {
            super(object, tree.buf, first);
            this.tree = tree;
            this.nextRecord = records;
            this.end = end;
        }

        @Override
        int version() {
            return tree.version;
        }

        /** Takes the references of the object's values. */
        private void take() {
            long[] h = HANDLES.get();
            int n = Native.yox_getattrobjects(object, h);
            while (n < 0) {
                h = new long[Math.max(-n, 2 * h.length)];
                if (h.length <= 4096) HANDLES.set(h);
                n = Native.yox_getattrobjects(object, h);
            }
            handles = h;
            taken = n;
        }

        /** Gives back the references not handed out. */
        private void giveBackRest() {
            for (int k = nextHandle; k < taken; ++k) yox_javaJNI.yox_releaseobject(handles[k]);
            taken = nextHandle;
        }

        @Override
        YoxObject object(long borrowed) {
            if (handles == null) take();
            if (nextHandle == taken || handles[nextHandle] != borrowed) throw new Overtaken();
            int record = -1;
            if (nextRecord < end) {
                record = nextRecord;
                nextRecord = tree.end(record);
            }
            int slot = group.add(handles[nextHandle]);
            YoxObject o;
            try {
                o = new YoxObject(group, keep, slot, record < 0 ? null : tree, record);
            } catch (Throwable t) {
                group.drop(slot);  // released with the rest from here on
                throw t;
            }
            ++nextHandle;  // taken over by the wrapper only now
            at += 9;
            return o;
        }

        @Override
        void giveBack() {
            giveBackRest();
        }

        @Override
        Map<String, List<Object>> done(String[] names, List<Object>[] values) {
            boolean all = nextHandle == taken;
            giveBackRest();
            return all ? new AttributeMap(names, values) : closed(names, values);
        }
    }

    /** More objects now than the read had: the result is given up (null). */
    private static Map<String, List<Object>> closed(String[] names, List<Object>[] values) {
        for (List<Object> v : values) closeAll(v);
        return null;
    }

    private static void closeAll(List<Object> values) {
        if (values == null) return;
        for (Object v : values)
            if (v instanceof YoxObject) ((YoxObject) v).close();
    }
}
