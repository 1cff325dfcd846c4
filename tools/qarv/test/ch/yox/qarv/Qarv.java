package ch.yox.qarv;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

/** Runs the compiler in-process, as its command line would, and keeps what it wrote. */
final class Qarv {
    /** Where the test data lies; set by the build (system property qarv.testdata). */
    static final File DATA = new File(System.getProperty("qarv.testdata", "tools/qarv/test/data"));
    static final File CORPUS = new File(DATA, "corpus");

    final int status;
    final String out;
    final String err;

    private Qarv(int status, String out, String err) {
        this.status = status;
        this.out = out;
        this.err = err;
    }

    static Qarv run(String... args) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        int status;
        try (PrintStream o = new PrintStream(out, true, StandardCharsets.UTF_8);
             PrintStream e = new PrintStream(err, true, StandardCharsets.UTF_8)) {
            status = Main.run(args, o, e);
        }
        return new Qarv(status, out.toString(StandardCharsets.UTF_8), err.toString(StandardCharsets.UTF_8));
    }

    /** Compiles the files (paths relative to the test data) and fails unless that succeeds. */
    static MetamodelReading compile(String... files) throws Exception {
        String[] args = new String[files.length + 2];
        args[0] = "--without-warnings";
        args[1] = "-oYOX";
        for (int i = 0; i < files.length; i++) {
            args[i + 2] = new File(DATA, files[i]).getPath();
        }
        Qarv r = run(args);
        if (r.status != 0) {
            throw new AssertionError("compiling " + String.join(" ", files) + " failed: " + r.err);
        }
        return MetamodelReading.parse(r.out);
    }

    /** Writes a model text into a temporary file and returns its path. */
    static File write(File dir, String name, String text) throws Exception {
        File f = new File(dir, name);
        java.nio.file.Files.write(f.toPath(), text.getBytes(StandardCharsets.UTF_8));
        return f;
    }
}
