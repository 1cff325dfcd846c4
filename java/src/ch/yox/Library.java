package ch.yox;

import java.util.function.Consumer;

/**
 * Starts the library for a try-with-resources block and ends it at the end:
 * <pre>
 *   try (Library lib = new Library(errors::add)) { ... }
 * </pre>
 */
public final class Library implements AutoCloseable {
    private final Consumer<YoxError> previous;
    private final boolean handlerSet;
    private boolean open = true;

    /** Starts the library; errors go where they went before. */
    public Library() {
        Yox.init();
        previous = null;
        handlerSet = false;
    }

    /** Starts the library and delivers errors to {@code errors} until closed. */
    public Library(Consumer<YoxError> errors) {
        Yox.init();
        previous = Yox.setErrorHandler(errors);
        handlerSet = true;
    }

    /** Ends the library and puts the error handler back. */
    @Override
    public void close() {
        if (!open) return;
        open = false;
        Yox.end();
        if (handlerSet) Yox.setErrorHandler(previous);
    }
}
