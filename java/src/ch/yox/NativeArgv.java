package ch.yox;

import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;
import java.lang.reflect.Field;
import java.nio.charset.StandardCharsets;

/**
 * A C argument vector (char *argv[], NULL-terminated, UTF-8 strings) in native memory,
 * built without a native helper through the JDK's sun.misc.Unsafe (module
 * jdk.unsupported). Freed by close.
 */
final class NativeArgv implements AutoCloseable {
    private static final MethodHandle ALLOCATE, FREE, PUT_BYTE, PUT_ADDRESS;
    private static final int POINTER_SIZE;

    static {
        MethodHandle allocate = null, free = null, putByte = null, putAddress = null;
        int pointerSize = 0;
        try {
            Class<?> c = Class.forName("sun.misc.Unsafe");
            Field f = c.getDeclaredField("theUnsafe");
            f.setAccessible(true);
            Object unsafe = f.get(null);
            MethodHandles.Lookup l = MethodHandles.publicLookup();
            allocate = l.findVirtual(c, "allocateMemory", MethodType.methodType(long.class, long.class)).bindTo(unsafe);
            free = l.findVirtual(c, "freeMemory", MethodType.methodType(void.class, long.class)).bindTo(unsafe);
            putByte = l.findVirtual(c, "putByte", MethodType.methodType(void.class, long.class, byte.class)).bindTo(unsafe);
            putAddress = l.findVirtual(c, "putAddress", MethodType.methodType(void.class, long.class, long.class)).bindTo(unsafe);
            pointerSize = (int) l.findVirtual(c, "addressSize", MethodType.methodType(int.class)).bindTo(unsafe).invoke();
        } catch (Throwable e) {
            allocate = null;
        }
        ALLOCATE = allocate;
        FREE = free;
        PUT_BYTE = putByte;
        PUT_ADDRESS = putAddress;
        POINTER_SIZE = pointerSize;
    }

    private final long block;
    private final int argc;

    static boolean available() {
        return ALLOCATE != null;
    }

    NativeArgv(String... args) {
        if (!available()) throw new UnsupportedOperationException("sun.misc.Unsafe is not available");
        argc = args.length;
        byte[][] texts = new byte[args.length][];
        long size = (long) (args.length + 1) * POINTER_SIZE;
        for (int i = 0; i < args.length; ++i) {
            if (args[i] == null) throw new NullPointerException("argument " + i);
            texts[i] = args[i].getBytes(StandardCharsets.UTF_8);
            size += texts[i].length + 1;
        }
        try {
            block = (long) ALLOCATE.invokeExact(size);
            long text = block + (long) (args.length + 1) * POINTER_SIZE;
            for (int i = 0; i < args.length; ++i) {
                PUT_ADDRESS.invokeExact(block + (long) i * POINTER_SIZE, text);
                for (byte b : texts[i]) PUT_BYTE.invokeExact(text++, b);
                PUT_BYTE.invokeExact(text++, (byte) 0);
            }
            PUT_ADDRESS.invokeExact(block + (long) args.length * POINTER_SIZE, 0L);
        } catch (RuntimeException | Error e) {
            throw e;
        } catch (Throwable e) {
            throw new IllegalStateException(e);
        }
    }

    int argc() {
        return argc;
    }

    /** The address of the pointer array. */
    long argv() {
        return block;
    }

    @Override
    public void close() {
        try {
            FREE.invokeExact(block);
        } catch (RuntimeException | Error e) {
            throw e;
        } catch (Throwable e) {
            throw new IllegalStateException(e);
        }
    }
}
