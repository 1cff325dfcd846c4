package ch.yox;

import java.lang.ref.Cleaner;
import java.util.Queue;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.atomic.AtomicLong;
import java.util.function.LongConsumer;

/**
 * A Java owner of one reference to a native record; {@link #close} gives it back.
 *
 * <p>Close every wrapper (try-with-resources): that gives the record back at once. A
 * wrapper that becomes unreachable without being closed is found by a {@link Cleaner},
 * as a safety net: its reference is then given back by the next thread that makes a
 * wrapper, walks or ends the library (the Cleaner's own thread only hands it on, so that
 * a program with one thread keeps calling the library from that thread alone). Memory is
 * held until the garbage collector finds the wrapper, which may be never. The reference
 * is given back exactly once, by whichever comes first. A wrapper used by several threads
 * needs their own synchronisation, as the record does.
 */
public abstract class NativeRef implements AutoCloseable {
    static final Cleaner CLEANER = Cleaner.create();
    /** References of wrappers the cleaner found, to be given back by a library user. */
    private static final Queue<Runnable> unreachable = new ConcurrentLinkedQueue<>();

    private long handle;
    private final Reference reference;
    private final Cleaner.Cleanable cleanable;

    /** {@code release} gives a handle back; it must not refer to the wrapper. */
    NativeRef(long handle, LongConsumer release) {
        releaseUnreachable();
        this.handle = handle;
        this.reference = new Reference(handle, release);
        this.cleanable = CLEANER.register(this, reference);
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
        reference.closed = true;
        cleanable.clean();
    }

    /** Gives back the references of the unreachable wrappers found so far. */
    static void releaseUnreachable() {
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
     * The cleaning action: the handle and the function that gives it back, nothing of the
     * wrapper. Runs at most once (the Cleaner's guarantee); the handle is taken out first
     * all the same.
     */
    static final class Reference implements Runnable {
        private final AtomicLong handle;
        private final LongConsumer release;
        volatile boolean closed;
        private volatile int releases;
        private volatile boolean byCleaner;

        Reference(long handle, LongConsumer release) {
            this.handle = new AtomicLong(handle);
            this.release = release;
        }

        /** Closing: gives back now. Found unreachable: hands on to a library user. */
        @Override
        public void run() {
            if (closed) {
                giveBack();
            } else {
                byCleaner = true;
                handOn(this::giveBack);
            }
        }

        private void giveBack() {
            long h = handle.getAndSet(0);
            if (h == 0) return;
            release.accept(h);
            ++releases;
        }

        /** How often the reference was given back: 0 or 1. */
        int releases() {
            return releases;
        }

        /** Whether the cleaner gave it back (the wrapper was not closed). */
        boolean releasedByCleaner() {
            return byCleaner;
        }
    }
}
