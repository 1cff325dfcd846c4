package ch.yox.qarv;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import java.io.File;
import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.Arrays;
import java.util.List;
import org.junit.Before;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/** The command line: options, the search for imported models, warnings, unreadable files. */
public class CommandLineTest {
    @Rule
    public final TemporaryFolder tmp = new TemporaryFolder();  // removed after each test
    private File dir;

    @Before
    public void makeDirectory() throws Exception {
        dir = tmp.newFolder("qarv-cli");
    }

    private File sub(String name) {
        File d = new File(dir, name);
        d.mkdirs();
        return d;
    }

    private static final String BASE = "INTERLIS 2.2;\nMODEL Base (en) =\n  STRUCTURE Thing = Label: TEXT*9; END Thing;\nEND Base.\n";
    private static final String USER = "INTERLIS 2.2;\nMODEL User (en) =\n  IMPORTS Base;\n"
            + "  STRUCTURE Tool EXTENDS Base.Thing = Weight: 1 .. 9; END Tool;\nEND User.\n";

    private static void assertNoBasket(Qarv r) throws Exception {
        assertEquals(0, MetamodelReading.parse(r.out).basketTags.size());
    }

    @Test
    public void wrongCommandLinesAreRejectedWithUsageAndNoBasket() throws Exception {
        File user = Qarv.write(dir, "user.ili", USER);
        List<String[]> wrong = Arrays.asList(
                new String[] {"--no-such-option", user.getPath()},
                new String[] {"-oXTF", user.getPath()},
                new String[] {"--without-warnings", "-oYOX"},
                new String[] {user.getPath(), "--modeldir"});
        for (String[] args : wrong) {
            Qarv r = Qarv.run(args);
            assertEquals(String.join(" ", args), 2, r.status);
            assertTrue(r.err, r.err.startsWith("qarv: ") && r.err.contains("usage: qarv"));
            assertNoBasket(r);
        }
    }

    @Test
    public void helpPrintsTheUsageAndSucceeds() {
        Qarv r = Qarv.run("--help");
        assertEquals(0, r.status);
        assertTrue(r.out.startsWith("usage: qarv") && r.out.contains("--modeldir"));
    }

    @Test
    public void importsAreFoundByModelNameInTheDirectoryOfTheGivenFile() throws Exception {
        Qarv.write(dir, "base-2024-01-01.ili", BASE);
        File user = Qarv.write(dir, "user.ili", USER);
        Qarv r = Qarv.run("--without-warnings", "-oYOX", user.getPath());
        assertEquals(r.err, 0, r.status);
        assertEquals(Arrays.asList("Label", "Weight"), MetamodelReading.parse(r.out).orderTable().get("User.Tool"));
    }

    @Test
    public void importsAreFoundInModelDirectoriesSeparatedBySemicolonOrColon() throws Exception {
        File user = Qarv.write(sub("a"), "user.ili", USER);
        Qarv.write(sub("c"), "base.ili", BASE);
        String b = sub("b").getPath();
        String c = new File(dir, "c").getPath();
        Qarv without = Qarv.run("--without-warnings", "-oYOX", user.getPath());
        assertEquals(1, without.status);
        assertTrue(without.err, without.err.contains("imported model Base not found"));
        for (String dirs : new String[] {b + ";" + c, b + ":" + c}) {
            Qarv r = Qarv.run("--without-warnings", "-oYOX", "--modeldir", dirs, user.getPath());
            assertEquals(dirs + ": " + r.err, 0, r.status);
            assertTrue(MetamodelReading.parse(r.out).orderTable().containsKey("Base.Thing"));
        }
        Qarv joined = Qarv.run("--without-warnings", "--modeldir=" + c, user.getPath());
        assertEquals(joined.err, 0, joined.status);
    }

    @Test
    public void aFileInTheImportersLanguageVersionIsPreferred() throws Exception {
        File d = sub("versions");
        Qarv.write(d, "a-base23.ili", "INTERLIS 2.3;\nMODEL Base (en) AT \"x\" VERSION \"1\" =\n"
                + "  STRUCTURE Thing = Newer: TEXT*9; END Thing;\nEND Base.\n");
        Qarv.write(d, "b-base22.ili", BASE);
        File user = Qarv.write(d, "user.ili", USER);
        Qarv r = Qarv.run("--without-warnings", user.getPath());
        assertEquals(r.err, 0, r.status);
        assertEquals(Arrays.asList("Label"), MetamodelReading.parse(r.out).orderTable().get("Base.Thing"));
    }

    @Test
    public void warningsArePrintedUnlessSuppressed() throws Exception {
        File base = Qarv.write(dir, "base.ili", BASE);
        String missing = new File(dir, "missing-dir").getPath();
        Qarv loud = Qarv.run("-oYOX", "--modeldir", missing, base.getPath());
        assertEquals(0, loud.status);
        assertTrue(loud.err, loud.err.contains("warning: model directory " + missing + " does not exist"));
        Qarv quiet = Qarv.run("--without-warnings", "-oYOX", "--modeldir", missing, base.getPath());
        assertEquals(0, quiet.status);
        assertEquals("", quiet.err);
    }

    private static String sha256(byte[] bytes) throws Exception {
        StringBuilder s = new StringBuilder();
        for (byte b : java.security.MessageDigest.getInstance("SHA-256").digest(bytes)) {
            s.append(String.format("%02x", b & 255));
        }
        return s.toString();
    }

    @Test
    public void theReadListNamesEveryFileReadAndEveryDirectorySearched() throws Exception {
        File a = sub("a\\b\nc");
        File user = Qarv.write(a, "user.ili", USER);
        File models = sub("models");
        File base = Qarv.write(models, "base.ili", BASE);
        Qarv.write(models, "other.ILI", "not a model");
        Qarv.write(models, "notes.txt", "not searched");
        new File(models, "sub.ili").mkdir();
        String missing = new File(dir, "missing").getPath();
        File list = new File(dir, "read-list");
        Qarv r = Qarv.run("--without-warnings", "-oYOX", "--read-list", list.getPath(),
                "--modeldir", models.getPath() + ";" + missing, user.getPath());
        assertEquals(r.err, 0, r.status);
        String aPath = a.getAbsolutePath().replace("\\", "\\\\").replace("\n", "\\n");
        String listing = sha256("base.ili\0other.ILI\0".getBytes(StandardCharsets.UTF_8));
        String userLine = "F " + sha256(USER.getBytes(StandardCharsets.UTF_8)) + " " + aPath + "/user.ili";
        List<String> lines = Files.readAllLines(list.toPath(), StandardCharsets.UTF_8);
        assertEquals(Arrays.asList(
                "qarv read list 1",
                userLine,
                "D " + listing + " " + models.getAbsolutePath(),
                "D - " + new File(missing).getAbsolutePath(),
                "D " + sha256("user.ili\0".getBytes(StandardCharsets.UTF_8)) + " " + aPath,
                "F " + sha256(BASE.getBytes(StandardCharsets.UTF_8)) + " " + base.getAbsolutePath(),
                "F " + sha256("not a model".getBytes(StandardCharsets.UTF_8)) + " " + models.getAbsolutePath() + "/other.ILI",
                "end"), lines);

        // A failed compilation writes no list; the output file is left as it was.
        Files.write(list.toPath(), "old".getBytes(StandardCharsets.UTF_8));
        Qarv failed = Qarv.run("--without-warnings", "--read-list", list.getPath(), new File(dir, "absent.ili").getPath());
        assertEquals(1, failed.status);
        assertEquals("old", new String(Files.readAllBytes(list.toPath()), StandardCharsets.UTF_8));
    }

    @Test
    public void anUnreadableFileIsReportedByItsName() throws Exception {
        String path = new File(dir, "absent.ili").getPath();
        Qarv r = Qarv.run("--without-warnings", "-oYOX", path);
        assertEquals(1, r.status);
        assertTrue(r.err, r.err.startsWith(path + ":1:1: cannot read the file"));
        assertNoBasket(r);
    }

    @Test
    public void aModelInTwoGivenFilesIsAnError() throws Exception {
        File one = Qarv.write(dir, "one.ili", BASE);
        File two = Qarv.write(dir, "two.ili", BASE);
        Qarv r = Qarv.run("--without-warnings", one.getPath(), two.getPath());
        assertEquals(1, r.status);
        assertTrue(r.err, r.err.startsWith(two.getPath() + ":2:7: model Base is already defined in " + one.getPath()));
    }

    @Test
    public void aLatin1FileWithUmlautsInCommentsCompiles() throws Exception {
        File f = new File(dir, "latin1.ili");
        Files.write(f.toPath(), ("INTERLIS 2.2;\n!! Gr\u00fcndst\u00fccke\nMODEL L (de) =\n"
                + "  STRUCTURE S = /* \u00e4\u00f6\u00fc */ a: TEXT*3; END S;\nEND L.\n").getBytes(StandardCharsets.ISO_8859_1));
        Qarv r = Qarv.run("--without-warnings", "-oYOX", f.getPath());
        assertEquals(r.err, 0, r.status);
        assertEquals(Arrays.asList("a"), MetamodelReading.parse(r.out).orderTable().get("L.S"));
    }

    private static File sparse(File dir, String name, long size) throws Exception {
        File f = new File(dir, name);
        try (RandomAccessFile r = new RandomAccessFile(f, "rw")) {
            r.setLength(size);
        }
        return f;
    }

    @Test(timeout = 20000)
    public void theSearchForImportedModelsReadsRegularFilesOnly() throws Exception {
        File d = sub("odd");
        Process mkfifo = new ProcessBuilder("mkfifo", new File(d, "a-pipe.ili").getPath()).start();
        assertEquals(0, mkfifo.waitFor());
        new File(d, "b-directory.ili").mkdir();
        sparse(d, "c-huge.ili", ModelLoader.MAX_FILE_BYTES + 1L);
        Qarv.write(d, "d-base.ili", BASE);
        File user = Qarv.write(d, "user.ili", USER);
        Qarv r = Qarv.run("--without-warnings", "-oYOX", user.getPath());
        assertEquals(r.err, 0, r.status);
        assertTrue(MetamodelReading.parse(r.out).orderTable().containsKey("Base.Thing"));
    }

    @Test
    public void aModelFileTooLargeToHoldIsRefusedByItsName() throws Exception {
        String huge = sparse(dir, "huge.ili", ModelLoader.MAX_FILE_BYTES + 1L).getPath();
        for (String path : new String[] {huge, "/dev/zero"}) {
            Qarv r = Qarv.run("--without-warnings", "-oYOX", path);
            assertEquals(path, 1, r.status);
            assertEquals(path + ":1:1: cannot read the file: larger than 64 MiB\n", r.err);
            assertNoBasket(r);
        }
    }

    @Test
    public void runOutOfMemoryTheCompilerSaysSoWithoutAStackTrace() throws Exception {
        String java = new File(System.getProperty("java.home"), "bin/java").getPath();
        Process p = new ProcessBuilder(java, "-Xmx16m", "-cp", System.getProperty("java.class.path"),
                "ch.yox.qarv.Main", "--without-warnings", "-oYOX", "/dev/zero")
                .redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
        String err = new String(p.getErrorStream().readAllBytes(), StandardCharsets.UTF_8);
        assertEquals(err, 1, p.waitFor());
        assertEquals("/dev/zero:1:1: cannot read the file: not enough memory to hold it\n", err);
    }
}
