package ch.yox;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertThrows;
import static org.junit.Assert.assertTrue;

import org.junit.Rule;
import org.junit.Test;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/** Streaming in Java: a file read as an Iterable of objects, and written object by object. */
public class TransferStreamTest {
    @Rule
    public final TestSupport.LibraryRule lib = new TestSupport.LibraryRule();

    private static Basket gb2avModel() {
        return new ModelBuilder()
                .addClass("GB2AV.Grundstuecksbeschrieb.Gebaeude", "GWR_EGID", "istProjektiert",
                        "istUnterirdisch", "Gebaeudeart", "Flaechenmass", "Adresse")
                .addClass("GB2AV.GebaeudeeingangAdresse", "Strasse", "Hausnummer", "BenanntesGebiet",
                        "PLZ", "PlzZusatzziffern", "Ortschaft", "GWR_EDID")
                .addClass("GB2AV.Grundstuecksbeschrieb.Liegenschaft", "Flaechenmass", "GrundstueckArt", "Nummer")
                .addClass("GB2AV.GrundstueckNummer", "Nummer", "Amt", "SubKreis")
                .build();
    }

    private static List<String> described(TransferFile f) {
        List<String> all = new ArrayList<>();
        for (Basket b : f) {
            try (b) {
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
    public void iteratesEveryObjectAsTheFileHoldsItAndClosesItself() {
        String path = TestSupport.data("grundstuecksbeschrieb.xtf").toString();
        List<String> expected;
        try (TransferFile f = TransferFile.open(path)) {
            expected = described(f);
        }
        List<String> streamed = new ArrayList<>();
        TransferStream s = TransferStream.open(path);
        for (YoxObject o : s) {
            try (o) {
                streamed.add(TestSupport.describe(o));
            }
        }
        assertEquals(170, streamed.size());
        assertEquals(expected, streamed);
        assertTrue("closed at the end of the iteration", s.isClosed());
        assertTrue(s.readComplete());
        assertNotNull(s.getSender());
        assertThrows(IllegalStateException.class, s::iterator);
        assertEquals(List.of(), lib.messages());
    }

    @Test
    public void aWalkLeftEarlyIsClosedByTryWithResources() throws Exception {
        Path file = TestSupport.write(TestSupport.tempDir("stream").resolve("in.xtf"),
                TestSupport.xtf("s", "<M.T BID=\"xb\"><M.T.C TID=\"x1\"/><M.T.C TID=\"x2\"/></M.T>\n"
                        + "<M.T BID=\"xc\"><M.T.C TID=\"x3\"></M.T.D></M.T>\n"));
        TransferStream kept;
        try (TransferStream s = TransferStream.open(file.toString())) {
            kept = s;
            for (YoxObject o : s) {
                try (o; Basket b = s.currentBasket()) {
                    assertEquals("1", o.getOid());
                    assertEquals("b", b.getOid());
                    assertEquals(0, b.objects().hasNext() ? 1 : 0);
                }
                break;
            }
            assertFalse(s.readComplete());
        }
        assertTrue(kept.isClosed());
        assertEquals(List.of(), lib.messages());

        // Read to its end, the same file reports its XML error and is not complete.
        List<String> oids = new ArrayList<>();
        TransferStream s = TransferStream.open(file.toString());
        for (YoxObject o : s) {
            try (o) {
                oids.add(o.getOid());
            }
        }
        assertEquals(List.of("1", "2"), oids);
        assertFalse(s.readComplete());
        assertEquals(1, lib.messages().size());
        assertThrows(YoxException.class, () -> TransferStream.open(file.resolveSibling("missing.xtf").toString()));
    }

    @Test
    public void aStreamedCopyHasTheBytesOfASave() throws Exception {
        Path dir = TestSupport.tempDir("stream-write");
        Path saved = dir.resolve("saved.xtf");
        Path written = dir.resolve("written.xtf");
        String in = TestSupport.data("grundstuecksbeschrieb.xtf").toString();
        Files.copy(Path.of(in), saved);
        try (Basket model = gb2avModel()) {
            try (TransferFile f = TransferFile.open(saved.toString())) {
                f.setModel(model);
                f.save();
            }
            List<YoxError> saveErrors = new ArrayList<>(lib.errors);
            lib.errors.clear();
            TransferWriter w = null;
            try (TransferStream s = TransferStream.open(in)) {
                String basket = null;
                for (YoxObject o : s) {
                    try (o; Basket b = s.currentBasket()) {
                        // The header is read before the first basket.
                        if (w == null) w = TransferWriter.open(written.toString(), model, s.getSender(), s.getComment());
                        if (!b.getOid().equals(basket)) {
                            basket = b.getOid();
                            w.basket(b);
                        }
                        w.write(o);
                    }
                }
                w.commit();
            } finally {
                if (w != null) w.close();
            }
            assertEquals(saveErrors.size(), lib.errors.size());
        }
        // The empty baskets of the file are not met by a walk over its objects: the saved
        // file without them is compared.
        String savedText = Files.readString(saved)
                .replaceAll("(?m)^    <([\\w.]+) BID=\"[^\"]*\">\n    </\\1>\n", "");
        assertTrue(savedText.length() > 1000);
        assertTrue(savedText.length() < Files.readString(saved).length());
        assertArrayEquals(savedText.getBytes(java.nio.charset.StandardCharsets.UTF_8), Files.readAllBytes(written));

        // Without a commit the target stays as it was.
        Files.writeString(written, "old");
        try (Basket model = gb2avModel();
             TransferWriter w = TransferWriter.open(written.toString(), model, "s", "c")) {
            w.basket("GB2AV.Grundstuecksbeschrieb", "b", Yox.CONSISTENCY_COMPLETE);
        }
        assertEquals("old", Files.readString(written));
        try (java.util.stream.Stream<Path> left = Files.list(dir)) {
            assertEquals(2, left.count());
        }
    }
}
