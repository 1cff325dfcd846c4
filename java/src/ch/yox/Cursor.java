package ch.yox;

import ch.yox.swig.yox_javaJNI;

import java.lang.ref.Cleaner;
import java.util.Iterator;
import java.util.NoSuchElementException;
import java.util.function.LongConsumer;
import java.util.function.LongFunction;
import java.util.function.LongUnaryOperator;

/**
 * A walk over the baskets of a file or the objects of a basket. It holds a native
 * iterator, which it gives back when the walk reaches the end or when closed; close it
 * when leaving a walk early (a cursor that becomes unreachable is given back by the
 * cleaner of {@link NativeRef}, as a safety net). Each element it hands out is the
 * caller's to close.
 */
public final class Cursor<T extends NativeRef> implements Iterator<T>, Iterable<T>, AutoCloseable {
    private final Walk walk;
    private final Cleaner.Cleanable cleanable;
    private boolean handedOut;
    private final LongUnaryOperator next;
    private final LongFunction<T> wrap;

    /** {@code releaseElement} gives back an element fetched but not handed out. */
    Cursor(long iterator, LongUnaryOperator next, LongFunction<T> wrap, LongConsumer releaseElement) {
        NativeRef.releaseUnreachable();
        this.walk = new Walk(iterator, releaseElement);
        this.cleanable = NativeRef.CLEANER.register(this, walk);
        this.next = next;
        this.wrap = wrap;
    }

    @Override
    public boolean hasNext() {
        if (walk.pending == 0 && walk.iterator != 0) {
            walk.pending = next.applyAsLong(walk.iterator);
            if (walk.pending == 0) close();
        }
        return walk.pending != 0;
    }

    @Override
    public T next() {
        if (!hasNext()) throw new NoSuchElementException();
        long h = walk.pending;
        walk.pending = 0;
        return wrap.apply(h);
    }

    /** The cursor itself, once. */
    @Override
    public Iterator<T> iterator() {
        if (handedOut) throw new IllegalStateException("a cursor can be walked once");
        handedOut = true;
        return this;
    }

    @Override
    public void close() {
        walk.closed = true;
        cleanable.clean();
    }

    /** The native references of a cursor, given back once; nothing of the cursor. */
    private static final class Walk implements Runnable {
        volatile long iterator;
        volatile long pending;
        volatile boolean closed;
        private final LongConsumer releaseElement;

        Walk(long iterator, LongConsumer releaseElement) {
            this.iterator = iterator;
            this.releaseElement = releaseElement;
        }

        /** Closing: gives back now. Found unreachable: hands on to a library user. */
        @Override
        public void run() {
            if (closed) {
                giveBack();
            } else {
                NativeRef.handOn(this::giveBack);
            }
        }

        private void giveBack() {
            long p = pending, it = iterator;
            pending = 0;
            iterator = 0;
            if (p != 0) releaseElement.accept(p);
            if (it != 0) yox_javaJNI.yox_releaseiterator(it);
        }
    }
}
