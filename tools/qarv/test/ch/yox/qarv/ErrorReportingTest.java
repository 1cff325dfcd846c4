package ch.yox.qarv;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import java.io.File;
import java.nio.file.Files;
import java.util.Arrays;
import java.util.Collection;
import org.junit.Test;
import org.junit.runner.RunWith;
import org.junit.runners.Parameterized;

/**
 * A model with an error is reported once as {@code file:line:column: message} on standard
 * error, the exit status is 1, and the output is a transfer file without any basket.
 */
@RunWith(Parameterized.class)
public class ErrorReportingTest {
    private static final String HEAD = "INTERLIS 2.2;\nMODEL M (en) =\n";

    @Parameterized.Parameters(name = "{0}")
    public static Collection<Object[]> cases() {
        return Arrays.asList(new Object[][] {
            {"MissingSemicolonAfterAnAttribute",
                HEAD + "  TOPIC T =\n    CLASS C =\n      a: TEXT*3\n    END C;\n  END T;\nEND M.\n",
                "6:5: missing ';' before END C"},
            {"EndNameDoesNotMatch",
                HEAD + "  TOPIC T =\n    CLASS C =\n    END D;\n  END T;\nEND M.\n", "5:9: END D does not match C"},
            {"UnknownBaseClass",
                HEAD + "  TOPIC T =\n    CLASS C EXTENDS Nowhere =\n    END C;\n  END T;\nEND M.\n",
                "4:21: unknown class, structure or association Nowhere"},
            {"UnknownModelInAQualifiedName",
                HEAD + "  TOPIC T =\n    CLASS C EXTENDS Other.X =\n    END C;\n  END T;\nEND M.\n",
                "4:21: unknown model or topic Other"},
            {"ExtendedClassWithoutAnInheritedOne",
                HEAD + "  TOPIC T =\n    CLASS C (EXTENDED) =\n    END C;\n  END T;\nEND M.\n",
                "4:11: C is marked (EXTENDED) but no class C is inherited"},
            {"RedefinedInheritedClassWithoutExtended",
                HEAD + "  TOPIC T1 = CLASS C = END C; END T1;\n  TOPIC T2 EXTENDS T1 =\n    CLASS C =\n    END C;\n  END T2;\nEND M.\n",
                "5:11: C is already defined in base topic M.T1"},
            {"AttributeDefinedTwice",
                HEAD + "  STRUCTURE S =\n    a: TEXT*3;\n    a: TEXT*4;\n  END S;\nEND M.\n",
                "5:5: attribute a is defined twice in S"},
            {"InheritedAttributeRedefinedWithoutExtended",
                HEAD + "  STRUCTURE S = a: TEXT*3; END S;\n  STRUCTURE S2 EXTENDS S =\n    a: TEXT*4;\n  END S2;\nEND M.\n",
                "5:5: attribute a is already defined in M.S"},
            {"ExtendedAttributeWithoutAnInheritedOne",
                HEAD + "  STRUCTURE S =\n    a (EXTENDED): TEXT*3;\n  END S;\nEND M.\n",
                "4:5: attribute a is marked (EXTENDED) but S inherits no attribute"},
            {"ClassDefinedTwice",
                HEAD + "  TOPIC T =\n    CLASS C = END C;\n    CLASS C = END C;\n  END T;\nEND M.\n",
                "5:11: C is already defined at line 4"},
            {"ClassExtendsItself",
                HEAD + "  STRUCTURE A EXTENDS B = END A;\n  STRUCTURE B EXTENDS A = END B;\nEND M.\n",
                "3:23: M.A extends itself"},
            {"StructureCannotExtendAClass",
                HEAD + "  TOPIC T = CLASS C = END C;\n    STRUCTURE S EXTENDS C = END S;\n  END T;\nEND M.\n",
                "4:25: structure S cannot extend class M.T.C"},
            {"RoleTargetMustBeAClass",
                HEAD + "  TOPIC T = STRUCTURE S = END S; CLASS C = END C;\n    ASSOCIATION A = r -- {0..1} S; q -- C; END A;\n  END T;\nEND M.\n",
                "4:33: role r must refer to a class"},
            {"UnknownRoleTarget",
                HEAD + "  TOPIC T = CLASS C = END C;\n    ASSOCIATION A = r -- {0..1} D; q -- C; END A;\n  END T;\nEND M.\n",
                "4:33: unknown class, structure or association D"},
            {"CardinalityMaximumBelowMinimum",
                HEAD + "  TOPIC T = CLASS C = END C;\n    ASSOCIATION A = r -- {3..1} C; q -- C; END A;\n  END T;\nEND M.\n",
                "4:30: cardinality maximum 1 is below its minimum 3"},
            {"AttributeAndEmbeddedLinkWithTheSameName",
                HEAD + "  TOPIC T = CLASS P = END P; CLASS C = Parent: TEXT*3; END C;\n"
                + "    ASSOCIATION A = Parent -- {0..1} P; Child -- {0..*} C; END A;\n  END T;\nEND M.\n",
                "4:21: the objects of M.T.C would carry two elements named Parent"},
            {"UnknownStructureInABag",
                HEAD + "  STRUCTURE S =\n    list: BAG {0..*} OF Missing;\n  END S;\nEND M.\n",
                "4:25: unknown class, structure or association Missing"},
            {"ImportedModelNotFound",
                HEAD + "  IMPORTS NoSuchModel;\nEND M.\n", "3:11: imported model NoSuchModel not found"},
            {"ModelsImportingEachOther",
                "INTERLIS 2.2;\nMODEL A (en) =\n  IMPORTS B;\nEND A.\nMODEL B (en) =\n  IMPORTS A;\nEND B.\n",
                "6:11: models B and A import each other"},
            {"UnsupportedLanguageVersion",
                "INTERLIS 2.4;\nMODEL M (en) AT \"x\" VERSION \"1\" =\nEND M.\n",
                "1:10: INTERLIS 2.4 is not supported"},
            {"UnexpectedWordInAClass",
                HEAD + "  TOPIC T =\n    CLASS C =\n      just words here;\n    END C;\n  END T;\nEND M.\n",
                "5:7: unexpected 'just' in C"},
            {"UnknownClassProperty",
                HEAD + "  TOPIC T =\n    CLASS C (ABSTRAKT) =\n    END C;\n  END T;\nEND M.\n",
                "4:14: unknown property ABSTRAKT"},
            {"MissingModelEnd",
                HEAD + "  TOPIC T =\n  END T;\n", "2:7: missing END M."},
            {"UnbalancedBracketInAType",
                HEAD + "  STRUCTURE S =\n    a: (x, y];\n  END S;\nEND M.\n", "4:13: unbalanced ']'"},
            {"UnknownType",
                HEAD + "  STRUCTURE S =\n    a: TEXTT;\n  END S;\nEND M.\n", "4:8: unknown type or domain TEXTT"},
            {"UnknownQualifiedDomain",
                HEAD + "  STRUCTURE S =\n    a: M.Nowhere;\n  END S;\nEND M.\n", "4:8: unknown type or domain M.Nowhere"},
            {"MissingSemicolonBetweenAttributes",
                HEAD + "  STRUCTURE S =\n    a: TEXT*3\n    b: TEXT*4;\n  END S;\nEND M.\n",
                "5:5: missing ';' after the type of attribute a (found 'b')"},
            {"MissingSemicolonBetweenDomains",
                HEAD + "  DOMAIN D = TEXT*3\n    E = TEXT*4;\nEND M.\n", "4:5: missing ';' after the type of domain D (found 'E')"},
            {"UnknownUnit",
                HEAD + "  STRUCTURE S =\n    a: 0 .. 9 [mm];\n  END S;\nEND M.\n", "4:16: unknown unit mm"},
            {"UnknownBaseUnit",
                HEAD + "  UNIT Inch [in] EXTENDS Nowhere;\nEND M.\n", "3:26: unknown unit Nowhere"},
            {"UnknownDomainInAllOf",
                HEAD + "  STRUCTURE S =\n    a: ALL OF Kind;\n  END S;\nEND M.\n", "4:15: unknown domain Kind"},
            {"AllOfANonEnumeration",
                HEAD + "  DOMAIN Kind = TEXT*3;\n  STRUCTURE S =\n    a: ALL OF Kind;\n  END S;\nEND M.\n",
                "5:15: ALL OF needs an enumeration, but Kind is of kind TEXT"},
            {"UnknownBaseDomain",
                HEAD + "  DOMAIN D EXTENDS Nowhere = (a);\nEND M.\n", "3:20: unknown domain Nowhere"},
            {"DomainsDefinedByEachOther",
                HEAD + "  DOMAIN D = E;\n    E = D;\nEND M.\n", "3:10: domain D is defined by itself"},
            {"VertexThatIsNoCoordinate",
                HEAD + "  DOMAIN P = TEXT*3;\n  STRUCTURE S =\n    a: POLYLINE WITH (STRAIGHTS) VERTEX P;\n  END S;\nEND M.\n",
                "5:41: VERTEX needs a COORD domain, but P is of kind TEXT"},
            {"ReferenceToAStructure",
                HEAD + "  STRUCTURE S =\n    a: REFERENCE TO S;\n  END S;\nEND M.\n", "4:21: REFERENCE TO needs a class"},
            {"EnumerationElementTwice",
                HEAD + "  DOMAIN D = (a, b, a);\nEND M.\n", "3:21: enumeration element a is given twice"},
            {"FormatPartThatIsNoAttribute",
                HEAD + "  STRUCTURE YM = Y: 2000 .. 2100; END YM;\n  DOMAIN D = FORMAT BASED ON YM (Y \"-\" Mo);\nEND M.\n",
                "4:40: structure M.YM has no attribute Mo"},
            {"UnknownTextLength",
                HEAD + "  STRUCTURE S =\n    a: TEXT*x;\n  END S;\nEND M.\n", "4:13: expected a whole number but found 'x'"},
            {"EnumerationNestedTooDeeply",
                HEAD + "  DOMAIN E = " + "(a ".repeat(300) + ")".repeat(300) + ";\nEND M.\n",
                "3:614: enumeration nested deeper than 200 levels"},
            {"DomainChainTooLong",
                HEAD + "  DOMAIN\n" + chain(300) + "    D300 = TEXT*3;\nEND M.\n",
                "204:5: domain D200 is defined through more than 200 other domains"},
            {"MissingSemicolonAfterAUniqueConstraint",
                HEAD + "  STRUCTURE S =\n    a: TEXT*3;\n    UNIQUE a\n    b: TEXT*3;\n  END S;\nEND M.\n",
                "6:5: missing ';' after constraint 1 of M.S (found 'b')"},
            {"MissingSemicolonAfterAMandatoryConstraint",
                HEAD + "  STRUCTURE S =\n    a: TEXT*3;\n    MANDATORY CONSTRAINT a == \"x\"\n    UNIQUE a;\n  END S;\nEND M.\n",
                "6:5: missing ';' after constraint 1 of M.S (found 'UNIQUE')"},
            {"OidDeclarationWithoutAnOidType",
                HEAD + "  TOPIC T =\n    OID AS INTERLIS.NAME;\n  END T;\nEND M.\n",
                "4:12: OID AS of topic T needs an OID type, but INTERLIS.NAME is of kind NAME"},
            {"UnknownClassOfAnExistenceConstraint",
                HEAD + "  TOPIC T =\n    CLASS C =\n      a: TEXT*3;\n      EXISTENCE CONSTRAINT a REQUIRED IN Nowhere : b;\n"
                + "    END C;\n  END T;\nEND M.\n", "6:42: unknown class, structure or association Nowhere"},
        });
    }

    /** Domains D0 = D1; D1 = D2; ... each on a line of its own. */
    private static String chain(int n) {
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < n; i++) {
            sb.append("    D").append(i).append(" = D").append(i + 1).append(";\n");
        }
        return sb.toString();
    }

    private final String model;
    private final String expected;

    public ErrorReportingTest(String name, String model, String expected) {
        this.model = model;
        this.expected = expected;
    }

    @Test
    public void errorIsReportedWithItsPlaceAndNoBasketIsWritten() throws Exception {
        File dir = Files.createTempDirectory("qarv-error").toFile();
        File file = Qarv.write(dir, "bad.ili", model);
        Qarv r = Qarv.run("--without-warnings", "-oYOX", file.getPath());
        assertEquals(r.err, 1, r.status);
        String[] lines = r.err.split("\n");
        assertEquals("one message expected: " + r.err, 1, lines.length);
        assertTrue(r.err, lines[0].startsWith(file.getPath() + ":" + expected));
        MetamodelReading out = MetamodelReading.parse(r.out);
        assertEquals(0, out.basketTags.size());
        file.delete();
        dir.delete();
    }
}
