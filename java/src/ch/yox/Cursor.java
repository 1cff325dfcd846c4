package ch.yox;

import ch.yox.swig.yox_javaJNI;

import java.util.Iterator;
import java.util.NoSuchElementException;
import java.util.function.LongFunction;
import java.util.function.LongUnaryOperator;

/**
 * A walk over the baskets of a file or the objects of a basket. It holds a native
 * iterator, which it gives back when the walk reaches the end or when closed; close it
 * when leaving a walk early. Each element it hands out is the caller's to close.
 */
public final class Cursor<T extends NativeRef> implements Iterator<T>, Iterable<T>, AutoCloseable {
    private long iterator;
    private long pending;
    private boolean handedOut;
    private final LongUnaryOperator next;
    private final LongFunction<T> wrap;

    Cursor(long iterator, LongUnaryOperator next, LongFunction<T> wrap) {
        this.iterator = iterator;
        this.next = next;
        this.wrap = wrap;
    }

    @Override
    public boolean hasNext() {
        if (pending == 0 && iterator != 0) {
            pending = next.applyAsLong(iterator);
            if (pending == 0) close();
        }
        return pending != 0;
    }

    @Override
    public T next() {
        if (!hasNext()) throw new NoSuchElementException();
        long h = pending;
        pending = 0;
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
        if (pending != 0) {
            wrap.apply(pending).close();
            pending = 0;
        }
        if (iterator != 0) {
            yox_javaJNI.yox_releaseiterator(iterator);
            iterator = 0;
        }
    }
}
