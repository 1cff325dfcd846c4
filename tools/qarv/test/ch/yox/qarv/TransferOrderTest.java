package ch.yox.qarv;

import static org.junit.Assert.assertEquals;

import java.io.File;
import java.nio.file.Files;
import java.util.Arrays;
import java.util.Collection;
import java.util.List;
import java.util.Map;
import org.junit.Test;
import org.junit.runner.RunWith;
import org.junit.runners.Parameterized;

/**
 * The element order of objects, case by case: each row is a small model, a tag and the element
 * names that objects of that tag carry, in transfer order. A row's model is the body of
 * {@code MODEL M} (or a whole file when it starts with INTERLIS); null means that the tag has no
 * entry at all.
 */
@RunWith(Parameterized.class)
public class TransferOrderTest {
    @Parameterized.Parameters(name = "{0}")
    public static Collection<Object[]> cases() {
        return Arrays.asList(new Object[][] {
            {"SubclassElementsFollowBaseElementsLevelByLevel",
                "TOPIC T = CLASS A = a1: TEXT*5; a2: 1 .. 9; END A; CLASS B EXTENDS A = b1: BOOLEAN; END B;"
                + " CLASS C EXTENDS B = c1: TEXT*3; END C; END T;",
                "M.T.C", "a1, a2, b1, c1"},
            {"EmbeddedLinkSitsAtItsHoldersLevelBeforeSubclassAttributes",
                "TOPIC T = CLASS Site (ABSTRACT) = Code: MANDATORY TEXT*12; Remarks: LIST {0..*} OF M.Note; END Site;"
                + " CLASS Stand EXTENDS Site = Kind: (conifer, broadleaf); Protected: BOOLEAN; END Stand;"
                + " CLASS Forester = Name: TEXT*60; END Forester;"
                + " ASSOCIATION Care = Caretaker -- {0..1} Forester; Cared -- {0..*} Site; END Care; END T;"
                + " STRUCTURE Note = Text: TEXT*20; END Note;",
                "M.T.Stand", "Code, Remarks, Caretaker, Kind, Protected"},
            {"EmbeddedLinksOfOneLevelAreSortedByName",
                "TOPIC T = CLASS Site = Code: TEXT*12; END Site; CLASS Owner = Name: TEXT*9; END Owner;"
                + " CLASS Forester = Name: TEXT*9; END Forester;"
                + " ASSOCIATION Ownership = Proprietor -<> {1} Owner; Owned -- {0..*} Site; END Ownership;"
                + " ASSOCIATION Care = Caretaker -- {0..1} Forester; Cared -- {0..*} Site; END Care; END T;",
                "M.T.Site", "Code, Caretaker, Proprietor"},
            {"ManySideHoldsTheLinkWhicheverRoleComesFirst",
                "TOPIC T = CLASS Site = Code: TEXT*12; END Site; CLASS Forester = Name: TEXT*9; END Forester;"
                + " ASSOCIATION Care = Cared -- {0..*} Site; Caretaker -- {1} Forester; END Care; END T;",
                "M.T.Site", "Code, Caretaker"},
            {"CompositionRoleWithoutCardinalityCountsAsSingle",
                "TOPIC T = CLASS Whole = Name: TEXT*9; END Whole; CLASS Part = No: 1 .. 9; END Part;"
                + " ASSOCIATION Parts = Owner -<#> Whole; Piece -- Part; END Parts; END T;",
                "M.T.Part", "No, Owner"},
            {"ExtendedAttributeKeepsThePlaceOfItsFirstDefinition",
                "TOPIC T = CLASS A = Kind: (a, b); Size: 1 .. 10; END A;"
                + " CLASS B EXTENDS A = Extra: TEXT*3; Kind (EXTENDED): (a (a1, a2), b); Size (EXTENDED): MANDATORY 1 .. 5; END B; END T;",
                "M.T.B", "Kind, Size, Extra"},
            {"AttributeExtendedTwiceKeepsThePlaceOfItsFirstDefinition",
                "TOPIC T = CLASS A = k: (a, b); s: 1 .. 9; END A; CLASS B EXTENDS A = k (EXTENDED): (a (a1), b); b: 1 .. 9; END B;"
                + " CLASS C EXTENDS B = k (EXTENDED): (a (a1 (x)), b); c: 1 .. 9; END C; END T;",
                "M.T.C", "k, s, b, c"},
            {"ClassExtendedTwoTopicsDownInheritsTheFirstTopicsElements",
                "TOPIC T1 = CLASS C = a: 1 .. 9; END C; END T1; TOPIC T2 EXTENDS T1 = CLASS D = d: 1 .. 9; END D; END T2;"
                + " TOPIC T3 EXTENDS T2 = CLASS C (EXTENDED) = c: 1 .. 9; END C; END T3;",
                "M.T3.C", "a, c"},
            {"TransientAttributesAndParametersAreNoElementsButDerivedOnesAre",
                "TOPIC T = CLASS A = Width: 1 .. 9; Area: 1 .. 99 := Width; Cache (TRANSIENT): 1 .. 9;"
                + " PARAMETER Scale: 1 .. 9; END A; END T;",
                "M.T.A", "Width, Area"},
            {"AssociationWithOwnIdentityCarriesRolesThenAttributes",
                "TOPIC T = CLASS A = x: TEXT*3; END A; CLASS B = y: TEXT*3; END B;"
                + " ASSOCIATION Visit (OID) = Inspected -- {0..1} A; By -- {0..*} B; Comment: TEXT*80; END Visit; END T;",
                "M.T.Visit", "Inspected, By, Comment"},
            {"AssociationWithOwnIdentityIsNotEmbedded",
                "TOPIC T = CLASS A = x: TEXT*3; END A; CLASS B = y: TEXT*3; END B;"
                + " ASSOCIATION Visit (OID) = Inspected -- {0..1} A; By -- {0..*} B; END Visit; END T;",
                "M.T.B", "y"},
            {"ManyToManyAssociationIsNotEmbedded",
                "TOPIC T = CLASS A = x: TEXT*3; END A; CLASS B = y: TEXT*3; END B;"
                + " ASSOCIATION AB = ra -- {0..*} A; rb -- {1..*} B; Share: 0 .. 100; END AB; END T;",
                "M.T.B", "y"},
            {"AssociationWithThreeRolesIsNotEmbedded",
                "TOPIC T = CLASS A = x: TEXT*3; END A; CLASS B = y: TEXT*3; END B; CLASS C = z: TEXT*3; END C;"
                + " ASSOCIATION ABC = ra -- {0..1} A; rb -- {0..*} B; rc -- {0..1} C; END ABC; END T;",
                "M.T.B", "y"},
            {"AssociationCardinalityAboveOneIsNotEmbedded",
                "TOPIC T = CLASS A = x: TEXT*3; END A; CLASS B = y: TEXT*3; END B;"
                + " ASSOCIATION AB = ra -- {0..1} A; rb -- {0..*} B; CARDINALITY = {0..*}; END AB; END T;",
                "M.T.B", "y"},
            {"OneToOneLinkIsHeldBySecondRolesClassUnderFirstRolesName",
                "TOPIC T = CLASS A = x: TEXT*3; END A; CLASS B = y: TEXT*3; END B;"
                + " ASSOCIATION AB = ra -- {0..1} A; rb -- {1} B; END AB; END T;",
                "M.T.B", "y, ra"},
            {"OneToOneLinkGoesToTheFirstClassWhenOnlyTheSecondIsFromAnotherTopic",
                "TOPIC T1 = CLASS X = x: TEXT*3; END X; END T1;"
                + " TOPIC T2 = DEPENDS ON M.T1; CLASS Y = y: TEXT*3; END Y;"
                + " ASSOCIATION XY = ry -- {0..1} Y; rx (EXTERNAL) -- {0..1} M.T1.X; END XY; END T2;",
                "M.T2.Y", "y, rx"},
            {"LinkToAClassOfAnotherTopicIsNotEmbedded",
                "TOPIC T1 = CLASS X = x: TEXT*3; END X; END T1;"
                + " TOPIC T2 = DEPENDS ON T1; CLASS Y = y: TEXT*3; END Y;"
                + " ASSOCIATION XY = ry -- {0..1} Y; rx (EXTERNAL) -- {0..*} T1.X; END XY; END T2;",
                "M.T1.X", "x"},
            {"LinkNotEmbeddedHasItsOwnObjectsWithBothRoles",
                "TOPIC T1 = CLASS X = x: TEXT*3; END X; END T1;"
                + " TOPIC T2 = DEPENDS ON T1; CLASS Y = y: TEXT*3; END Y;"
                + " ASSOCIATION XY = ry -- {0..1} Y; rx (EXTERNAL) -- {0..*} T1.X; END XY; END T2;",
                "M.T2.XY", "ry, rx"},
            {"LinkFromAnExtendingTopicToAnInheritedClassIsNotEmbedded",
                "TOPIC T1 = CLASS X = x: TEXT*3; END X; END T1;"
                + " TOPIC T2 EXTENDS T1 = CLASS Y = y: TEXT*3; END Y;"
                + " ASSOCIATION XY = ry -<#> {0..1} Y; rx -- {0..*} M.T1.X; END XY; END T2;",
                "M.T1.X", "x"},
            {"EachAlternativeOfAnOrTargetHoldsTheLink",
                "TOPIC T = CLASS A = x: TEXT*3; END A; CLASS B = y: TEXT*3; END B; CLASS P = n: TEXT*3; END P;"
                + " ASSOCIATION PAB = Parent -- {0..1} P; Child -- {0..*} A OR B; END PAB; END T;",
                "M.T.B", "y, Parent"},
            {"AssociationExtensionAddsAttributesAfterTheBaseAndRepeatsNoExtendedRole",
                "TOPIC T = CLASS A = x: TEXT*3; END A; CLASS A2 EXTENDS A = END A2; CLASS B = y: TEXT*3; END B;"
                + " ASSOCIATION AB (OID) = ra -- {0..*} A; rb -- {0..*} B; w: 1 .. 9; END AB;"
                + " ASSOCIATION AB2 EXTENDS AB = ra (EXTENDED) -- {0..*} A2; v: 1 .. 9; END AB2; END T;",
                "M.T.AB2", "ra, rb, w, v"},
            {"UnnamedAssociationIsNamedByItsRoles",
                "TOPIC T = CLASS A = x: TEXT*3; END A; CLASS B = y: TEXT*3; END B;"
                + " ASSOCIATION = left -- {0..*} A; right -- {0..*} B; END; END T;",
                "M.T.leftright", "left, right"},
            {"ExtendedClassInAnExtendingTopicHasItsOwnTagWithTheInheritedLink",
                "TOPIC T1 = CLASS Street = Name: TEXT*32; END Street; CLASS Axis = Geometry: 1 .. 9; END Axis;"
                + " ASSOCIATION StreetAxis = Street -- {1} Street; Axis -- Axis; END StreetAxis; END T1;"
                + " TOPIC T2 EXTENDS T1 = CLASS Axis (EXTENDED) = Precision: (precise, unprecise); END Axis; END T2;",
                "M.T2.Axis", "Geometry, Street, Precision"},
            {"AClassInheritedUnchangedIntoAnExtendingTopicKeepsOnlyItsBaseTag",
                "TOPIC T1 = CLASS Street = Name: TEXT*32; END Street; END T1;"
                + " TOPIC T2 EXTENDS T1 = CLASS Sign = Label: TEXT*9; END Sign; END T2;",
                "M.T2.Street", null},
            {"LinkDefinedInAnExtendingTopicIsHeldByTheExtendedClass",
                "TOPIC T1 = CLASS Street = Name: TEXT*32; END Street; END T1;"
                + " TOPIC T2 EXTENDS T1 = CLASS Street (EXTENDED) = Width: 1 .. 9; END Street;"
                + " CLASS Sign = Label: TEXT*9; END Sign;"
                + " ASSOCIATION Marking = Marked -- {0..1} Street; Marker -- {0..1} Sign; END Marking; END T2;",
                "M.T2.Sign", "Label, Marked"},
            {"StructureAtModelLevelIsTaggedWithTheModelName",
                "STRUCTURE Address = Street: TEXT*40; Zip: 1000 .. 9999; END Address;",
                "M.Address", "Street, Zip"},
            {"StructureWithoutElementsHasNoEntries",
                "STRUCTURE Empty = END Empty; STRUCTURE Full EXTENDS Empty = a: TEXT*3; END Full;",
                "M.Empty", null},
            {"ClassMayExtendAStructure",
                "STRUCTURE S = s1: TEXT*3; END S; TOPIC T = CLASS C EXTENDS M.S = c1: TEXT*3; END C; END T;",
                "M.T.C", "s1, c1"},
            {"ClassExtendingTheBuiltInMetaObjectStartsWithItsName",
                "TOPIC T = CLASS Ellipsoid EXTENDS INTERLIS.REFSYSTEM = SemiMajorAxis: 6360000.0 .. 6390000.0 [INTERLIS.m]; END Ellipsoid; END T;",
                "M.T.Ellipsoid", "Name, SemiMajorAxis"},
            {"ExtendedAxisOfTheBuiltInCoordinateSystemStaysInPlace",
                "TOPIC T = STRUCTURE LAxis EXTENDS INTERLIS.AXIS = Short: TEXT*9; PARAMETER Unit (EXTENDED): NUMERIC [INTERLIS.LENGTH]; END LAxis;"
                + " CLASS Cart EXTENDS INTERLIS.COORDSYSTEM = Definition: TEXT*70; Axis (EXTENDED): LIST {2} OF LAxis; END Cart; END T;",
                "M.T.Cart", "Name, Axis, Definition"},
            {"BuiltInModelHasItsOwnEntries",
                "TOPIC T = CLASS C = a: TEXT*3; END C; END T;",
                "INTERLIS.METAOBJECT_TRANSLATION", "Name, NameInBaseLanguage"},
            {"BuiltInTopicClassesAreTaggedWithTheirTopic",
                "TOPIC T = CLASS C = a: TEXT*3; END C; END T;",
                "INTERLIS.TIMESYSTEMS.CALENDAR", "Name"},
            {"UnqualifiedImportLetsAClassExtendAnImportedClassByItsBareName",
                "INTERLIS 2.2;\nMODEL Base (en) = CLASS Thing = Label: TEXT*9; END Thing; END Base.\n"
                + "MODEL M (en) = IMPORTS UNQUALIFIED Base; TOPIC T = CLASS Tool EXTENDS Thing = Weight: 1 .. 9; END Tool; END T; END M.\n",
                "M.T.Tool", "Label, Weight"},
            {"ImportedModelMayBeDefinedAfterTheModelThatImportsIt",
                "INTERLIS 2.2;\nMODEL M (en) = IMPORTS Later; TOPIC T = CLASS Tool EXTENDS Later.Thing = Weight: 1 .. 9; END Tool; END T; END M.\n"
                + "MODEL Later (en) = CLASS Thing = Label: TEXT*9; END Thing; END Later.\n",
                "M.T.Tool", "Label, Weight"},
            {"SkippedDefinitionsDoNotDisturbTheElements",
                "CONTRACT ISSUED BY Somebody // a contract; with a semicolon //;\n"
                + " UNIT Area (ABSTRACT) = (INTERLIS.LENGTH*INTERLIS.LENGTH); Hectare [ha] = 10000 [INTERLIS.m];\n"
                + "   HMS = {INTERLIS.h : INTERLIS.min[0 .. 59] : INTERLIS.s[0 .. 59]} CONTINUOUS;\n"
                + " DOMAIN Species = (conifer (spruce, fir (white, red)), broadleaf) ORDERED;\n"
                + "   Deep EXTENDS Species = (conifer.spruce (red, blue), broadleaf (oak: FINAL));\n"
                + "   Time = 0:00:00 .. 23:59:59 [HMS]; Pt = COORD 0.000 .. 9.999 [INTERLIS.m], -1.0 .. +1.0, ROTATION 2 -> 1;\n"
                + "   Range = 0.1e7 .. 0.2E+8;\n"
                + " FUNCTION area (s: SURFACE; f: NUMERIC): NUMERIC // area; in ha //;\n"
                + " LINE FORM Spline: Segment;\n"
                + " !!@ ili2db.dispName = \"Forest\"\n"
                + " TOPIC T =\n"
                + "   DOMAIN Local = TEXT*3;\n"
                + "   CLASS C =\n"
                + "     ATTRIBUTE\n"
                + "     a: MANDATORY Species; MANDATORY CONSTRAINT DEFINED (a) AND (b > 3);\n"
                + "     UNIQUE (LOCAL) a: b; UNIQUE WHERE DEFINED (b): a, b; EXISTENCE CONSTRAINT b REQUIRED IN T.D: d OR T.D: e;\n"
                + "     b: 1 .. 10; CONSTRAINT <= 10% b == 5; SET CONSTRAINT WHERE b > 2: INTERLIS.objectCount(ALL) < 5;\n"
                + "     c: SURFACE WITH (STRAIGHTS, ARCS) VERTEX Pt WITHOUT OVERLAPS > 0.001; /* block ; comment */\n"
                + "   END C;\n"
                + "   CLASS D = d: TEXT*3; e: TEXT*3; END D;\n"
                + "   CONSTRAINTS OF C = MANDATORY CONSTRAINT b > 1; UNIQUE b; END;\n"
                + "   VIEW V PROJECTION OF C; = ATTRIBUTE ALL OF C; END V;\n"
                + "   GRAPHIC G BASED ON C = Sym OF X.Y.Z: WHERE a == #conifer (Sign := {s}; Priority := 1); END G;\n"
                + " END T;",
                "M.T.C", "a, b, c"},
            {"LanguageVersion23ConstructsAreAccepted",
                "INTERLIS 2.3;\nMODEL M (en) AT \"http://example.org\" VERSION \"2024-01-01\" =\n"
                + " DOMAIN D = FORMAT INTERLIS.XMLDate \"2000-1-1\" .. \"2099-12-31\";\n"
                + " TOPIC T = BASKET OID AS INTERLIS.UUIDOID; OID AS INTERLIS.UUIDOID;\n"
                + "   CLASS A = OID AS INTERLIS.I32OID; x: D; y (TRANSIENT): TEXT*3; z: BLACKBOX XML; END A;\n"
                + "   STRUCTURE S = NO OID; v: TEXT*3; END S;\n"
                + " END T;\nEND M.\n",
                "M.T.A", "x, z"},
        });
    }

    private final String model;
    private final String tag;
    private final String expected;

    public TransferOrderTest(String name, String model, String tag, String expected) {
        this.model = model;
        this.tag = tag;
        this.expected = expected;
    }

    @Test
    public void objectsOfTheTagCarryTheseElementsInThisOrder() throws Exception {
        File dir = Files.createTempDirectory("qarv-order").toFile();
        String text = model.startsWith("INTERLIS") ? model : "INTERLIS 2.2;\nMODEL M (en) =\n" + model + "\nEND M.\n";
        File file = Qarv.write(dir, "M.ili", text);
        Qarv r = Qarv.run("--without-warnings", "-oYOX", file.getPath());
        assertEquals(r.err, 0, r.status);
        Map<String, List<String>> table = MetamodelReading.parse(r.out).orderTable();
        List<String> actual = table.get(tag);
        assertEquals(expected == null ? null : Arrays.asList(expected.split(", ")), actual);
        file.delete();
        dir.delete();
    }
}
