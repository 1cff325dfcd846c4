package ch.yox;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertThrows;
import static org.junit.Assume.assumeTrue;

import org.junit.Before;
import org.junit.Rule;
import org.junit.Test;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;

/** Compiling models from Java (the compiler qarv.jar is found along PATH). */
public class ModelCompilerTest {
    @Rule
    public final TestSupport.LibraryRule lib = new TestSupport.LibraryRule();

    @Before
    public void needsTheCompiler() {
        assumeTrue("qarv.jar is not built", Boolean.getBoolean("yox.test.qarv"));
        assumeTrue(ModelCompiler.available());
    }

    /** Every object of every basket, as tag, oid and values in document order. */
    private static List<String> objects(TransferFile f) {
        List<String> all = new ArrayList<>();
        for (Basket b : f) {
            try (b) {
                all.add("basket " + b.getOid() + " " + b.getTopic());
                for (YoxObject o : b) {
                    try (o) {
                        all.add(TestSupport.describe(o));
                    }
                }
            }
        }
        return all;
    }

    @Test
    public void aCompiledModelSavesTheCorpusFileUnchanged() throws Exception {
        Path copy = TestSupport.tempDir("compiled").resolve("copy.xtf");
        Files.copy(TestSupport.data("grundstuecksbeschrieb.xtf"), copy, StandardCopyOption.REPLACE_EXISTING);
        List<String> before;
        try (TransferFile f = TransferFile.open(copy.toString());
             Basket model = ModelCompiler.compile(TestSupport.data("KS3-20060703.ili").toString())) {
            assertEquals("yox04.metamodel", model.getTopic());
            try (YoxObject td = model.objects().next()) {
                assertEquals("yox04.metamodel.TransferDescription", td.getTag());
                assertEquals("GB2AV", td.getValue("name"));
            }
            f.setModel(model);
            before = objects(f);
            f.save();
        }
        assertEquals(List.of(), lib.messages());
        try (TransferFile again = TransferFile.open(copy.toString())) {
            assertEquals(before, objects(again));
        }
    }

    private static Path badModel() throws Exception {
        return TestSupport.write(TestSupport.tempDir("badili").resolve("Bad.ili"),
                "INTERLIS 2.2;\nMODEL Bad =\n  TOPIC T =\n  END Other;\nEND Bad.\n");
    }

    @Test
    public void aFailedCompilationThrows() throws Exception {
        Path bad = badModel();
        assertThrows(YoxException.class, () -> ModelCompiler.compile(bad.toString()));
        assertThrows(YoxException.class, () -> ModelCompiler.compile());
    }

    @Test
    public void aFailedCompilationIsReported() throws Exception {
        Path bad = badModel();
        assertThrows(YoxException.class, () -> ModelCompiler.compile(bad.toString()));
        assertFalse(lib.errors.isEmpty());
    }

    @Test
    public void optionsPassThroughUnchanged() {
        // a model directory (for imports) and the model file
        try (Basket model = ModelCompiler.compile("--modeldir",
                TestSupport.data("").toString(), TestSupport.data("KS3-20060703.ili").toString())) {
            assertNotNull(model.getObject("1"));
        }
    }
}
