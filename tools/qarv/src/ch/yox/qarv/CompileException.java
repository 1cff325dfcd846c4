package ch.yox.qarv;

/** A problem in a model file that stops its compilation; carries the place for the message. */
final class CompileException extends Exception {
    private static final long serialVersionUID = 1L;

    final String file;
    final int line;
    final int column;

    CompileException(String file, int line, int column, String message) {
        super(message);
        this.file = file;
        this.line = line;
        this.column = column;
    }

    CompileException(String file, Token at, String message) {
        this(file, at.line, at.column, message);
    }

    /** The message as the compiler prints it: {@code file:line:column: message}. */
    String format() {
        return file + ":" + line + ":" + column + ": " + getMessage();
    }
}
