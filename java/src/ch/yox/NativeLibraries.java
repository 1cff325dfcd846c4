package ch.yox;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * Loads the native libraries of the binding: first by name along {@code java.library.path}
 * (an installed yox), else from the jar itself, which carries them for the platform it
 * was built on under {@code META-INF/native/OS-ARCH/} with a list {@code libraries} that
 * names them in the order they depend on each other (libyox first).
 *
 * <p>From the jar, the libraries are copied into a new directory only the user may enter
 * (in the directory the system property {@value #DIRECTORY_PROPERTY} names, else in
 * {@code java.io.tmpdir}), loaded one by one by
 * their absolute path in that order, so that each finds the ones before it already
 * loaded, and removed again right away: a loaded library needs no file. Nothing is left
 * behind unless the JVM dies while it loads them.
 */
public final class NativeLibraries {
    /** System property naming the directory in which the jar's libraries are unpacked. */
    public static final String DIRECTORY_PROPERTY = "yox.native.dir";

    private static final String LIST = "libraries";
    private static List<String> fromJar;  // names loaded from the jar, null before
    // Why loading from the jar failed: a second try could load a second copy of libyox.
    private static String jarFailure;
    private static String source = "";

    private NativeLibraries() {}

    /** Where the libraries came from: "java.library.path", "jar", or "" before loading. */
    public static synchronized String source() {
        return source;
    }

    /** The platform directory of the jar's libraries, such as "linux-x86_64". */
    public static String platform() {
        String os = System.getProperty("os.name", "").toLowerCase(Locale.ROOT);
        String arch = System.getProperty("os.arch", "").toLowerCase(Locale.ROOT);
        if (os.startsWith("linux")) os = "linux";
        else if (os.startsWith("mac")) os = "macos";
        else if (os.startsWith("windows")) os = "windows";
        if (arch.equals("amd64") || arch.equals("x86_64")) arch = "x86_64";
        else if (arch.equals("arm64") || arch.equals("aarch64")) arch = "aarch64";
        return os + "-" + arch;
    }

    /**
     * Loads the JNI library {@code name} ("yox_java" or "yox_java_ext"): by name along
     * {@code java.library.path}, unless the libraries already came from the jar; else from
     * the jar. Throws an UnsatisfiedLinkError that says what to do when neither has it.
     */
    public static synchronized void load(String name) {
        if (fromJar != null) {
            if (!fromJar.contains(System.mapLibraryName(name)))
                throw failure(name, null, "the jar's libraries do not include it");
            return;
        }
        UnsatisfiedLinkError byName;
        try {
            System.loadLibrary(name);
            source = "java.library.path";
            return;
        } catch (UnsatisfiedLinkError e) {
            byName = e;
        }
        if (source.equals("java.library.path"))  // the first came from there: keep to it
            throw failure(name, byName, null);
        if (jarFailure != null) throw new UnsatisfiedLinkError(jarFailure);
        loadFromJar(name, byName);
    }

    private static void loadFromJar(String name, UnsatisfiedLinkError byName) {
        String dir = "META-INF/native/" + platform() + "/";
        List<String> libraries;
        try {
            libraries = list(dir + LIST);
        } catch (IOException e) {
            throw failure(name, byName, "the jar's list of libraries cannot be read (" + e + ")");
        }
        if (libraries == null)
            throw failure(name, byName, "the jar has no native libraries for " + platform());
        if (!libraries.contains(System.mapLibraryName(name)))
            throw failure(name, byName, "the jar's libraries do not include it");
        Path tmp = null;
        try {
            String base = System.getProperty(DIRECTORY_PROPERTY, "");
            if (base.isEmpty()) base = System.getProperty("java.io.tmpdir");
            tmp = Files.createTempDirectory(Paths.get(base), "yox-native-", PosixFilePermissions
                    .asFileAttribute(PosixFilePermissions.fromString("rwx------")));
            for (String library : libraries) {
                Path file = tmp.resolve(library);
                try (InputStream in = NativeLibraries.class.getClassLoader()
                        .getResourceAsStream(dir + library)) {
                    if (in == null) throw new IOException("the jar lacks " + dir + library);
                    Files.copy(in, file, StandardCopyOption.REPLACE_EXISTING);
                }
                System.load(file.toAbsolutePath().toString());
            }
            fromJar = libraries;
            source = "jar";
        } catch (IOException | RuntimeException | UnsatisfiedLinkError e) {
            // RuntimeException: a file system without POSIX permissions, a bad path, a
            // security manager's refusal.
            String where = tmp != null ? tmp.toString() : "a new directory under '"
                    + System.getProperty(DIRECTORY_PROPERTY, System.getProperty("java.io.tmpdir")) + "'";
            UnsatisfiedLinkError error = failure(name, byName, "unpacking and loading the jar's"
                    + " libraries in " + where + " failed (" + e + "); when that file system is"
                    + " mounted noexec, set -D" + DIRECTORY_PROPERTY + "=DIR to a directory on another");
            error.addSuppressed(e);
            jarFailure = error.getMessage();
            throw error;
        } finally {
            if (tmp != null) removeAll(tmp);
        }
    }

    private static List<String> list(String resource) throws IOException {
        ClassLoader loader = NativeLibraries.class.getClassLoader();
        try (InputStream in = loader.getResourceAsStream(resource)) {
            if (in == null) return null;
            List<String> names = new ArrayList<>();
            for (String line : new String(in.readAllBytes(), StandardCharsets.UTF_8).split("\n")) {
                line = line.trim();
                // Plain file names only: nothing the list says may leave the directory.
                if (!line.isEmpty() && !line.contains("/") && !line.startsWith(".")) names.add(line);
            }
            return names;
        }
    }

    private static void removeAll(Path dir) {
        try (var entries = Files.list(dir)) {
            for (Path p : (Iterable<Path>) entries::iterator) Files.deleteIfExists(p);
        } catch (IOException ignored) {
            // best effort: the directory is the user's own and holds only these copies
        }
        try {
            Files.deleteIfExists(dir);
        } catch (IOException ignored) {
            // as above
        }
    }

    private static UnsatisfiedLinkError failure(String name, UnsatisfiedLinkError byName, String why) {
        StringBuilder m = new StringBuilder("yox: cannot load the native library ")
                .append(System.mapLibraryName(name)).append(" for ").append(platform()).append(": ");
        m.append(byName != null ? byName.getMessage() : "not found");
        if (why != null) m.append("; ").append(why);
        m.append(". Install yox (its libraries libyox, libyox_java and libyox_java_ext) and"
                + " run java with -Djava.library.path=DIR naming their directory (for example"
                + " /usr/lib/x86_64-linux-gnu), or use a yox.jar built for ").append(platform())
                .append(", which carries them.");
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(m.toString());
        if (byName != null) error.initCause(byName);
        return error;
    }
}
