package ch.yox;

import java.lang.ref.Cleaner;
import java.lang.ref.PhantomReference;
import java.lang.ref.ReferenceQueue;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.VarHandle;
import java.util.Arrays;
import java.util.Queue;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.function.LongConsumer;

/**
 * A Java owner of one reference to a native record; {@link #close} gives it back.
 *
 * <p>Close every wrapper (try-with-resources): that gives the record back at once. A
 * wrapper that becomes unreachable without being closed is found by the garbage
 * collector, as a safety net: its reference is then given back by the next thread that
 * makes a wrapper, walks or ends the library (no thread of its own calls the library, so
 * that a program with one thread keeps calling the library from that thread alone).
 * Memory is held until the garbage collector finds the wrapper, which may be never. The
 * reference is given back exactly once, by whichever comes first. A wrapper used by
 * several threads needs their own synchronisation, as the record does.
 */
public abstract class NativeRef implements AutoCloseable {
    /** The cleaner of the cursors' native iterators. */
    static final Cleaner CLEANER = Cleaner.create();
    /** References of cursors the cleaner found, to be given back by a library user. */
    private static final Queue<Runnable> unreachable = new ConcurrentLinkedQueue<>();
    /** Where the garbage collector puts the references of unreachable wrappers. */
    private static final ReferenceQueue<Object> collected = new ReferenceQueue<>();

    private long handle;
    /** What gives the handle back: the wrapper's own tracker, or its group's. */
    private final Owner owner;
    /** The wrapper's place in its group; 0 for a tracker of its own. */
    private final int slot;
    /** What the group's tracker watches (null for a tracker of its own). */
    @SuppressWarnings("unused")
    private final Object keep;

    /** {@code release} gives a handle back; it must not refer to the wrapper. */
    NativeRef(long handle, LongConsumer release) {
        releaseUnreachable();
        this.handle = handle;
        this.owner = new Single(this, handle, release);
        this.slot = 0;
        this.keep = null;
    }

    /**
     * A wrapper of the handle in slot {@code slot} of a group, which gives it back;
     * {@code keep} is what the group's tracker watches.
     */
    NativeRef(Group group, Object keep, int slot) {
        this.handle = group.handle(slot);
        this.owner = group;
        this.slot = slot;
        this.keep = keep;
    }

    /** The raw handle (for the functions of {@link ch.yox.swig.yox_javaJNI}). */
    public final long handle() {
        if (handle == 0) throw new IllegalStateException(getClass().getSimpleName() + " is closed");
        return handle;
    }

    public final boolean isClosed() {
        return handle == 0;
    }

    /** Whether both name the same native record. */
    public final boolean sameAs(NativeRef other) {
        return other != null && handle != 0 && handle == other.handle;
    }

    /** Gives the reference back; later calls do nothing. */
    @Override
    public final void close() {
        if (handle == 0) return;
        handle = 0;
        owner.giveBack(slot, false);
    }

    /** Gives back the references of the unreachable wrappers found so far. */
    static void releaseUnreachable() {
        for (java.lang.ref.Reference<?> r; (r = collected.poll()) != null; ) ((Owner) r).giveBackAll();
        for (Runnable r; (r = unreachable.poll()) != null; ) r.run();
    }

    /** Hands a reference found unreachable on to the next library user. */
    static void handOn(Runnable release) {
        unreachable.add(release);
    }

    /** What the test of the cleaner sees of a wrapper: how its reference went back. */
    static Reference referenceOf(NativeRef r) {
        return r.owner.reference(r.slot);
    }

    /** How the reference of a wrapper went back. */
    interface Reference {
        /** How often the reference was given back: 0 or 1. */
        int releases();

        /** Whether it was given back because the wrapper was found unreachable (not closed). */
        boolean releasedByCleaner();
    }

    /**
     * The owners that have not given back all their references yet, in lists that keep
     * them reachable until then. An owner goes into the list of the thread that makes it; a
     * few lists with a lock each, so that threads seldom wait for each other.
     */
    private static final class Open {
        private static final Open[] LISTS = new Open[16];

        static {
            for (int i = 0; i < LISTS.length; ++i) LISTS[i] = new Open();
        }

        /** The sentinel of the ring of owners (an owner of nothing). */
        private final Owner ring = new Single();

        static Open ofThisThread() {
            return LISTS[(int) Thread.currentThread().getId() & (LISTS.length - 1)];
        }
    }

    /**
     * What gives back the references of wrappers: the handles and the function that gives
     * them back, nothing of the wrappers themselves. The garbage collector queues it once
     * what it watches is unreachable; {@link #releaseUnreachable} then gives back what is
     * left. An owner that has given back everything leaves its list, and with it the
     * garbage collector's sight: the garbage collector never queues a reference that is
     * unreachable itself.
     */
    abstract static class Owner extends PhantomReference<Object> {
        final LongConsumer release;
        private final Open list;
        /** Under the list's lock: the ring's neighbours. */
        private Owner prev, next;

        /** The sentinel of a ring. */
        Owner() {
            super(null, null);
            release = null;
            list = null;
            prev = next = this;
        }

        Owner(Object watched, LongConsumer release) {
            super(watched, collected);
            this.release = release;
            Open l = Open.ofThisThread();
            this.list = l;
            synchronized (l) {
                Owner ring = l.ring;
                next = ring.next;
                prev = ring;
                ring.next.prev = this;
                ring.next = this;
            }
        }

        /** Leaves the list (once). */
        final void leave() {
            synchronized (list) {
                unlink();
            }
        }

        /** Under the list's lock. */
        final void unlink() {
            if (next != null) {
                prev.next = next;
                next.prev = prev;
                prev = next = null;
            }
        }

        final Object lock() {
            return list;
        }

        /** Gives back the handle of the slot unless it was already. */
        abstract void giveBack(int slot, boolean foundUnreachable);

        /** What was watched is unreachable: gives back every handle left. */
        abstract void giveBackAll();

        abstract Reference reference(int slot);
    }

    /** The owner of one wrapper's reference, watching the wrapper. */
    static final class Single extends Owner implements Reference {
        /** Under the list's lock: the handle, 0 once given back. */
        private long handle;
        private volatile int releases;
        private volatile boolean byCleaner;

        private Single() {}

        Single(NativeRef owner, long handle, LongConsumer release) {
            super(owner, release);
            this.handle = handle;
        }

        @Override
        void giveBack(int slot, boolean foundUnreachable) {
            long h;
            synchronized (lock()) {
                h = handle;
                handle = 0;
                unlink();
            }
            if (h == 0) return;
            if (foundUnreachable) byCleaner = true;
            release.accept(h);
            ++releases;
        }

        @Override
        void giveBackAll() {
            giveBack(0, true);
        }

        @Override
        Reference reference(int slot) {
            return this;
        }

        @Override
        public int releases() {
            return releases;
        }

        @Override
        public boolean releasedByCleaner() {
            return byCleaner;
        }
    }

    /**
     * The owner of the references of the object values of one read (YoxObject.attributes):
     * one tracker for all of them instead of one per wrapper. Each wrapper keeps an object
     * that only the wrappers refer to and that the tracker watches, so the handles left are
     * given back once every wrapper of the group is unreachable. A wrapper gives its own
     * handle back when closed; the group leaves its list when none is left. Wrappers of
     * one group may be closed by several threads at once: each touches its own slot, and
     * the count of the handles left changes atomically.
     */
    static final class Group extends Owner {
        private static final VarHandle LEFT;
        private static final byte BY_CLEANER = (byte) 0x80;

        static {
            try {
                LEFT = MethodHandles.lookup().findVarHandle(Group.class, "left", int.class);
            } catch (ReflectiveOperationException e) {
                throw new ExceptionInInitializerError(e);
            }
        }

        private long[] handles = new long[4];
        /** Per slot: how often given back (low bits), and BY_CLEANER. */
        private byte[] states = new byte[4];
        private int size;
        /** Handles not given back yet, once sealed. */
        private volatile int left;

        /** A group that watches {@code keep}. */
        Group(Object keep, LongConsumer release) {
            super(keep, release);
        }

        /** Takes over a handle (not 0) for the wrapper to be made; its slot. */
        int add(long h) {
            if (size == handles.length) {
                handles = Arrays.copyOf(handles, 2 * size);
                states = Arrays.copyOf(states, 2 * size);
            }
            handles[size] = h;
            return size++;
        }

        /** Hands the handle of a slot back to the caller: no wrapper was made for it. */
        void drop(int slot) {
            handles[slot] = 0;
        }

        /** Before any wrapper of the group is closed: counts the handles held. */
        void seal() {
            int n = 0;
            for (int i = 0; i < size; ++i)
                if (handles[i] != 0) ++n;
            if (n == 0) leave();
            else LEFT.getAndAdd(this, n);
        }

        long handle(int slot) {
            return handles[slot];
        }

        @Override
        void giveBack(int slot, boolean foundUnreachable) {
            long h = handles[slot];
            if (h == 0) return;
            handles[slot] = 0;
            states[slot] = (byte) ((states[slot] + 1) | (foundUnreachable ? BY_CLEANER : 0));
            try {
                release.accept(h);
            } finally {
                if ((int) LEFT.getAndAdd(this, -1) == 1) leave();
            }
        }

        @Override
        void giveBackAll() {
            for (int i = 0; i < size; ++i) giveBack(i, true);
            leave();
        }

        @Override
        Reference reference(int slot) {
            return new Reference() {
                @Override
                public int releases() {
                    return states[slot] & 0x7F;
                }

                @Override
                public boolean releasedByCleaner() {
                    return (states[slot] & BY_CLEANER) != 0;
                }
            };
        }
    }
}
