package ch.yox;

import static ch.yox.swig.yox_javaJNI.*;
import static java.nio.charset.StandardCharsets.UTF_8;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import ch.yox.swig.yox_javaJNI;

import org.junit.Rule;
import org.junit.Test;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/** The native methods of ch.yox.swig.yox_javaJNI, called directly. */
public class RawInterfaceTest {
    @Rule
    public final TestSupport.LibraryRule lib = new TestSupport.LibraryRule();

    private static Set<String> nativeMethods(Class<?> c) {
        Set<String> names = new TreeSet<>();
        for (Method m : c.getDeclaredMethods())
            if (Modifier.isNative(m.getModifiers())) names.add(m.getName());
        return names;
    }

    /**
     * Every function of yox.h has a native method of the same name in exactly one of the two
     * libraries: yox_javaJNI (the fixed set, libyox_java) or Native (the functions added
     * after it, libyox_java_ext); and neither class has a method the header lacks.
     */
    @Test
    public void everyInterfaceFunctionHasANativeMethodOfTheSameNameInOneLibrary() throws Exception {
        String header = new String(Files.readAllBytes(Paths.get(System.getProperty("yox.header"))), UTF_8);
        Matcher m = Pattern.compile("YOX_API[^;(]*?\\b(yox_\\w+)\\s*\\(").matcher(header);
        Set<String> functions = new TreeSet<>();
        while (m.find()) functions.add(m.group(1));
        assertTrue(functions.toString(), functions.containsAll(Set.of("yox_open", "yox_getreadresult",
                "yox_clearerrors")));
        // A progress callback is a C function with a user pointer; Java has neither.
        functions.remove("yox_setprogress");

        Set<String> fixed = nativeMethods(yox_javaJNI.class);
        Set<String> later = nativeMethods(Native.class);
        // The natives of the idiomatic layer, which no C function stands behind.
        later.removeAll(Set.of("yox_gettagstring", "yox_getobjecttagstring", "yox_getattrnames",
                "yox_getattrs", "yox_getobjecttagkey", "yox_getobjecttree", "yox_getattrobjects", "yox_clearnamecache",
                "yox_namecachesize"));
        Set<String> both = new TreeSet<>(fixed);
        both.retainAll(later);
        assertEquals("in both libraries", Set.of(), both);
        Set<String> all = new TreeSet<>(fixed);
        all.addAll(later);
        assertEquals(functions, all);
        assertEquals(75, fixed.size());
        assertEquals(Set.of("yox_reseterrcb", "yox_setuperrcb"), nativeMethods(Yox.class));
    }

    /**
     * Every native method that takes a handle first, called with handle 0 (texts "a",
     * numbers 0), gives the absent result and reports nothing; the process survives.
     */
    @Test
    public void zeroHandlesGiveAbsentResults() throws Exception {
        // Not handles of records: a listener (replacing it would lose the error bridge).
        Set<String> skip = Set.of("yox_seterrlistener");
        List<String> called = new ArrayList<>();
        for (Method m : yox_javaJNI.class.getDeclaredMethods()) {
            Class<?>[] p = m.getParameterTypes();
            if (!Modifier.isNative(m.getModifiers()) || p.length == 0 || p[0] != long.class
                    || skip.contains(m.getName()))
                continue;
            Object[] args = new Object[p.length];
            for (int i = 0; i < p.length; ++i)
                args[i] = p[i] == long.class ? (Object) 0L : p[i] == int.class ? (Object) 0 : "a";
            Object r = m.invoke(null, args);
            if (m.getName().equals("yox_save")) {
                assertEquals("yox_save(0)", Yox.ERR_WRITE, r);
            } else if (m.getReturnType() == int.class) {
                assertEquals(m.getName(), 0, r);
            } else if (m.getReturnType() == long.class) {
                assertEquals(m.getName(), 0L, r);
            } else if (m.getReturnType() == String.class) {
                assertNull(m.getName(), r);
            }
            called.add(m.getName());
        }
        assertTrue(called.toString(), called.containsAll(Arrays.asList(
                "yox_close", "yox_getattrobj", "yox_setobjectreforderpos", "yox_issueanyerr")));
        assertEquals(List.of(), lib.messages());
    }

    @Test
    public void readsTheCorpusFile() {
        long f = yox_open(TestSupport.data("grundstuecksbeschrieb.xtf").toString(), 0, null);
        assertNotEquals(0L, f);
        try {
            assertEquals("2.2", yox_getheadversion(f));
            assertEquals("db-export-2.1.3", yox_getheadsender(f));
            assertNull(yox_getheadcomment(f));
            assertEquals(0L, yox_getmodel(f));

            // baskets: BID, topic, start line, object count
            List<String> baskets = new ArrayList<>();
            long it = yox_iteratorbasket(f);
            for (long b; (b = yox_nextbasket(it)) != 0; yox_releasebasket(b)) {
                int n = 0;
                long oi = yox_iteratorobject(b);
                for (long o; (o = yox_nextobject(oi)) != 0; yox_releaseobject(o)) ++n;
                assertEquals(0, yox_releaseiterator(oi));
                assertEquals(Yox.CONSISTENCY_COMPLETE, yox_getbasketconsistency(b));
                assertTrue(yox_getbasketcol(b) > 0);
                baskets.add(yox_getbasketoid(b) + " " + yox_getbaskettag(b) + " " + yox_getbasketline(b) + " " + n);
            }
            yox_releaseiterator(it);
            assertEquals(List.of(
                    "GB2AV.Eigentumsverhaeltnis GB2AV.Eigentumsverhaeltnis 4 0",
                    "GB2AV.Grundstuecksbeschrieb GB2AV.Grundstuecksbeschrieb 6 102",
                    "GB2AV.Vollzugsgegenstaende GB2AV.Vollzugsgegenstaende 110 0",
                    "GB2AV.Mutationstabelle GB2AV.Mutationstabelle 112 68"), baskets);

            long b = yox_getbasket(f, "GB2AV.Grundstuecksbeschrieb");
            assertEquals("GB2AV.Grundstuecksbeschrieb", yox_getbaskettag(b));

            // a building with a structure value
            long o = yox_getobject(b, "139924");
            assertEquals("GB2AV.Grundstuecksbeschrieb.Gebaeude", yox_getobjecttag(o));
            assertEquals(7, yox_getobjectline(o));
            assertTrue(yox_getobjectcol(o) > 0);
            assertEquals(Yox.OP_INSERT, yox_getobjectoperation(o));
            assertEquals(Yox.CONSISTENCY_COMPLETE, yox_getobjectconsistency(o));
            List<String> names = new ArrayList<>();
            for (int i = 0; i < yox_getattrcount(o); ++i) names.add(yox_getattrname(o, i));
            List<String> order = List.of("GWR_EGID", "istProjektiert", "istUnterirdisch",
                    "Gebaeudeart", "Flaechenmass", "Adresse");
            assertEquals(order, names);
            assertNull(yox_getattrname(o, names.size()));
            assertEquals("367272", yox_getattrvalue(o, "GWR_EGID"));
            assertEquals("404.0", yox_getattrprim(o, "Flaechenmass", 0));
            assertNull(yox_getattrprim(o, "Flaechenmass", 1));
            assertNull(yox_getattrvalue(o, "Adresse"));
            assertEquals(0L, yox_getattrobj(o, "GWR_EGID", 0));

            // the document order of its values
            assertEquals(order.size(), yox_getxmlelecount(o));
            for (int i = 0; i < order.size(); ++i) {
                assertEquals(order.get(i), yox_getxmleleattrname(o, i));
                assertEquals(0, yox_getxmlelevalueidx(o, i));
            }
            assertEquals("367272", yox_getxmleleprim(o, 0));
            assertNull(yox_getxmleleprim(o, 5));
            assertEquals(0L, yox_getxmleleobj(o, 0));
            long viaXml = yox_getxmleleobj(o, 5);
            long adr = yox_getattrobj(o, "Adresse", 0);
            assertEquals(adr, viaXml);
            assertEquals("GB2AV.GebaeudeeingangAdresse", yox_getobjecttag(adr));
            assertEquals("Mattenhof", yox_getattrvalue(adr, "BenanntesGebiet"));
            assertNull(yox_getobjectrefoid(adr));
            yox_releaseobject(viaXml);
            yox_releaseobject(adr);
            yox_releaseobject(o);

            // a reference and a text with umlauts (raw UTF-8 in the file)
            o = yox_getobject(b, "4");
            assertEquals("GB2AV.Grundstuecksbeschrieb.GrundstueckGebaeude", yox_getobjecttag(o));
            long ref = yox_getattrobj(o, "Gebaeude", 0);
            assertEquals("139937", yox_getobjectrefoid(ref));
            assertNull(yox_getobjectrefbid(ref));
            assertEquals(0L, yox_getobjectreforderpos(ref));
            yox_releaseobject(ref);
            yox_releaseobject(o);
            assertTrue(anyAddressIn(b, "Hölzli"));
            assertFalse(anyAddressIn(b, "Holzli"));
            yox_releasebasket(b);
        } finally {
            yox_close(f);
        }
        assertEquals(List.of(), lib.messages());
    }

    private static boolean anyAddressIn(long basket, String place) {
        long it = yox_iteratorobject(basket);
        boolean found = false;
        for (long o; !found && (o = yox_nextobject(it)) != 0; yox_releaseobject(o)) {
            long adr = yox_getattrobj(o, "Adresse", 0);
            found = place.equals(yox_getattrvalue(adr, "BenanntesGebiet"));
            yox_releaseobject(adr);
        }
        yox_releaseiterator(it);
        return found;
    }

    @Test
    public void buildsAndChangesRecords() throws Exception {
        long f = yox_open(TestSupport.tempDir("raw").resolve("new.xtf").toString(),
                Yox.OPEN_ALLOW_MISSING, null);
        assertNotEquals(0L, f);
        yox_setheadsender(f, "me");
        yox_setheadcomment(f, "first");
        assertEquals("me", yox_getheadsender(f));
        assertEquals("first", yox_getheadcomment(f));
        yox_setheadcomment(f, null);
        assertNull(yox_getheadcomment(f));
        assertNull(yox_getheadversion(f));

        long b = yox_newbasket(f);
        assertEquals(0, yox_getbasketline(b));
        yox_setbasketoid(b, "b1");
        yox_setbaskettag(b, "Demo.Items");
        yox_setbasketconsistency(b, Yox.CONSISTENCY_ADAPTED);
        assertEquals("b1", yox_getbasketoid(b));
        assertEquals("Demo.Items", yox_getbaskettag(b));
        assertEquals(Yox.CONSISTENCY_ADAPTED, yox_getbasketconsistency(b));
        long same = yox_getbasket(f, "b1");
        assertEquals(b, same);
        yox_releasebasket(same);

        assertEquals(0L, yox_newobject(b, null, "x"));
        long o = yox_newobject(b, "Demo.Items.Item", "1");
        assertEquals(0, yox_getobjectline(o));
        yox_setobjecttag(o, "Demo.Items.Other");
        yox_setobjectoid(o, "2");
        yox_setobjectoperation(o, Yox.OP_DELETE);
        yox_setobjectconsistency(o, Yox.CONSISTENCY_INCONSISTENT);
        assertEquals("Demo.Items.Other", yox_getobjecttag(o));
        assertEquals("2", yox_getobjectoid(o));
        assertEquals(Yox.OP_DELETE, yox_getobjectoperation(o));
        assertEquals(Yox.CONSISTENCY_INCONSISTENT, yox_getobjectconsistency(o));
        assertEquals(0L, yox_getobject(b, "1"));

        // texts
        yox_setattrvalue(o, "name", "first");
        yox_setattrvalue(o, "name", "second");
        assertEquals(1, yox_getattrvaluecount(o, "name"));
        assertEquals("second", yox_getattrvalue(o, "name"));
        yox_setattrvalue(o, "gone", "x");
        yox_setattrundefined(o, "gone");
        assertEquals(0, yox_getattrvaluecount(o, "gone"));
        yox_setattrvalue(o, "gone", "x");
        yox_setattrvalue(o, "gone", null);
        assertNull(yox_getattrvalue(o, "gone"));
        assertEquals(1, yox_getattrcount(o));

        // object values: add, insert, change, delete
        release(yox_addattrobj(o, "parts", "Demo.P1"));
        release(yox_addattrobj(o, "parts", "Demo.P3"));
        release(yox_insertattrobj(o, "parts", 1, "Demo.P2"));
        release(yox_insertattrobj(o, "parts", 3, "Demo.P4"));
        assertEquals(0L, yox_insertattrobj(o, "parts", 5, "Demo.Px"));
        assertEquals(List.of("Demo.P1", "Demo.P2", "Demo.P3", "Demo.P4"), tags(o, "parts"));
        release(yox_changeattrobj(o, "parts", 0, "Demo.Q1"));
        assertEquals(0L, yox_changeattrobj(o, "parts", 4, "Demo.Qx"));
        yox_deleteattrobj(o, "parts", 2);
        assertEquals(List.of("Demo.Q1", "Demo.P2", "Demo.P4"), tags(o, "parts"));
        release(yox_changeattrobj(o, "fresh", 0, "Demo.F"));
        assertEquals(List.of("Demo.F"), tags(o, "fresh"));
        assertEquals(0, yox_getxmlelecount(o));

        // references and their unsigned order position
        long r = yox_addattrobj(o, "ref", "REF");
        yox_setobjectrefoid(r, "7");
        yox_setobjectrefbid(r, "b2");
        assertEquals("7", yox_getobjectrefoid(r));
        assertEquals("b2", yox_getobjectrefbid(r));
        long[][] positions = {{1, 1}, {4294967295L, 4294967295L}, {4294967296L, 0},
                {0x1_0000_0005L, 5}, {-1L, 4294967295L}, {0x8000_0000L, 0x8000_0000L}, {0, 0}};
        for (long[] p : positions) {
            yox_setobjectreforderpos(r, p[0]);
            assertEquals("orderpos " + p[0], p[1], yox_getobjectreforderpos(r));
        }
        release(r);

        assertEquals(0, yox_releaseobject(o));
        assertEquals(0, yox_releasebasket(b));
        yox_close(f);
        assertEquals(List.of(), lib.messages());
    }

    private static void release(long object) {
        assertNotEquals(0L, object);
        yox_releaseobject(object);
    }

    private static List<String> tags(long o, String attr) {
        List<String> tags = new ArrayList<>();
        for (int i = 0; i < yox_getattrvaluecount(o, attr); ++i) {
            long v = yox_getattrobj(o, attr, i);
            tags.add(yox_getobjecttag(v));
            yox_releaseobject(v);
        }
        return tags;
    }

    @Test
    public void fileSystemServices() throws Exception {
        Path dir = TestSupport.tempDir("fs");
        // The test runs with TMPDIR unset, so the directory set here is used.
        yox_settmpdir(dir.toString());
        String name = yox_gettmpnam();
        assertTrue(name, name.startsWith(dir.toString() + "/yox"));
        assertEquals(0, yox_fileexists(name));
        Files.createFile(Paths.get(name));
        assertEquals(1, yox_fileexists(name));
        assertEquals(1, yox_fileexists(dir.toString()));
        assertNotEquals(name, yox_gettmpnam());
        yox_settmpdir(null);

        // YOX_JAVA_SEARCH names the test data directory
        String found = yox_searchenv("grundstuecksbeschrieb.xtf", "YOX_JAVA_SEARCH");
        assertEquals(TestSupport.data("grundstuecksbeschrieb.xtf").toRealPath().toString(),
                Paths.get(found).toRealPath().toString());
        assertNull(yox_searchenv("no-such-file.xtf", "YOX_JAVA_SEARCH"));
        assertNull(yox_searchenv(null, "YOX_JAVA_SEARCH"));
        assertEquals(0, yox_fileexists(null));
    }

    @Test
    public void listenersCanBeReplacedAndRestored() {
        long bridge = yox_seterrlistener(0);
        assertNotEquals(0L, bridge);
        yox_issueerr("kept only in the error list");
        assertEquals(0L, yox_seterrlistener(bridge));
        yox_issueerr("delivered");
        assertEquals(List.of("delivered"), lib.messages());

        // The default listener is an ordinary function: it can be handed an error object
        // (it writes it to standard error) and installed like any listener.
        long f = yox_open("", Yox.OPEN_ALLOW_MISSING | Yox.OPEN_SKIP_READ, null);
        long b = yox_newbasket(f);
        long e = yox_newobject(b, "Demo.Errors.Note", "n1");
        yox_setattrvalue(e, "text", "written to standard error by the default listener");
        yox_stderrlistener(e);
        yox_releaseobject(e);
        yox_releasebasket(b);
        yox_close(f);
    }

    @Test
    public void compilingWithoutArgumentsFails() {
        assertEquals(0L, yox_compileIli(0, 0));
        assertFalse(lib.errors.isEmpty());
    }
}
