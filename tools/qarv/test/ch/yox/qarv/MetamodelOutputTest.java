package ch.yox.qarv;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import java.io.File;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.junit.BeforeClass;
import org.junit.Test;
import org.w3c.dom.Element;

/** The output file keeps the contract with the library's reader and describes the models faithfully. */
public class MetamodelOutputTest {
    private static String raw;
    private static MetamodelReading gb2av;
    private static MetamodelReading roads;

    @BeforeClass
    public static void compile() throws Exception {
        Qarv r = Qarv.run("--without-warnings", "-oYOX", new File(Qarv.CORPUS, "KS3-20060703.ili").getPath());
        assertEquals(r.err, 0, r.status);
        raw = r.out;
        gb2av = MetamodelReading.parse(raw);
        roads = Qarv.compile("corpus/RoadsExdm2ien.ili");
    }

    @Test
    public void documentHasTheFrameTheReaderExpects() {
        Element root = gb2av.root;
        assertEquals("TRANSFER", root.getLocalName());
        assertEquals("http://www.interlis.ch/INTERLIS2.2", root.getNamespaceURI());
        Element header = MetamodelReading.children(root).get(0);
        assertEquals("HEADERSECTION", header.getLocalName());
        assertEquals("2.2", header.getAttribute("VERSION"));
        assertEquals("qarv", header.getAttribute("SENDER"));
        assertEquals(List.of("yox04.metamodel"), gb2av.basketTags);
        assertEquals(List.of("x1"), gb2av.basketIds);
        assertEquals("yox04.metamodel.TransferDescription", gb2av.objects.get(0).tag);
        assertEquals(1, gb2av.withTag("TransferDescription").size());
    }

    @Test
    public void everyObjectStandsOnOneLineWithLfLineEnds() {
        assertFalse(raw.contains("\r"));
        int objects = 0;
        for (String line : raw.split("\n")) {
            if (line.startsWith("      <")) {
                objects++;
                String tag = line.substring(7, line.indexOf(' ', 7));
                assertTrue(line, line.endsWith("</" + tag + ">"));
            }
        }
        assertEquals(gb2av.objects.size(), objects);
    }

    @Test
    public void everyIdIsUniqueAndEveryReferenceResolves() {
        for (MetamodelReading m : new MetamodelReading[] {gb2av, roads}) {
            Set<String> ids = new HashSet<>();
            for (MetamodelReading.Obj o : m.objects) {
                assertTrue("duplicate " + o.tid, ids.add(o.tid));
            }
            for (MetamodelReading.Obj o : m.objects) {
                for (Map.Entry<String, List<MetamodelReading.Value>> e : o.attrs.entrySet()) {
                    for (MetamodelReading.Value v : e.getValue()) {
                        assertTrue(o.tag + "." + e.getKey() + " -> " + v.ref, v.ref == null || ids.contains(v.ref));
                    }
                }
            }
        }
    }

    @Test
    public void containersFormTheTreeModelTopicDefinitionMember() {
        Map<String, Set<String>> allowed = new HashMap<>();
        allowed.put("Model", Set.of("TransferDescription"));
        allowed.put("Topic", Set.of("Model"));
        allowed.put("Table", Set.of("Model", "Topic"));
        allowed.put("AssociationDef", Set.of("Model", "Topic"));
        allowed.put("Attribute", Set.of("Table", "AssociationDef"));
        allowed.put("Role", Set.of("AssociationDef"));
        for (Map.Entry<String, Set<String>> e : allowed.entrySet()) {
            for (MetamodelReading.Obj o : gb2av.withTag(e.getKey())) {
                String container = gb2av.deref(o, "container").tag.substring(MetamodelReading.PREFIX.length());
                assertTrue(e.getKey() + " " + o.text("name") + " in " + container, e.getValue().contains(container));
            }
        }
    }

    @Test
    public void orderPositionsCountFromOneWithinEachViewable() {
        Map<String, List<Integer>> positions = new HashMap<>();
        for (MetamodelReading.Obj o : gb2av.withTag("ViewableAttributesAndRoles")) {
            assertEquals(0, o.first("viewable").orderPos);
            assertEquals(1, o.all("viewable").size());
            positions.computeIfAbsent(o.first("viewable").ref, k -> new ArrayList<>()).add(o.first("attributesAndRoles").orderPos);
        }
        for (List<Integer> p : positions.values()) {
            for (int i = 0; i < p.size(); i++) {
                assertEquals(i + 1, (int) p.get(i));
            }
        }
        assertTrue(positions.size() > 20);
    }

    @Test
    public void modelsRecordTheirHeaderAndImports() throws Exception {
        MetamodelReading.Obj m = modelNamed(gb2av, "GB2AV");
        assertEquals("2.2", m.text("iliVersion"));
        assertEquals("NORMAL", m.text("kind"));
        assertEquals("de", m.text("language"));
        MetamodelReading.Obj ien = modelNamed(roads, "RoadsExdm2ien");
        assertEquals("2.3", ien.text("iliVersion"));
        assertEquals("2005-06-16", ien.text("version"));
        assertEquals("http://www.interlis.ch/models", ien.text("at"));
        assertEquals("RoadsExdm2ben", roads.deref(ien, "imports").text("name"));
        MetamodelReading time = Qarv.compile("corpus/Time-20170412.ili");
        assertEquals("REFSYSTEM", modelNamed(time, "Time").text("kind"));
        assertEquals("TYPE", modelNamed(time, "Units").text("kind"));
        MetamodelReading.Obj builtin = modelNamed(time, "INTERLIS");
        assertEquals("true", builtin.text("builtin"));
        assertEquals("true", builtin.text("contracted"));
    }

    private static MetamodelReading.Obj modelNamed(MetamodelReading m, String name) {
        for (MetamodelReading.Obj o : m.withTag("Model")) {
            if (name.equals(o.text("name"))) {
                return o;
            }
        }
        throw new AssertionError("no model " + name);
    }

    @Test
    public void definitionsRecordKindAbstractnessAndWhatTheyExtend() {
        MetamodelReading.Obj liegenschaft = gb2av.named("Table", "GB2AV.Grundstuecksbeschrieb.Liegenschaft");
        assertEquals("CLASS", liegenschaft.text("kind"));
        assertEquals("false", liegenschaft.text("abstract"));
        MetamodelReading.Obj grundstueck = gb2av.deref(liegenschaft, "extends");
        assertEquals("GB2AV.Grundstuecksbeschrieb.Grundstueck", gb2av.qualifiedName(grundstueck));
        assertEquals("true", grundstueck.text("abstract"));
        MetamodelReading.Obj extended = gb2av.named("Table", "GB2AV.Mutationstabelle.Liegenschaft");
        assertEquals("true", extended.text("extended"));
        assertEquals(liegenschaft.tid, extended.first("extends").ref);
        assertEquals("STRUCTURE", gb2av.named("Table", "GB2AV.GebaeudeeingangAdresse").text("kind"));
        MetamodelReading.Obj topic = gb2av.deref(extended, "container");
        assertEquals("Mutationstabelle", topic.text("name"));
        assertEquals("Grundstuecksbeschrieb", gb2av.deref(topic, "extends").text("name"));
    }

    @Test
    public void rolesRecordCardinalityStrengthTargetAndHolder() {
        MetamodelReading.Obj assoc = gb2av.named("AssociationDef", "GB2AV.Eigentumsverhaeltnis.betroffenesGrundstueckRecht");
        assertEquals("true", assoc.text("embedded"));
        assertEquals("false", assoc.text("ownIdentity"));
        Map<String, MetamodelReading.Obj> roles = new HashMap<>();
        for (MetamodelReading.Obj r : gb2av.withTag("Role")) {
            if (r.first("container").ref.equals(assoc.tid)) {
                roles.put(r.text("name"), r);
            }
        }
        MetamodelReading.Obj whole = roles.get("betroffenesGrundstueck");
        assertEquals("1", whole.text("cardinalityMin"));
        assertEquals("1", whole.text("cardinalityMax"));
        assertEquals("COMPOSITE", whole.text("strength"));
        assertEquals("GB2AV.Eigentumsverhaeltnis.Grundstueck", gb2av.qualifiedName(gb2av.deref(whole, "target")));
        assertEquals("GB2AV.Eigentumsverhaeltnis.Eigentum", gb2av.qualifiedName(gb2av.deref(whole, "embeddedIn")));
        MetamodelReading.Obj part = roles.get("Recht");
        assertEquals("0", part.text("cardinalityMin"));
        assertEquals("*", part.text("cardinalityMax"));
        assertEquals("ASSOCIATE", part.text("strength"));
        assertNull(part.first("embeddedIn"));
        MetamodelReading.Obj own = gb2av.named("AssociationDef", "GB2AV.Grundstuecksbeschrieb.GrundstueckGebaeude");
        assertEquals("false", own.text("embedded"));
    }

    @Test
    public void attributesRecordTheirTypeAndTheStructureTheyHold() {
        MetamodelReading.Obj adresse = null;
        for (MetamodelReading.Obj a : gb2av.withTag("Attribute")) {
            if ("Adresse".equals(a.text("name"))) {
                adresse = a;
            }
        }
        assertNotNull(adresse);
        assertEquals("GB2AV.Grundstuecksbeschrieb.Gebaeude", gb2av.qualifiedName(gb2av.deref(adresse, "container")));
        assertEquals("BAG {0..*} OF GB2AV.GebaeudeeingangAdresse", adresse.text("type"));
        assertEquals("BAG", adresse.text("collection"));
        assertEquals("false", adresse.text("mandatory"));
        assertEquals("GB2AV.GebaeudeeingangAdresse", gb2av.qualifiedName(gb2av.deref(adresse, "typeRef")));
        MetamodelReading.Obj geometry = null;
        for (MetamodelReading.Obj a : roads.withTag("Attribute")) {
            if ("Geometry".equals(a.text("name")) && roads.qualifiedName(roads.deref(a, "container")).endsWith("LandCover")) {
                geometry = a;
            }
        }
        assertNotNull(geometry);
        assertEquals("true", geometry.text("mandatory"));
        assertEquals("RoadsExdm2ben.Roads.LAttrs", roads.qualifiedName(roads.deref(geometry, "lineAttributes")));
    }

    @Test
    public void textAndAttributeValuesAreEscaped() throws Exception {
        File dir = Files.createTempDirectory("qarv-escape").toFile();
        File f = Qarv.write(dir, "esc.ili", "INTERLIS 2.2;\nMODEL E (en) AT \"http://x.org/?a=1&b=<2>\" VERSION \"v]]>\\\"1\\\"\" =\n"
                + "  STRUCTURE S = a: TEXT*3; END S;\nEND E.\n");
        Qarv r = Qarv.run("--without-warnings", "-oYOX", f.getPath());
        assertEquals(r.err, 0, r.status);
        assertFalse(r.out.contains("]]>"));
        MetamodelReading m = MetamodelReading.parse(r.out);
        MetamodelReading.Obj model = modelNamed(m, "E");
        assertEquals("http://x.org/?a=1&b=<2>", model.text("at"));
        assertEquals("v]]>\"1\"", model.text("version"));
        f.delete();
        dir.delete();
    }

    @Test
    public void attributesOfOidAndBlackboxTypesSayHowXtf23WritesThem() throws Exception {
        File dir = Files.createTempDirectory("qarv-forms").toFile();
        File f = Qarv.write(dir, "forms.ili", "INTERLIS 2.3;\n"
                + "MODEL F (en) AT \"http://example.org\" VERSION \"1\" =\n"
                + "  DOMAIN Id = OID TEXT*20; Alias = MANDATORY Id; Txt = TEXT*5;\n"
                + "  TOPIC T =\n"
                + "    DOMAIN Pic = BLACKBOX BINARY;\n"
                + "    CLASS C =\n"
                + "      Uuid : INTERLIS.UUIDOID; Std : MANDATORY INTERLIS.STANDARDOID; Own : Alias;\n"
                + "      Qualified : F.Id; Number : OID 1 .. 999; Logo : Pic; LogoQ : F.T.Pic;\n"
                + "      Doc : BLACKBOX XML; Plain : Txt; Name : TEXT*10; Count : 0 .. 9;\n"
                + "    END C;\n"
                + "  END T;\n"
                + "END F.\n");
        Qarv r = Qarv.run("--without-warnings", "-oYOX", f.getPath());
        assertEquals(r.err, 0, r.status);
        MetamodelReading m = MetamodelReading.parse(r.out);
        Map<String, String> forms = new HashMap<>();
        for (String a : List.of("Uuid", "Std", "Own", "Qualified", "Number", "Logo", "LogoQ", "Doc", "Plain",
                "Name", "Count")) {
            forms.put(a, m.named("Attribute", "T.C." + a).text("xtfForm"));
        }
        Map<String, String> expected = new HashMap<>();
        for (String a : List.of("Uuid", "Std", "Own", "Qualified", "Number")) {
            expected.put(a, "OID");
        }
        expected.put("Logo", "BINBLBOX");
        expected.put("LogoQ", "BINBLBOX");
        expected.put("Doc", "XMLBLBOX");
        for (String a : List.of("Plain", "Name", "Count")) {
            expected.put(a, null);
        }
        assertEquals(expected, forms);
        f.delete();
        dir.delete();
    }
}
