package ch.yox;

import static ch.yox.TestSupport.contents;
import static java.nio.charset.StandardCharsets.UTF_8;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertThrows;
import static org.junit.Assert.assertTrue;

import org.junit.Rule;
import org.junit.Test;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/** The Java classes over the raw interface: files, baskets, objects, models. */
public class TransferFileTest {
    @Rule
    public final TestSupport.LibraryRule lib = new TestSupport.LibraryRule();

    /** The classes of the corpus file with their attributes in transfer order. */
    private static Basket gb2avModel() {
        return new ModelBuilder()
                .addClass("GB2AV.Grundstuecksbeschrieb.Gebaeude", "GWR_EGID", "istProjektiert",
                        "istUnterirdisch", "Gebaeudeart", "Flaechenmass", "Adresse")
                .addClass("GB2AV.GebaeudeeingangAdresse", "Strasse", "Hausnummer", "BenanntesGebiet",
                        "PLZ", "PlzZusatzziffern", "Ortschaft", "GWR_EDID")
                .addClass("GB2AV.Grundstuecksbeschrieb.Liegenschaft", "Flaechenmass", "GrundstueckArt", "Nummer")
                .addClass("GB2AV.GrundstueckNummer", "Nummer", "Amt", "SubKreis")
                .addClass("GB2AV.Grundstuecksbeschrieb.GrundstueckGebaeude", "Gebaeude", "Grundstueck",
                        "Flaechenmass")
                .build();
    }

    @Test
    public void walksTheCorpusFile() {
        try (TransferFile f = TransferFile.open(TestSupport.data("grundstuecksbeschrieb.xtf").toString())) {
            Map<String, List<String>> c = contents(f);
            List<Integer> counts = new ArrayList<>();
            c.values().forEach(l -> counts.add(l.size()));
            assertEquals(List.of(0, 102, 0, 68), counts);

            // leaving a walk early and closing it
            try (Cursor<Basket> baskets = f.baskets()) {
                assertTrue(baskets.hasNext());
                try (Basket first = baskets.next()) {
                    assertEquals("GB2AV.Eigentumsverhaeltnis", first.getTopic());
                    assertFalse(first.objects().hasNext());
                }
            }

            try (Basket b = f.getBasket("GB2AV.Grundstuecksbeschrieb");
                 YoxObject parcel = b.getObject("72414")) {
                assertEquals("GB2AV.Grundstuecksbeschrieb.Liegenschaft", parcel.getTag());
                assertEquals(List.of("Flaechenmass", "GrundstueckArt", "Nummer"), parcel.attributeNames());
                List<Object> number = parcel.getValues("Nummer");
                assertEquals(1, number.size());
                try (YoxObject n = (YoxObject) number.get(0)) {
                    assertEquals("GB2AV.GrundstueckNummer", n.getTag());
                    assertEquals(List.of("24", "Amt", "Subkreis"),
                            List.of(n.getValue("Nummer"), n.getValue("Amt"), n.getValue("SubKreis")));
                }
                assertEquals(List.of("46832.0"), parcel.getValues("Flaechenmass"));
                assertNull(b.getObject("no such object"));
            }
            assertNull(f.getBasket("no such basket"));
        }
        assertEquals(List.of(), lib.messages());
    }

    @Test
    public void savingTheCorpusFileKeepsEveryObject() throws Exception {
        Path copy = TestSupport.tempDir("corpus").resolve("copy.xtf");
        Files.copy(TestSupport.data("grundstuecksbeschrieb.xtf"), copy, StandardCopyOption.REPLACE_EXISTING);
        Map<String, List<String>> before;
        try (TransferFile f = TransferFile.open(copy.toString()); Basket model = gb2avModel()) {
            assertNull(f.getModel());
            f.setModel(model);
            try (Basket m = f.getModel()) {
                assertTrue(m.sameAs(model));
            }
            f.setSender("yox test");
            try (Basket b = f.getBasket("GB2AV.Grundstuecksbeschrieb");
                 YoxObject building = b.getObject("139924")) {
                building.setValue("GWR_EGID", "999");
            }
            before = contents(f);
            f.save();
        }
        assertEquals(List.of(), lib.messages());
        assertTrue(before.get("GB2AV.Grundstuecksbeschrieb GB2AV.Grundstuecksbeschrieb").get(0)
                .contains("GWR_EGID[0]=999;"));
        try (TransferFile again = TransferFile.open(copy.toString())) {
            assertEquals("yox test", again.getSender());
            assertEquals(before, contents(again));
        }
        assertEquals(List.of(), lib.messages());
    }

    @Test
    public void textsCrossAsUtf8() throws Exception {
        String[] texts = {"Zürich 🏔", "日本語", "𝄞 and ∮ E⋅da", "Genève, Neuchâtel", "plain"};
        Path path = TestSupport.tempDir("utf8").resolve("utf8.xtf");
        try (TransferFile f = TransferFile.create(path.toString());
             Basket model = new ModelBuilder().addClass("Demo.Texts.Text", "value", "part").build();
             Basket b = f.newBasket("Demo.Texts", "b1")) {
            f.setModel(model);
            f.setSender(texts[0]);
            f.setComment(texts[1]);
            for (int i = 0; i < texts.length; ++i) {
                try (YoxObject o = b.newObject("Demo.Texts.Text", "t" + i)) {
                    o.setValue("value", texts[i]);
                    assertEquals(texts[i], o.getValue("value"));
                }
            }
            // the library compares the bytes Java gave it
            try (YoxObject keyed = b.newObject("Demo.Texts.Text", texts[0])) {
                keyed.setValue("value", "keyed");
            }
            try (YoxObject found = b.getObject("Zürich 🏔")) {
                assertEquals("keyed", found.getValue("value"));
            }
            assertEquals(texts[0], f.getSender());
            f.save();
        }

        byte[] saved = Files.readAllBytes(path);
        for (String t : texts)
            assertTrue(t, TestSupport.contains(saved, t.getBytes(UTF_8)));
        // JNI's modified UTF-8 would have written U+1F3D4 as two 3-byte surrogates
        assertFalse(TestSupport.contains(saved, new byte[] {(byte) 0xED, (byte) 0xA0, (byte) 0xBC}));

        try (TransferFile f = TransferFile.open(path.toString()); Basket b = f.getBasket("b1")) {
            assertEquals(texts[0], f.getSender());
            assertEquals(texts[1], f.getComment());
            for (int i = 0; i < texts.length; ++i) {
                try (YoxObject o = b.getObject("t" + i)) {
                    assertEquals(texts[i], o.getValue("value"));
                }
            }
            try (YoxObject o = b.getObject(texts[0])) {
                assertNotNull(o);
            }
        }
        assertEquals(List.of(), lib.messages());
    }

    @Test
    public void loneSurrogatesBecomeReplacementCharacters() throws Exception {
        try (TransferFile f = TransferFile.create(TestSupport.tempDir("lone").resolve("x.xtf").toString())) {
            String[][] cases = {{"a\uD800b", "a\uFFFDb"}, {"\uDC00", "\uFFFD"}, {"\uD83C", "\uFFFD"},
                    {"\uD83C\uDFD4", "\uD83C\uDFD4"}, {"", ""}};
            for (String[] c : cases) {
                f.setComment(c[0]);
                assertEquals(c[1], f.getComment());
            }
        }
    }

    // Texts are C texts at the interface: U+0000 ends one. JNI's modified UTF-8 would have
    // passed it on as C0 80, which is not UTF-8, and the whole text would read as Latin-1.
    @Test
    public void aNulCharacterEndsTheText() throws Exception {
        try (TransferFile f = TransferFile.create(TestSupport.tempDir("nul").resolve("x.xtf").toString())) {
            f.setComment("Z\u00FCrich\u0000\uD83C\uDFD4");
            assertEquals("Z\u00FCrich", f.getComment());
            f.setComment("\u0000tail");
            assertEquals("", f.getComment());
        }
    }

    @Test
    public void structuredValuesAndReferences() throws Exception {
        Path path = TestSupport.tempDir("values").resolve("values.xtf");
        try (TransferFile f = TransferFile.create(path.toString());
             Basket model = new ModelBuilder()
                     .addClass("Demo.Parts.Part", "name", "points", "owner")
                     .addClass("Demo.Point", "x", "y")
                     .build();
             Basket b = f.newBasket("Demo.Parts", "b1")) {
            f.setModel(model);
            try (YoxObject owner = b.newObject("Demo.Parts.Part", "p1");
                 YoxObject part = b.newObject("Demo.Parts.Part", "p2")) {
                owner.setValue("name", "owner");
                part.setValue("name", "part");
                for (int i = 0; i < 3; ++i) {
                    try (YoxObject p = part.addObject("points", "Demo.Point")) {
                        p.setValue("x", Integer.toString(i));
                        p.setValue("y", Integer.toString(10 * i));
                    }
                }
                try (YoxObject p = part.insertObject("points", 0, "Demo.Point")) {
                    p.setValue("x", "first");
                }
                part.deleteValue("points", 3);
                try (YoxObject p = part.changeObject("points", 2, "Demo.Point")) {
                    p.setValue("x", "changed");
                }
                part.addReference("owner", "REF", "p1", 0);
                assertThrows(IndexOutOfBoundsException.class, () -> part.changeObject("points", 7, "Demo.Point"));
            }
            f.save();
        }
        try (TransferFile f = TransferFile.open(path.toString()); Basket b = f.getBasket("b1");
             YoxObject part = b.getObject("p2")) {
            List<String> xs = new ArrayList<>();
            for (Object v : part.getValues("points")) {
                try (YoxObject p = (YoxObject) v) {
                    assertEquals("Demo.Point", p.getTag());
                    xs.add(p.getValue("x"));
                }
            }
            assertEquals(List.of("first", "0", "changed"), xs);
            try (YoxObject ref = part.getObject("owner", 0)) {
                assertEquals("p1", ref.getRefOid());
            }
            assertNull(part.getObject("name", 0));
            assertEquals("part", part.getText("name", 0));
        }
        assertEquals(List.of(), lib.messages());
    }

    @Test
    public void savingNeedsAModelAndAWritablePath() throws Exception {
        Path dir = TestSupport.tempDir("save");
        try (TransferFile f = TransferFile.create(dir.resolve("nomodel.xtf").toString())) {
            YoxException e = assertThrows(YoxException.class, f::save);
            assertEquals(Yox.ERR_NOMODEL, e.code());
            assertFalse(Files.exists(dir.resolve("nomodel.xtf")));
        }
        try (TransferFile f = TransferFile.create(dir.resolve("no/such/dir/x.xtf").toString());
             Basket model = new ModelBuilder().addClass("Demo.T.C", "a").build()) {
            f.setModel(model);
            YoxException e = assertThrows(YoxException.class, f::save);
            assertEquals(Yox.ERR_WRITE, e.code());
        }
    }

    @Test
    public void closedWrappersRefuseUse() throws Exception {
        TransferFile f = TransferFile.create(TestSupport.tempDir("closed").resolve("x.xtf").toString());
        Basket b = f.newBasket();
        f.close();
        f.close();
        assertTrue(f.isClosed());
        assertThrows(IllegalStateException.class, f::getSender);
        // the basket outlives the file's handle
        b.setOid("still here");
        assertEquals("still here", b.getOid());
        b.close();
        assertThrows(IllegalStateException.class, b::getOid);
    }
}
