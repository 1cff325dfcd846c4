package ch.yox.qarv;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import java.io.File;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.junit.Test;

/** Every attribute's type is resolved into the meta-model with what a check of data needs. */
public class TypeResolutionTest {
    private static final String HEAD = "INTERLIS 2.3;\nMODEL M (en) AT \"http://example.org\" VERSION \"1\" =\n";

    /** Definitions at model level, the type of attribute M.T.C.a, and the Type it resolves to. */
    private static final String[][] TYPES = {
        {"", "TEXT*6", "TEXT length=6"},
        {"", "MTEXT", "MTEXT"},
        {"", "NAME", "NAME length=255"},
        {"", "INTERLIS.NAME", "NAME length=255"},
        {"", "URI", "URI length=1023"},
        {"", "BOOLEAN", "BOOLEAN"},
        {"", "INTERLIS.BOOLEAN", "BOOLEAN"},
        {"", "0.00 .. 100.00", "NUMERIC min=0.00 max=100.00 precision=2"},
        {"", "-90 .. 90.125 CIRCULAR [INTERLIS.m]", "NUMERIC min=-90 max=90.125 precision=3 circular=true unit->METER"},
        {"UNIT mm [mmm] = 0.001 [INTERLIS.m];\n", "1 .. 9E2 [mmm]", "NUMERIC min=1 max=9E2 precision=0 unit->mm"},
        {"", "NUMERIC", "NUMERIC"},
        {"", "(conifer (spruce, fir), broadleaf) ORDERED",
            "ENUM value=conifer.spruce value=conifer.fir value=broadleaf node=conifer ordered=true"},
        {"DOMAIN Kind = (conifer (spruce, fir), broadleaf);\n", "Kind",
            "ENUM value=conifer.spruce value=conifer.fir value=broadleaf node=conifer"},
        {"DOMAIN Kind = (conifer (spruce, fir), broadleaf);\n", "ALL OF Kind",
            "ENUMTREE value=conifer value=conifer.spruce value=conifer.fir value=broadleaf base->ENUM(Kind)"},
        {"DOMAIN K1 = (a, b);\n  K2 EXTENDS K1 = (a (x, y), c);\n", "K2",
            "ENUM value=a.x value=a.y value=b value=c node=a extends->ENUM(K1)"},
        {"DOMAIN D1 = TEXT*4;\n  D2 = MANDATORY D1;\n", "D2", "TEXT mandatory=true length=4"},
        {"", "INTERLIS.XMLDate",
            "DATE structure->GregorianDate formatPart=Year formatPart=\"-\" formatPart=Month formatPart=\"-\" formatPart=Day"},
        {"", "FORMAT INTERLIS.XMLDate \"1970-1-1\" .. \"2999-12-31\"",
            "DATE structure->GregorianDate formatPart=Year formatPart=\"-\" formatPart=Month formatPart=\"-\" formatPart=Day"
            + " min=1970-1-1 max=2999-12-31"},
        {"", "INTERLIS.XMLTime",
            "TIME structure->UTC formatPart=Hours formatPart=\":\" formatPart=Minutes formatPart=\":\" formatPart=Seconds"},
        {"STRUCTURE YM = Y: 2000 .. 2100; Mo: 1 .. 12; END YM;\n", "FORMAT BASED ON YM (Y \":\" Mo) \"2017:1\" .. \"2018:12\"",
            "FORMAT structure->YM formatPart=Y formatPart=\":\" formatPart=Mo min=2017:1 max=2018:12"},
        {"", "INTERLIS.UUIDOID", "OID oidKind=UUID length=36"},
        {"", "INTERLIS.STANDARDOID", "OID oidKind=STANDARD length=16"},
        {"", "INTERLIS.I32OID", "OID oidKind=I32 min=0 max=2147483647 precision=0"},
        {"", "OID TEXT*20", "OID oidKind=TEXT length=20"},
        {"", "OID ANY", "OID oidKind=ANY"},
        {"", "COORD 2480000.000 .. 2840000.000 [INTERLIS.m], 1060000.00 .. 1320000.00 [INTERLIS.m], -200 .. 5000",
            "COORD dimension=3 axisMin=2480000.000 axisMin=1060000.00 axisMin=-200 axisMax=2840000.000 axisMax=1320000.00"
            + " axisMax=5000 axisPrecision=3 axisPrecision=2 axisPrecision=0 axisUnit->METER axisUnit->METER"},
        {"DOMAIN P = COORD 0 .. 10, 0 .. 10, ROTATION 2 -> 1;\n", "P",
            "COORD dimension=2 axisMin=0 axisMin=0 axisMax=10 axisMax=10 axisPrecision=0 axisPrecision=0"},
        {"DOMAIN P = COORD 0.0 .. 10.0, 0.0 .. 10.0;\n", "SURFACE WITH (STRAIGHTS, ARCS) VERTEX P WITHOUT OVERLAPS > 0.05",
            "SURFACE lineForm=STRAIGHTS lineForm=ARCS vertex->COORD(P) overlaps=0.05"},
        {"DOMAIN P = COORD 0.0 .. 10.0, 0.0 .. 10.0;\n  STRUCTURE LA = w: 0 .. 9; END LA;\n",
            "AREA WITH (STRAIGHTS) VERTEX P WITHOUT OVERLAPS > 0.001 LINE ATTRIBUTES LA",
            "AREA lineForm=STRAIGHTS vertex->COORD(P) overlaps=0.001 lineAttributes->LA"},
        {"DOMAIN P = COORD 0.0 .. 10.0, 0.0 .. 10.0;\n", "DIRECTED POLYLINE WITH (STRAIGHTS) VERTEX P",
            "POLYLINE directed=true lineForm=STRAIGHTS vertex->COORD(P)"},
        {"DOMAIN P = COORD 0.0 .. 10.0, 0.0 .. 10.0;\n  L (ABSTRACT) = POLYLINE WITH (ARCS) VERTEX P;\n  L2 EXTENDS L = POLYLINE;\n", "L2",
            "POLYLINE lineForm=ARCS vertex->COORD(P)"},
        {"", "BLACKBOX XML", "BLACKBOX blackboxKind=XML"},
        {"", "BLACKBOX BINARY", "BLACKBOX blackboxKind=BINARY"},
        {"", "REFERENCE TO (EXTERNAL) T.C", "REFERENCE target->C external=true"},
        {"", "REFERENCE TO C", "REFERENCE target->C"},
        {"STRUCTURE S = n: 0 .. 9; END S;\n", "BAG {1..*} OF S",
            "STRUCTURE structure->S collection=BAG cardinalityMin=1 cardinalityMax=*"},
        {"STRUCTURE S = n: 0 .. 9; END S;\n", "LIST {0..3} OF S",
            "STRUCTURE structure->S collection=LIST cardinalityMin=0 cardinalityMax=3"},
        {"STRUCTURE S = n: 0 .. 9; END S;\n", "S", "STRUCTURE structure->S cardinalityMin=0 cardinalityMax=1"},
        {"", "ANYSTRUCTURE", "STRUCTURE cardinalityMin=0 cardinalityMax=1"},
    };

    @Test
    public void everyTypeKindResolvesToItsParameters() throws Exception {
        List<String> failures = new ArrayList<>();
        for (String[] c : TYPES) {
            MetamodelReading m = compile(HEAD + "  " + c[0] + "  TOPIC T =\n    CLASS C =\n      a : " + c[1]
                    + ";\n    END C;\n  END T;\nEND M.\n");
            MetamodelReading.Obj a = attribute(m, "M.T.C", "a");
            String found = describe(m, m.deref(a, "resolvedType"));
            if (!found.equals(c[2])) {
                failures.add(c[1] + ":\n  expected " + c[2] + "\n  found    " + found);
            }
        }
        assertTrue(String.join("\n", failures), failures.isEmpty());
    }

    @Test
    public void anAttributeOfADomainSharesTheDomainsTypeAndKnowsWhetherItIsMandatory() throws Exception {
        MetamodelReading m = compile(HEAD + "  DOMAIN Code = MANDATORY TEXT*3;\n  Free = TEXT*3;\n"
                + "  TOPIC T =\n    CLASS C =\n      a : Code;\n      b : Free;\n      c : MANDATORY Free;\n    END C;\n"
                + "    CLASS D EXTENDS C =\n      b (EXTENDED) : MANDATORY TEXT*2;\n    END D;\n  END T;\nEND M.\n");
        MetamodelReading.Obj code = null;
        for (MetamodelReading.Obj d : m.withTag("Domain")) {
            if (d.text("name").equals("Code")) {
                code = d;
            }
        }
        assertNotNull(code);
        MetamodelReading.Obj a = attribute(m, "M.T.C", "a");
        assertEquals(code.first("type").ref, a.first("resolvedType").ref);
        assertEquals("false", a.text("mandatory"));
        assertEquals("true", a.text("mandatoryResolved"));
        assertEquals("false", attribute(m, "M.T.C", "b").text("mandatoryResolved"));
        assertEquals("true", attribute(m, "M.T.C", "c").text("mandatoryResolved"));
        MetamodelReading.Obj narrowed = attribute(m, "M.T.D", "b");
        assertEquals("true", narrowed.text("mandatoryResolved"));
        assertEquals("TEXT length=2", describe(m, m.deref(narrowed, "resolvedType")));
    }

    @Test
    public void anExtendedAttributeRefinesTheInheritedEnumeration() throws Exception {
        MetamodelReading m = compile(HEAD + "  TOPIC T =\n    CLASS Sign =\n      Type : (prohibition, indication, danger);\n"
                + "    END Sign;\n  END T;\n  TOPIC T2 EXTENDS T =\n    CLASS Sign (EXTENDED) =\n"
                + "      Type (EXTENDED) : (prohibition (noentry, noparking), warning);\n    END Sign;\n  END T2;\nEND M.\n");
        assertEquals("ENUM value=prohibition value=indication value=danger",
                describe(m, m.deref(attribute(m, "M.T.Sign", "Type"), "resolvedType")));
        assertEquals("ENUM value=prohibition.noentry value=prohibition.noparking value=indication value=danger value=warning"
                + " node=prohibition extends->ENUM",
                describe(m, m.deref(attribute(m, "M.T2.Sign", "Type"), "resolvedType")));
    }

    @Test
    public void typesOfInterlis22ModelsResolveToo() throws Exception {
        MetamodelReading m = compile("INTERLIS 2.2;\nMODEL M (en) =\n  UNIT Deg [deg] = 1 [INTERLIS.rad];\n"
                + "  TOPIC T =\n    DOMAIN Time = 0:00:00 .. 23:59:59;\n    CLASS C =\n      a : Time;\n"
                + "      b : HALIGNMENT;\n      c : INTERLIS.BOOLEAN;\n      d : 0.0 .. 359.9 CIRCULAR [deg];\n    END C;\n  END T;\nEND M.\n");
        assertEquals("NUMERIC min=0:00:00 max=23:59:59 structured=true", describe(m, m.deref(attribute(m, "M.T.C", "a"), "resolvedType")));
        assertEquals("ENUM value=Left value=Center value=Right ordered=true", describe(m, m.deref(attribute(m, "M.T.C", "b"), "resolvedType")));
        assertEquals("BOOLEAN", describe(m, m.deref(attribute(m, "M.T.C", "c"), "resolvedType")));
        assertEquals("NUMERIC min=0.0 max=359.9 precision=1 circular=true unit->Deg",
                describe(m, m.deref(attribute(m, "M.T.C", "d"), "resolvedType")));
    }

    @Test
    public void oidDeclarationsOfTopicsAndClassesReferToTheirOidType() throws Exception {
        MetamodelReading m = compile(HEAD + "  DOMAIN Key = OID TEXT*12;\n  TOPIC T =\n    BASKET OID AS INTERLIS.UUIDOID;\n"
                + "    OID AS INTERLIS.STANDARDOID;\n    CLASS C =\n      OID AS Key;\n    END C;\n"
                + "    CLASS D =\n      NO OID;\n    END D;\n    CLASS E =\n    END E;\n  END T;\nEND M.\n");
        MetamodelReading.Obj topic = null;
        for (MetamodelReading.Obj t : m.withTag("Topic")) {
            if (t.text("name").equals("T")) {
                topic = t;
            }
        }
        assertNotNull(topic);
        assertEquals("OID oidKind=UUID length=36", describe(m, m.deref(topic, "basketOid")));
        assertEquals("OID oidKind=STANDARD length=16", describe(m, m.deref(topic, "oid")));
        assertEquals("OID oidKind=TEXT length=12", describe(m, m.deref(m.named("Table", "M.T.C"), "oid")));
        assertEquals("true", m.named("Table", "M.T.D").text("noOid"));
        assertNull(m.named("Table", "M.T.E").first("oid"));
        assertNull(m.named("Table", "M.T.E").text("noOid"));
    }

    /** A constraint of class C, and the elements of its Constraint object after container, number and kind. */
    private static final String[][] CONSTRAINTS = {
        {"MANDATORY CONSTRAINT NOT (State == #closed) OR DEFINED (Since);",
            "MANDATORY expression=NOT (State == #closed) OR DEFINED (Since)"
            + " parsed=(or (not (== (path State) (enum closed))) (defined (path Since)))"},
        {"MANDATORY CONSTRAINT INTERLIS.len (Code) == 6 AND Since <> \"2020-01-01\";",
            "MANDATORY expression=INTERLIS.len(Code) == 6 AND Since <> \"2020-01-01\""
            + " parsed=(and (== (call INTERLIS.len (path Code)) (num 6)) (!= (path Since) (text \"2020-01-01\")))"},
        {"MANDATORY CONSTRAINT Ok: Ref->Code >= -1.5;",
            "name=Ok MANDATORY expression=Ref->Code >= -1.5 parsed=(>= (path Ref Code) (num -1.5))"},
        {"MANDATORY CONSTRAINT Items[FIRST]->Code != UNDEFINED;",
            "MANDATORY expression=Items[FIRST]->Code != UNDEFINED parsed=(!= (path Items (first) Code) (undefined))"},
        {"CONSTRAINT <= 5 % State == #open;",
            "PLAUSIBILITY comparison=<= percent=5 expression=State == #open parsed=(== (path State) (enum open))"},
        {"UNIQUE Code, Ref->Code;", "UNIQUE path=Code path=Ref->Code"},
        {"UNIQUE (LOCAL) Items : Code, Language;", "UNIQUE local=true localPath=Items path=Code path=Language"},
        {"UNIQUE WHERE State == #open : Code;",
            "UNIQUE where=State == #open whereParsed=(== (path State) (enum open)) path=Code"},
        {"EXISTENCE CONSTRAINT Code REQUIRED IN T.K : Key OR K : Other;",
            "EXISTENCE path=Code requiredIn->K requiredIn->K requiredPath=Key requiredPath=Other"},
        {"SET CONSTRAINT WHERE State == #open : INTERLIS.areAreas (ALL, UNDEFINED, >>Outline);",
            "SET where=State == #open whereParsed=(== (path State) (enum open))"
            + " expression=INTERLIS.areAreas(ALL, UNDEFINED, >>Outline)"
            + " parsed=(call INTERLIS.areAreas (all) (undefined) (attrpath \"Outline\"))"},
    };

    private static String constraintModel(String constraint) {
        return HEAD + "  TOPIC T =\n    CLASS K =\n      Key : TEXT*6;\n      Other : TEXT*6;\n    END K;\n"
                + "    CLASS C =\n      State : (open, closed);\n      Since : INTERLIS.XMLDate;\n      Code : TEXT*6;\n"
                + "      " + constraint + "\n    END C;\n  END T;\nEND M.\n";
    }

    @Test
    public void constraintsAreWrittenWithTheirPartsAndParsedExpressions() throws Exception {
        List<String> failures = new ArrayList<>();
        for (String[] c : CONSTRAINTS) {
            MetamodelReading m = compile(constraintModel(c[0]));
            List<MetamodelReading.Obj> all = m.withTag("Constraint");
            MetamodelReading.Obj found = all.get(all.size() - 1);
            assertEquals("M.T.C", m.qualifiedName(m.deref(found, "container")));
            assertEquals("1", found.text("number"));
            String described = describeConstraint(m, found);
            if (!described.equals(c[1])) {
                failures.add(c[0] + ":\n  expected " + c[1] + "\n  found    " + described);
            }
        }
        assertTrue(String.join("\n", failures), failures.isEmpty());
    }

    @Test
    public void constraintsOfAreAddedToTheirClassAfterItsOwn() throws Exception {
        MetamodelReading m = compile(HEAD + "  TOPIC T =\n    CLASS C =\n      Code : TEXT*6;\n      UNIQUE Code;\n    END C;\n"
                + "    CONSTRAINTS OF C =\n      MANDATORY CONSTRAINT DEFINED (Code);\n    END;\n  END T;\nEND M.\n");
        List<MetamodelReading.Obj> all = m.withTag("Constraint");
        MetamodelReading.Obj own = all.get(all.size() - 2);
        MetamodelReading.Obj added = all.get(all.size() - 1);
        assertEquals("UNIQUE path=Code", describeConstraint(m, own));
        assertEquals("MANDATORY expression=DEFINED (Code) parsed=(defined (path Code))", describeConstraint(m, added));
        assertEquals("M.T.C", m.qualifiedName(m.deref(added, "container")));
        assertEquals("2", added.text("number"));
    }

    @Test
    public void aConstraintThatIsNotParsedGetsOneWarningAndNoParsedForm() throws Exception {
        File dir = Files.createTempDirectory("qarv-constraint").toFile();
        File file = Qarv.write(dir, "c.ili", constraintModel("MANDATORY CONSTRAINT Code ~ 3;\n      MANDATORY CONSTRAINT State == ;"));
        Qarv r = Qarv.run("-oYOX", file.getPath());
        assertEquals(r.err, 0, r.status);
        String[] lines = r.err.split("\n");
        assertEquals(r.err, 2, lines.length);
        assertEquals(file.getPath() + ":12:33: warning: constraint 1 of M.T.C is not parsed, so it is not checked:"
                + " unexpected '~' in the expression", lines[0]);
        assertEquals(file.getPath() + ":13:34: warning: constraint 2 of M.T.C is not parsed, so it is not checked:"
                + " the expression ends early", lines[1]);
        MetamodelReading m = MetamodelReading.parse(r.out);
        List<MetamodelReading.Obj> all = m.withTag("Constraint");
        MetamodelReading.Obj last = all.get(all.size() - 1);
        assertEquals("State ==", last.text("expression"));
        assertNull(last.text("parsed"));
        Qarv quiet = Qarv.run("--without-warnings", "-oYOX", file.getPath());
        assertEquals("", quiet.err);
        file.delete();
        dir.delete();
    }

    private static final Set<String> KINDS = Set.of("TEXT", "MTEXT", "NAME", "URI", "NUMERIC", "ENUM", "ENUMTREE",
            "BOOLEAN", "FORMAT", "DATE", "DATETIME", "TIME", "OID", "COORD", "POLYLINE", "SURFACE", "AREA", "BLACKBOX",
            "REFERENCE", "STRUCTURE", "CLASS", "OTHER");

    @Test
    public void everyAttributeOfTheCorpusModelsHasAResolvedTypeOfAKnownKind() throws Exception {
        String[] models = {"KS3-20060703.ili", "NP_73_CH_de_ili2.ili", "RoadsExdm2ien.ili", "RoadsExgm2ien-20030226.ili",
            "StandardSymbology-20160120.ili", "CoordSys-20151123.ili", "Time-20170412.ili"};
        for (String name : models) {
            MetamodelReading m = Qarv.compile("corpus/" + name);
            for (MetamodelReading.Obj a : m.withTag("Attribute")) {
                MetamodelReading.Obj t = m.deref(a, "resolvedType");
                assertTrue(name + " " + a.text("name") + ": " + t.text("kind"), KINDS.contains(t.text("kind")));
                assertFalse(name + " " + a.text("name"), "OTHER".equals(t.text("kind")) && !a.text("type").startsWith("ATTRIBUTE"));
                assertNotNull(a.text("mandatoryResolved"));
            }
            for (MetamodelReading.Obj d : m.withTag("Domain")) {
                assertTrue(KINDS.contains(m.deref(d, "type").text("kind")));
            }
        }
    }

    // ---------------------------------------------------------------- helpers

    private static MetamodelReading compile(String model) throws Exception {
        File dir = Files.createTempDirectory("qarv-types").toFile();
        File file = Qarv.write(dir, "m.ili", model);
        try {
            Qarv r = Qarv.run("--without-warnings", "-oYOX", file.getPath());
            if (r.status != 0) {
                throw new AssertionError("compiling failed: " + r.err + "\n" + model);
            }
            return MetamodelReading.parse(r.out);
        } finally {
            file.delete();
            dir.delete();
        }
    }

    private static MetamodelReading.Obj attribute(MetamodelReading m, String viewable, String name) {
        for (MetamodelReading.Obj a : m.withTag("Attribute")) {
            if (a.text("name").equals(name) && m.qualifiedName(m.deref(a, "container")).equals(viewable)) {
                return a;
            }
        }
        throw new AssertionError("no attribute " + viewable + "." + name);
    }

    /** The kind and every element but text and domain, references shown by their target's name or kind. */
    private static String describe(MetamodelReading m, MetamodelReading.Obj t) {
        StringBuilder sb = new StringBuilder(t.text("kind"));
        for (Map.Entry<String, List<MetamodelReading.Value>> e : t.attrs.entrySet()) {
            if (e.getKey().equals("kind") || e.getKey().equals("text") || e.getKey().equals("domain")) {
                continue;
            }
            for (MetamodelReading.Value v : e.getValue()) {
                sb.append(' ').append(e.getKey()).append(v.ref != null ? "->" + target(m, m.byTid(v.ref)) : "=" + v.text);
            }
        }
        return sb.toString();
    }

    private static String describeConstraint(MetamodelReading m, MetamodelReading.Obj c) {
        StringBuilder sb = new StringBuilder();
        for (Map.Entry<String, List<MetamodelReading.Value>> e : c.attrs.entrySet()) {
            String k = e.getKey();
            if (k.equals("container") || k.equals("number") || k.equals("text")) {
                continue;
            }
            for (MetamodelReading.Value v : e.getValue()) {
                if (sb.length() > 0) {
                    sb.append(' ');
                }
                if (k.equals("kind")) {
                    sb.append(v.text);
                } else {
                    sb.append(k).append(v.ref != null ? "->" + target(m, m.byTid(v.ref)) : "=" + v.text);
                }
            }
        }
        return sb.toString();
    }

    private static String target(MetamodelReading m, MetamodelReading.Obj o) {
        if (o.tag.endsWith(".Type")) {
            return o.text("kind") + (o.first("domain") != null ? "(" + m.deref(o, "domain").text("name") + ")" : "");
        }
        return o.text("name");
    }
}
