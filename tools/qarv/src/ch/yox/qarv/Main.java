package ch.yox.qarv;

import java.io.File;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/**
 * The model compiler's command line:
 * {@code qarv [--without-warnings] [-oYOX] [--modeldir DIRS] [--read-list FILE] FILE.ili...}.
 * On success it writes the yox04 meta-model transfer file to standard output and exits 0.
 * Problems go to standard error as {@code file:line:column: message}; then the output is a
 * transfer file with an empty data section (no basket) and the exit status is 1 (2 for a wrong
 * command line).
 */
public final class Main {
    static final String VERSION = "1.0";
    static final int EXIT_OK = 0;
    static final int EXIT_MODEL_ERROR = 1;
    static final int EXIT_USAGE = 2;
    static final int EXIT_INTERNAL_ERROR = 3;

    static final String USAGE = String.join("\n",
            "usage: qarv [--without-warnings] [-oYOX] [--modeldir DIRS] [--read-list FILE] FILE.ili...",
            "Compiles INTERLIS 2.2 (or 2.3) models and writes them to standard output as a",
            "transfer file of the yox04 meta-model.",
            "  --without-warnings  do not print warnings",
            "  -oYOX               write the yox04 meta-model (the only output form)",
            "  --modeldir DIRS     directories to search for imported models, separated by ';' or ':'",
            "                      (the directories of the given files are searched first)",
            "  --read-list FILE    after a successful compilation, write to FILE every model file",
            "                      read with its SHA-256 and every directory searched with the",
            "                      SHA-256 of its list of .ili files",
            "  --help              print this text",
            "  --version           print the compiler's version",
            "");

    private Main() {
    }

    public static void main(String[] args) {
        int status;
        try {
            PrintStream out = new PrintStream(new java.io.FileOutputStream(java.io.FileDescriptor.out), false, StandardCharsets.UTF_8);
            status = run(withReadListFromEnvironment(args), out, System.err);
            out.flush();
        } catch (Throwable e) {
            // Whatever happened, the user gets one line and no stack trace.
            System.err.println("qarv: internal error: " + e);
            status = EXIT_INTERNAL_ERROR;
        }
        System.exit(status);
    }

    /**
     * The arguments with {@code --read-list=FILE} in front when the environment variable
     * QARV_READ_LIST names FILE (a {@code --read-list} of the command line comes later and wins).
     * Callers that keep compiled models ask for the list this way, so that a compiler that does
     * not know the option ignores the request in place of refusing the command line.
     */
    static String[] withReadListFromEnvironment(String[] args) {
        String file = System.getenv("QARV_READ_LIST");
        if (file == null || file.isEmpty()) {
            return args;
        }
        String[] all = new String[args.length + 1];
        all[0] = "--read-list=" + file;
        System.arraycopy(args, 0, all, 1, args.length);
        return all;
    }

    /** Runs the compiler as the command line does; returns the exit status. */
    static int run(String[] args, PrintStream out, PrintStream err) {
        boolean warnings = true;
        List<String> files = new ArrayList<>();
        List<File> modelDirs = new ArrayList<>();
        List<String> rawDirs = new ArrayList<>();
        File readListFile = null;
        for (int i = 0; i < args.length; i++) {
            String a = args[i];
            if (a.equals("--without-warnings")) {
                warnings = false;
            } else if (a.equals("-oYOX")) {
                // the only output form
            } else if (a.equals("--help") || a.equals("-h")) {
                out.print(USAGE);
                return EXIT_OK;
            } else if (a.equals("--version")) {
                out.println("qarv " + VERSION);
                return EXIT_OK;
            } else if (a.equals("--modeldir") || a.startsWith("--modeldir=")) {
                String value;
                if (a.equals("--modeldir")) {
                    if (i + 1 >= args.length) {
                        return usage(out, err, "--modeldir needs a value");
                    }
                    value = args[++i];
                } else {
                    value = a.substring("--modeldir=".length());
                }
                rawDirs.add(value);
            } else if (a.equals("--read-list") || a.startsWith("--read-list=")) {
                if (a.equals("--read-list")) {
                    if (i + 1 >= args.length) {
                        return usage(out, err, "--read-list needs a value");
                    }
                    readListFile = new File(args[++i]);
                } else {
                    readListFile = new File(a.substring("--read-list=".length()));
                }
            } else if (a.startsWith("-o")) {
                return usage(out, err, "unknown output form " + a + " (only -oYOX is supported)");
            } else if (a.startsWith("-") && a.length() > 1) {
                return usage(out, err, "unknown option " + a);
            } else if (!files.contains(a)) {
                files.add(a);
            }
        }
        if (files.isEmpty()) {
            return usage(out, err, "no model file given");
        }
        Diagnostics diagnostics = new Diagnostics(err, warnings);
        for (String value : rawDirs) {
            for (String d : value.split("[;:]")) {
                if (d.isEmpty() || d.equals("%ILI_DIR")) {
                    continue; // the directories of the given files are always searched
                }
                if (d.startsWith("%") || d.startsWith("//") || d.equals("http") || d.equals("https")) {
                    diagnostics.warning("model directory " + d + " is not a local directory; ignored");
                    continue;
                }
                modelDirs.add(new File(d));
            }
        }
        String comment = "qarv " + VERSION + ": " + String.join(" ", files);
        try {
            ModelLoader loader = new ModelLoader(modelDirs, diagnostics);
            Map<String, Ili.Model> models = loader.load(files);
            Compiler compiler = new Compiler(models, diagnostics);
            List<Ili.Model> ordered = compiler.compile();
            String name = null;
            for (Ili.Model m : models.values()) {
                if (!m.builtin) {
                    name = m.name; // the first model of the first file given
                    break;
                }
            }
            out.print(MetamodelWriter.write(name, ordered, compiler, comment));
            if (readListFile != null) {
                try {
                    loader.readList().write(readListFile);
                } catch (IOException e) {
                    diagnostics.warning("cannot write the read list " + readListFile + " (" + e + ")");
                }
            }
            return EXIT_OK;
        } catch (CompileException e) {
            err.println(e.format());
            out.print(MetamodelWriter.emptyDocument(comment));
            return EXIT_MODEL_ERROR;
        } catch (RuntimeException | StackOverflowError e) {
            err.println("qarv: internal error: " + e);
            out.print(MetamodelWriter.emptyDocument(comment));
            return EXIT_INTERNAL_ERROR;
        } catch (OutOfMemoryError e) {
            err.println("qarv: out of memory while compiling " + String.join(" ", files));
            out.print(MetamodelWriter.emptyDocument(comment));
            return EXIT_INTERNAL_ERROR;
        }
    }

    private static int usage(PrintStream out, PrintStream err, String problem) {
        err.println("qarv: " + problem);
        err.print(USAGE);
        out.print(MetamodelWriter.emptyDocument("qarv " + VERSION + ": " + problem));
        return EXIT_USAGE;
    }
}
