package ch.yox;

/** The C heap in use (test library yox_java_heapprobe), to see native records go back. */
final class HeapProbe {
    static {
        System.loadLibrary("yox_java_heapprobe");
    }

    private HeapProbe() {}

    /** Bytes the C heap holds in use. */
    static native long inUse();
}
