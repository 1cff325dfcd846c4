package ch.yox;

import java.util.Arrays;

/**
 * The Strings of tag names on the Java side: those of {@link Native#yox_gettagstring},
 * kept under the version the native side gives with each tag id, so that a name costs an
 * array read. A new version (after {@code yox_end} or {@link Native#yox_clearnamecache})
 * starts an empty table. Threads share the table without locking to read it: a String
 * stored by one thread and not yet seen by another is only fetched once more.
 */
final class TagNames {
    /** The ids kept, as on the native side; the names of later ids are fetched each time. */
    private static final int MAX_TAGS = 65535;

    private static final class Table {
        final int version;
        volatile String[] names;

        Table(int version, int size) {
            this.version = version;
            this.names = new String[size];
        }
    }

    private static volatile Table table = new Table(0, 0);

    private TagNames() {}

    /** The name of a tag id under a version of the native side; null for 0 or an unknown id. */
    static String name(int version, int tag) {
        Table t = table;
        if (t.version != version) table = t = new Table(version, 256);
        String[] names = t.names;
        if (tag > 0 && tag < names.length) {
            String s = names[tag];
            if (s != null) return s;
        }
        return fetch(t, tag);
    }

    /** The name of the tag of an object key ({@link Native#yox_getobjecttagkey}). */
    static String ofKey(long key) {
        return name((int) (key >>> 32), (int) key);
    }

    private static String fetch(Table t, int tag) {
        if (tag <= 0) return null;
        String s = Native.yox_gettagstring(tag);
        if (s == null || tag > MAX_TAGS) return s;
        synchronized (t) {
            String[] names = t.names;
            if (tag >= names.length) names = Arrays.copyOf(names, Math.max(tag + 1, 2 * names.length));
            names[tag] = s;
            t.names = names;
        }
        return s;
    }

    /** Forgets every kept String. */
    static void clear() {
        table = new Table(0, 0);
    }
}
