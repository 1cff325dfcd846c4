package ch.yox;

import static java.nio.charset.StandardCharsets.UTF_8;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertThrows;
import static org.junit.Assert.assertTrue;

import org.junit.Rule;
import org.junit.Test;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

/** XTF 2.3 from Java: the version, the header's models, basket kinds and states, saveAs. */
public class Xtf23Test {
    @Rule
    public final TestSupport.LibraryRule lib = new TestSupport.LibraryRule();

    private static Basket model() {
        return new ModelBuilder().addClass("Greens.Parks.Park", "Name", "Keeper").build();
    }

    /** Every object as "BID class TID Name". */
    private static List<String> names(TransferFile f) {
        List<String> all = new java.util.ArrayList<>();
        for (Basket b : f) {
            try (b) {
                for (YoxObject o : b) {
                    try (o) {
                        all.add(b.getOid() + " " + o.getTag() + " " + o.getOid() + " " + o.getValue("Name"));
                    }
                }
            }
        }
        return all;
    }

    @Test
    public void aNew23FileSavesAndReadsBackEqual() throws Exception {
        Path dir = TestSupport.tempDir("xtf23");
        Path path = dir.resolve("new.xtf");
        List<String> before;
        try (TransferFile f = TransferFile.create(path.toString());
             Basket model = model();
             Basket b = f.newBasket("Greens.Parks", "parks.2024")) {
            assertNull(f.getVersion());
            assertEquals("2.2", f.getFormat());
            f.setVersion("2.3");
            assertEquals("2.3", f.getVersion());
            assertEquals("2.3", f.getFormat());
            f.setSender("Z\u00fcrich & <Gr\u00fcn> \uD83C\uDF33");
            try (YoxObject park = b.newObject("Greens.Parks.Park", "17");
                 YoxObject other = b.newObject("Greens.Parks.Park", "x18")) {
                park.setValue("Name", "Rosengarten");
                other.setValue("Name", "Elfenau");
            }
            f.setModel(model);
            f.save();
            before = names(f);
        }
        String bytes = new String(Files.readAllBytes(path), UTF_8);
        assertTrue(bytes, bytes.contains("<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.3\">"));
        assertTrue(bytes, bytes.contains("<MODEL NAME=\"Greens\" VERSION=\"\" URI=\"\"></MODEL>"));
        try (TransferFile back = TransferFile.open(path.toString())) {
            assertEquals("2.3", back.getVersion());
            assertEquals(List.of(new TransferFile.HeadModel("Greens", "", "")), back.getModels());
            assertEquals(before, names(back));
            assertEquals(List.of("parks.2024 Greens.Parks.Park 17 Rosengarten",
                    "parks.2024 Greens.Parks.Park x18 Elfenau"), before);
            try (Basket b = back.getBasket("parks.2024");
                 YoxObject other = b.getObject("x18")) {
                assertEquals("Elfenau", other.getValue("Name"));
            }
        }
        assertEquals(List.of(), lib.messages());
    }

    @Test
    public void modelsKindsStatesAndSaveAsCrossTheInterface() throws Exception {
        Path dir = TestSupport.tempDir("xtf23");
        Path own = dir.resolve("own.xtf"), other = dir.resolve("other.xtf");
        try (TransferFile f = TransferFile.create(own.toString());
             Basket model = model();
             Basket b = f.newBasket("Greens.Parks", "b1")) {
            f.setVersion("2.3");
            f.addModel("Greens", "2024-06-01", "http://example.org/models");
            f.addModel("Base", null, null);
            assertEquals(List.of(new TransferFile.HeadModel("Greens", "2024-06-01", "http://example.org/models"),
                    new TransferFile.HeadModel("Base", null, null)), f.getModels());
            assertEquals(Yox.KIND_FULL, b.getKind());
            b.setKind(Yox.KIND_UPDATE);
            b.setStartState("s1");
            b.setEndState("s2");
            b.setTopics("Greens.Parks");
            f.setModel(model);
            f.saveAs(other.toString());
            assertTrue("the own path is not written", !Files.exists(own));
        }
        try (TransferFile back = TransferFile.open(other.toString());
             Basket b = back.getBasket("b1")) {
            assertEquals(2, back.getModels().size());
            assertEquals(new TransferFile.HeadModel("Base", "", ""), back.getModels().get(1));
            assertEquals(Yox.KIND_UPDATE, b.getKind());
            assertEquals(List.of("s1", "s2", "Greens.Parks"), List.of(b.getStartState(), b.getEndState(), b.getTopics()));
            back.clearModels();
            assertEquals(List.of(), back.getModels());
        }
        assertEquals(List.of(), lib.messages());
    }

    @Test
    public void refusedValuesThrowAndChangeNothing() throws Exception {
        Path dir = TestSupport.tempDir("xtf23");
        try (TransferFile f = TransferFile.create(dir.resolve("r.xtf").toString());
             Basket b = f.newBasket("M.T", "b")) {
            assertThrows(IllegalArgumentException.class, () -> f.setVersion("2.4"));
            assertThrows(IllegalArgumentException.class, () -> f.setVersion(null));
            assertNull(f.getVersion());
            assertThrows(IllegalArgumentException.class, () -> b.setKind(3));
            assertEquals(Yox.KIND_FULL, b.getKind());
            assertThrows(IllegalArgumentException.class, () -> f.addModel(null, "1", "u"));
        }
        assertEquals(List.of("yox_setheadversion: the version must be \"2.2\" or \"2.3\", not '2.4'",
                "yox_setheadversion: the version must be \"2.2\" or \"2.3\", not NULL",
                "yox_setbasketkind: the kind must be YOX_KIND_FULL, YOX_KIND_UPDATE or YOX_KIND_INITIAL, not 3"),
                lib.messages());
    }

    @Test
    public void aStreamsHeaderGivesAWriterTheSameFormat() throws Exception {
        Path dir = TestSupport.tempDir("xtf23");
        Path in = TestSupport.write(dir.resolve("in.xtf"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                + "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.3\"><HEADERSECTION VERSION=\"2.3\" SENDER=\"s\">"
                + "<MODELS><MODEL NAME=\"Greens\" VERSION=\"1\" URI=\"u\"/></MODELS></HEADERSECTION><DATASECTION>"
                + "<Greens.Parks BID=\"b\" KIND=\"INITIAL\"><Greens.Parks.Park TID=\"7\"><Name>n</Name>"
                + "</Greens.Parks.Park></Greens.Parks></DATASECTION></TRANSFER>\n");
        Path out = dir.resolve("out.xtf");
        try (TransferStream s = TransferStream.open(in.toString()); Basket model = model()) {
            var objects = s.iterator();
            assertTrue(objects.hasNext());
            try (TransferFile head = s.head();
                 TransferWriter w = TransferWriter.open(out.toString(), model, head);
                 Basket b = s.currentBasket()) {
                assertEquals("2.3", head.getVersion());
                w.basket(b);
                while (objects.hasNext()) {
                    try (YoxObject o = objects.next()) {
                        w.write(o);
                    }
                }
                w.commit();
            }
        }
        String bytes = new String(Files.readAllBytes(out), UTF_8);
        assertTrue(bytes, bytes.contains("<MODEL NAME=\"Greens\" VERSION=\"1\" URI=\"u\"></MODEL>"));
        assertTrue(bytes, bytes.contains("<Greens.Parks BID=\"b\" KIND=\"INITIAL\">"));
        assertTrue(bytes, bytes.contains("<Greens.Parks.Park TID=\"7\"><Name>n</Name></Greens.Parks.Park>"));
        assertEquals(List.of(), lib.messages());
    }
}
