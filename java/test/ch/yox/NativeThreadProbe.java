package ch.yox;

import ch.yox.swig.yox_javaJNI;

import java.util.ArrayList;
import java.util.List;

/**
 * The Java side of the native-thread test (src/yox_java/test/native_thread.cpp), which
 * starts a JVM, prepares an error object here and issues it from a thread the JVM does
 * not know.
 */
public final class NativeThreadProbe {
    private static final List<String> seen = new ArrayList<>();
    private static volatile boolean throwing;
    private static TransferFile file;
    private static Basket basket;
    private static YoxObject error;

    private NativeThreadProbe() {}

    /** Starts the library, installs a recording handler; returns an error object's handle. */
    public static long prepare() {
        Yox.init();
        Yox.setErrorHandler(e -> {
            Thread t = Thread.currentThread();
            synchronized (seen) {
                seen.add(e.message() + " on " + (t.getName().equals("main") ? "main" : "another thread"));
            }
            if (throwing) throw new IllegalStateException("thrown by the handler");
        });
        file = TransferFile.create("");
        basket = file.newBasket();
        error = basket.newObject("Probe.Errors.Probe", "p1");
        error.setValue("message", "probe");
        return error.handle();
    }

    public static void setThrowing(boolean t) {
        throwing = t;
    }

    /** Issues an error from the calling (Java) thread. */
    public static void issue(String message) {
        yox_javaJNI.yox_issueerr(message);
    }

    /** What the handler saw, one line each. */
    public static String seen() {
        synchronized (seen) {
            return String.join("\n", seen);
        }
    }

    public static void finish() {
        error.close();
        basket.close();
        file.close();
        Yox.end();
    }
}
