package ch.yox;

/** A Java owner of one reference to a native record; {@link #close} gives it back. */
public abstract class NativeRef implements AutoCloseable {
    private long handle;

    NativeRef(long handle) {
        this.handle = handle;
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

    abstract void release(long h);

    /** Gives the reference back; later calls do nothing. */
    @Override
    public final void close() {
        long h = handle;
        handle = 0;
        if (h != 0) release(h);
    }
}
