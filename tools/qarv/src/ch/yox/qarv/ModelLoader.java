package ch.yox.qarv;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * Reads the given model files and then, by model name, the files of the models they import.
 * An imported model is looked for in the directories of the given files first, then in the
 * model directories, in order. In a directory every {@code *.ili} file is scanned for the names
 * of the models it defines; among several files defining the same model, one written in the
 * language version of the importing model is preferred, then the first in search order (file
 * names sorted within a directory). Only regular files are scanned: a pipe, a device or a
 * directory whose name ends in {@code .ili} is passed over. No model file larger than
 * {@link #MAX_FILE_BYTES} is read.
 */
final class ModelLoader {
    /** The largest model file read: 64 MiB, far beyond any real model. */
    static final int MAX_FILE_BYTES = 64 << 20;

    private final List<File> modelDirs;
    private final Diagnostics diagnostics;
    private final Map<String, Ili.Model> models = new LinkedHashMap<>();
    private final Map<File, List<Candidate>> dirIndex = new LinkedHashMap<>();
    private final List<File> searchPath = new ArrayList<>();
    private final ReadList readList = new ReadList();

    /** A model definition found by scanning a directory. */
    private static final class Candidate {
        final String model;
        final String iliVersion;
        final File file;

        Candidate(String model, String iliVersion, File file) {
            this.model = model;
            this.iliVersion = iliVersion;
            this.file = file;
        }
    }

    ModelLoader(List<File> modelDirs, Diagnostics diagnostics) {
        this.modelDirs = modelDirs;
        this.diagnostics = diagnostics;
    }

    /** What the loading read, for {@code --read-list}. */
    ReadList readList() {
        return readList;
    }

    /** Every loaded model by name; the built-in INTERLIS model first. */
    Map<String, Ili.Model> load(List<String> files) throws CompileException {
        for (Ili.Model m : Parser.parseFile(BuiltinModel.FILE, BuiltinModel.SOURCE)) {
            m.builtin = true;
            models.put(m.name, m);
        }
        for (String f : files) {
            File file = new File(f);
            addSearchDir(file.getAbsoluteFile().getParentFile());
            for (Ili.Model m : parse(f)) {
                add(m, true);
            }
        }
        for (File d : modelDirs) {
            readList.directory(d, ReadList.listing(d));
            if (!d.isDirectory()) {
                diagnostics.warning("model directory " + d + " does not exist");
            }
            addSearchDir(d);
        }
        boolean progress = true;
        while (progress) {
            progress = false;
            for (Ili.Model m : new ArrayList<>(models.values())) {
                for (Ili.Import imp : m.imports) {
                    if (!models.containsKey(imp.name)) {
                        File found = find(imp.name, m.iliVersion);
                        if (found == null) {
                            throw new CompileException(m.file, imp.at, "imported model " + imp.name
                                    + " not found in " + describeSearchPath());
                        }
                        for (Ili.Model dep : parse(found.getPath())) {
                            add(dep, false);
                        }
                        if (!models.containsKey(imp.name)) {
                            throw new CompileException(m.file, imp.at, "imported model " + imp.name
                                    + " not found in " + found);
                        }
                        progress = true;
                    }
                }
            }
        }
        return models;
    }

    private void addSearchDir(File dir) {
        if (dir != null && !searchPath.contains(dir)) {
            searchPath.add(dir);
        }
    }

    private String describeSearchPath() {
        List<String> names = new ArrayList<>();
        for (File d : searchPath) {
            names.add(d.getPath());
        }
        return names.isEmpty() ? "no directory" : String.join(", ", names);
    }

    private List<Ili.Model> parse(String path) throws CompileException {
        String text;
        try {
            text = Lexer.decode(readAndNote(new File(path).toPath()));
        } catch (IOException e) {
            throw new CompileException(path, 1, 1, "cannot read the file (" + e.getClass().getSimpleName()
                    + (e.getMessage() != null ? ": " + e.getMessage() : "") + ")");
        } catch (TooLarge e) {
            throw new CompileException(path, 1, 1, "cannot read the file: larger than "
                    + (MAX_FILE_BYTES >> 20) + " MiB");
        } catch (OutOfMemoryError e) {
            throw new CompileException(path, 1, 1, "cannot read the file: not enough memory to hold it");
        }
        return Parser.parseFile(path, text);
    }

    /** A model file past {@link #MAX_FILE_BYTES}. */
    private static final class TooLarge extends Exception {
        private static final long serialVersionUID = 1L;
    }

    /**
     * The bytes of a model file, at most {@link #MAX_FILE_BYTES} of them: a regular file is
     * refused by its size before it is read, anything else (a pipe, a device) while it is read.
     */
    static byte[] readModelFile(Path path) throws IOException, TooLarge {
        if (Files.isRegularFile(path) && Files.size(path) > MAX_FILE_BYTES) {
            throw new TooLarge();
        }
        try (InputStream in = Files.newInputStream(path)) {
            ByteArrayOutputStream bytes = new ByteArrayOutputStream();
            byte[] buf = new byte[65536];
            long total = 0;
            for (int n; (n = in.read(buf)) > 0; ) {
                total += n;
                if (total > MAX_FILE_BYTES) {
                    throw new TooLarge();
                }
                bytes.write(buf, 0, n);
            }
            return bytes.toByteArray();
        }
    }

    /** The bytes of a model file, noted in the read list. */
    private byte[] readAndNote(Path path) throws IOException, TooLarge {
        try {
            byte[] bytes = readModelFile(path);
            readList.file(path, bytes);
            return bytes;
        } catch (IOException | TooLarge | RuntimeException | OutOfMemoryError e) {
            readList.unreadable();
            throw e;
        }
    }

    private void add(Ili.Model m, boolean given) throws CompileException {
        Ili.Model first = models.get(m.name);
        if (first == null) {
            models.put(m.name, m);
            return;
        }
        String where = first.builtin ? "built in" : "defined in " + first.file + " at line " + first.at.line;
        if (given || first.builtin) {
            throw new CompileException(m.file, m.at, "model " + m.name + " is already " + where);
        }
        diagnostics.warning(m.file, m.at.line, m.at.column, "model " + m.name + " is already " + where + "; this one is ignored");
    }

    private File find(String model, String iliVersion) {
        Candidate chosen = null;
        for (File dir : searchPath) {
            for (Candidate c : index(dir)) {
                if (!c.model.equals(model)) {
                    continue;
                }
                if (c.iliVersion.equals(iliVersion)) {
                    return c.file;
                }
                if (chosen == null) {
                    chosen = c;
                }
            }
        }
        return chosen == null ? null : chosen.file;
    }

    private List<Candidate> index(File dir) {
        List<Candidate> list = dirIndex.get(dir);
        if (list != null) {
            return list;
        }
        list = new ArrayList<>();
        File[] files = ReadList.listing(dir);
        readList.directory(dir, files);
        if (files != null) {
            Arrays.sort(files);
            for (File f : files) {
                scan(f, list);
            }
        }
        dirIndex.put(dir, list);
        return list;
    }

    /** Adds the models a file defines; a file that cannot be read or lexed defines none. */
    private void scan(File f, List<Candidate> out) {
        List<Token> tokens;
        try {
            tokens = new Lexer(f.getPath(), Lexer.decode(readAndNote(f.toPath()))).tokenize();
        } catch (IOException | CompileException | TooLarge e) {
            return;
        }
        if (tokens.size() < 2 || !tokens.get(0).isWord("INTERLIS")) {
            return;
        }
        String version = tokens.get(1).text;
        for (int i = 2; i + 1 < tokens.size(); i++) {
            if (tokens.get(i).isWord("MODEL") && tokens.get(i + 1).kind == Token.Kind.WORD) {
                out.add(new Candidate(tokens.get(i + 1).text, version, f));
            }
        }
    }
}
