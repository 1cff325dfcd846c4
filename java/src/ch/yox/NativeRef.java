package ch.yox;

import java.lang.ref.Cleaner;
import java.lang.ref.PhantomReference;
import java.lang.ref.ReferenceQueue;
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
    private static final ReferenceQueue<NativeRef> collected = new ReferenceQueue<>();

    private long handle;
    private final Reference reference;

    /** {@code release} gives a handle back; it must not refer to the wrapper. */
    NativeRef(long handle, LongConsumer release) {
        releaseUnreachable();
        this.handle = handle;
        this.reference = new Reference(this, handle, release);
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
        reference.giveBack(false);
    }

    /** Gives back the references of the unreachable wrappers found so far. */
    static void releaseUnreachable() {
        for (java.lang.ref.Reference<? extends NativeRef> r; (r = collected.poll()) != null; )
            ((Reference) r).giveBack(true);
        for (Runnable r; (r = unreachable.poll()) != null; ) r.run();
    }

    /** Hands a reference found unreachable on to the next library user. */
    static void handOn(Runnable release) {
        unreachable.add(release);
    }

    /** What the test of the cleaner sees of a wrapper: how its reference went back. */
    static Reference referenceOf(NativeRef r) {
        return r.reference;
    }

    /**
     * The references that are not given back yet, in lists that keep them reachable until
     * then. A wrapper goes into the list of the thread that makes it; a few lists with a
     * lock each, so that threads seldom wait for each other.
     */
    private static final class Open {
        private static final Open[] LISTS = new Open[16];

        static {
            for (int i = 0; i < LISTS.length; ++i) LISTS[i] = new Open();
        }

        /** The sentinel of the ring of references (a reference of no wrapper). */
        private final Reference ring = new Reference();

        static Open ofThisThread() {
            return LISTS[(int) Thread.currentThread().getId() & (LISTS.length - 1)];
        }
    }

    /**
     * A wrapper's reference: the handle and the function that gives it back, nothing of the
     * wrapper itself. Given back once, by closing or, once the garbage collector found the
     * wrapper unreachable, by {@link #releaseUnreachable}. A reference given back leaves
     * its list, and with it the garbage collector's sight: the garbage collector never
     * queues a reference that is unreachable itself.
     */
    static final class Reference extends PhantomReference<NativeRef> {
        private final LongConsumer release;
        private final Open list;
        /** Under the list's lock: the handle, 0 once given back; the ring's neighbours. */
        private long handle;
        private Reference prev, next;
        private volatile int releases;
        private volatile boolean byCleaner;

        /** The sentinel of a ring. */
        private Reference() {
            super(null, null);
            release = null;
            list = null;
            prev = next = this;
        }

        Reference(NativeRef owner, long handle, LongConsumer release) {
            super(owner, collected);
            this.release = release;
            this.handle = handle;
            Open l = Open.ofThisThread();
            this.list = l;
            synchronized (l) {
                Reference ring = l.ring;
                next = ring.next;
                prev = ring;
                ring.next.prev = this;
                ring.next = this;
            }
        }

        /** Takes the handle and leaves the list; gives the handle back unless it was already. */
        void giveBack(boolean foundUnreachable) {
            long h;
            synchronized (list) {
                h = handle;
                handle = 0;
                if (next != null) {
                    prev.next = next;
                    next.prev = prev;
                    prev = next = null;
                }
            }
            if (h == 0) return;
            if (foundUnreachable) byCleaner = true;
            release.accept(h);
            ++releases;
        }

        /** How often the reference was given back: 0 or 1. */
        int releases() {
            return releases;
        }

        /** Whether it was given back because the wrapper was found unreachable (not closed). */
        boolean releasedByCleaner() {
            return byCleaner;
        }
    }
}
