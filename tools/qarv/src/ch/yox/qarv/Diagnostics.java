package ch.yox.qarv;

import java.io.PrintStream;

/** Where warnings go: printed as {@code file:line:column: warning: message}, or dropped. */
final class Diagnostics {
    private final PrintStream err;
    private final boolean warnings;

    Diagnostics(PrintStream err, boolean warnings) {
        this.err = err;
        this.warnings = warnings;
    }

    void warning(String file, int line, int column, String message) {
        if (warnings) {
            err.println(file + ":" + line + ":" + column + ": warning: " + message);
        }
    }

    void warning(String message) {
        if (warnings) {
            err.println("qarv: warning: " + message);
        }
    }
}
