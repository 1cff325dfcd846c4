package ch.yox;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;

import ch.yox.swig.yox_javaJNI;

import org.junit.Rule;
import org.junit.Test;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;

/**
 * All attributes of an object in one native call (YoxObject.attributes, Native.yox_getattrs)
 * against the calls per attribute, the kept Strings of tag names, and the references the
 * one call hands out.
 */
public class ObjectAttributesTest {
    @Rule
    public final TestSupport.LibraryRule lib = new TestSupport.LibraryRule();

    /** Texts with umlauts, emoji and escaped characters, lists, structures, references, geometry. */
    private static final String DATA = "<M.T BID=\"b1\">\n"
            + "<M.T.Owner TID=\"o1\"><Name>M\u00fcller &amp; S\u00f6hne \ud83c\udfe0 &lt;AG&gt;</Name></M.T.Owner>\n"
            + "<M.T.Parcel TID=\"p1\"><Number>66229</Number>"
            + "<Name>Grundst\u00fcck Z\u00fcrich \ud83d\ude00 \u2013 \u00e9</Name>"
            + "<Pos><COORD><C1>2824734.540</C1><C2>1185359.015</C2></COORD></Pos>"
            + "<Area><SURFACE><BOUNDARY><POLYLINE>"
            + "<COORD><C1>1.0</C1><C2>2.0</C2></COORD>"
            + "<ARC><C1>3.0</C1><C2>4.0</C2><A1>5.0</A1><A2>6.0</A2></ARC>"
            + "<COORD><C1>1.0</C1><C2>2.0</C2></COORD>"
            + "</POLYLINE></BOUNDARY></SURFACE></Area>"
            + "<Owner REF=\"o1\"></Owner>"
            + "<Tags><M.Tag><Code>protected</Code></M.Tag><M.Tag><Code>f\u00f6rest</Code></M.Tag></Tags>"
            + "<Code>a</Code><Code>\u00df</Code><Code>\ud83c\udf32</Code>"
            + "</M.T.Parcel>\n"
            + "</M.T>\n";

    private static TransferFile openData() throws Exception {
        Path dir = TestSupport.tempDir("attributes");
        String file = TestSupport.write(dir.resolve("data.xtf"), TestSupport.xtf("s", DATA)).toString();
        TransferFile f = TransferFile.open(file);
        assertTrue(f.readComplete());
        return f;
    }

    /** An object as TestSupport.byCalls gives it, through YoxObject.attributes, closing every value. */
    private static String describeAtOnce(YoxObject o) {
        StringBuilder s = new StringBuilder(String.valueOf(o.getTag()));
        s.append('#').append(o.getOid()).append("->").append(o.getRefOid());
        s.append('{');
        Map<String, List<Object>> attrs = o.attributes();
        assertEquals(o.attributeNames(), new ArrayList<>(attrs.keySet()));
        for (Map.Entry<String, List<Object>> a : attrs.entrySet()) {
            s.append(a.getKey()).append('=');
            assertSame(a.getValue(), attrs.get(a.getKey()));
            for (Object v : a.getValue()) {
                if (v instanceof String) {
                    s.append('"').append(v).append('"');
                } else {
                    try (YoxObject value = (YoxObject) v) {
                        s.append(describeAtOnce(value));
                    }
                }
                s.append(',');
            }
            s.append(';');
        }
        return s.append('}').toString();
    }

    @Test
    public void oneCallGivesWhatTheCallsPerAttributeGive() throws Exception {
        try (TransferFile f = openData(); Basket b = f.getBasket("b1")) {
            List<String> described = new ArrayList<>();
            for (YoxObject o : b) {
                try (o) {
                    String expected = TestSupport.byCalls(o.handle());
                    assertEquals(expected, describeAtOnce(o));
                    described.add(expected);
                }
            }
            assertEquals(2, described.size());
            String parcel = described.get(1);
            // the file's shapes all arrived: texts with umlauts and emoji, a list of texts,
            // structures, a reference and geometry
            for (String part : List.of("\"Grundst\u00fcck Z\u00fcrich \ud83d\ude00 \u2013 \u00e9\"",
                    "Code=\"a\",\"\u00df\",\"\ud83c\udf32\",", "->o1{", "ARC#null->null{", "A1=\"5.0\",",
                    "M.Tag#null->null{Code=\"f\u00f6rest\",;}"))
                assertTrue(part + " in " + parcel, parcel.contains(part));
            assertTrue(described.get(0), described.get(0).contains("\"M\u00fcller & S\u00f6hne \ud83c\udfe0 <AG>\""));
        }
        assertEquals(List.of(), lib.messages());
    }

    /** Checks the raw result of the one call against the calls per value; gives back its handles. */
    private static void checkRawForms(YoxObject o, List<String> forms) {
        Object[] raw = Native.yox_getattrs(o.handle());
        assertEquals(2 * o.attributeNames().size(), raw.length);
        for (int i = 0; i < raw.length; i += 2) {
            String name = (String) raw[i];
            assertEquals(o.attributeNames().get(i / 2), name);
            Object values = raw[i + 1];
            int count = o.valueCount(name);
            if (values instanceof String) {
                forms.add("text");
                assertEquals(name, 1, count);
                assertEquals(name, o.getValue(name), values);
            } else if (values instanceof String[]) {
                forms.add("texts");
                assertTrue(name, count > 1);
                assertEquals(name, count, ((String[]) values).length);
                for (int k = 0; k < count; ++k) assertEquals(o.getText(name, k), ((String[]) values)[k]);
            } else if (values instanceof long[]) {
                long[] handles = (long[]) values;
                forms.add(handles.length == 0 ? "none" : "objects");
                assertEquals(name, count, handles.length);
                for (int k = 0; k < count; ++k) {
                    try (YoxObject expected = o.getObject(name, k); YoxObject got = YoxObject.adopt(handles[k])) {
                        assertTrue(name, expected.sameAs(got));
                    }
                }
            } else {
                forms.add("mixed");
                Object[] both = (Object[]) values;
                String[] texts = (String[]) both[0];
                long[] handles = (long[]) both[1];
                assertEquals(name, count, texts.length);
                assertEquals(name, count, handles.length);
                for (int k = 0; k < count; ++k) {
                    assertEquals(o.getText(name, k), texts[k]);
                    assertEquals(texts[k] == null, handles[k] != 0);
                    if (handles[k] != 0) yox_javaJNI.yox_releaseobject(handles[k]);
                }
            }
        }
    }

    /** The four forms of a value list, including texts and objects mixed and no values. */
    @Test
    public void everyFormOfValuesArrives() throws Exception {
        List<String> forms = new ArrayList<>();
        try (TransferFile f = openData(); Basket b = f.getBasket("b1"); YoxObject parcel = b.getObject("p1")) {
            checkRawForms(parcel, forms);
        }
        try (TransferFile f = TransferFile.create("");
             Basket b = f.newBasket("M.T", "b1");
             YoxObject o = b.newObject("M.T.C", "c1")) {
            o.setValue("one", "\u00e4\ud83d\ude00");
            o.addObject("objects", "M.S").close();
            o.addObject("objects", "M.S").close();
            // mixed: an object before a text, and a text before an object
            o.setValue("mixed", "t");
            try (YoxObject first = o.insertObject("mixed", 0, "M.S")) {
                first.setValue("inner", "\u00fc");
            }
            o.setValue("mixed2", "u");
            o.addObject("mixed2", "M.S").close();
            o.addObject("empty", "M.S").close();
            o.deleteValue("empty", 0);
            checkRawForms(o, forms);

            assertEquals(TestSupport.byCalls(o.handle()), describeAtOnce(o));
            Map<String, List<Object>> attrs = o.attributes();
            assertEquals(List.of("\u00e4\ud83d\ude00"), attrs.get("one"));
            assertEquals(List.of(), attrs.get("empty"));
            List<Object> mixed = attrs.get("mixed");
            assertEquals(2, mixed.size());
            assertEquals("t", mixed.get(1));
            try (YoxObject m = (YoxObject) mixed.get(0)) {
                assertEquals("\u00fc", m.getValue("inner"));
            }
            for (String name : List.of("objects", "mixed2"))
                for (Object v : attrs.get(name))
                    if (v instanceof YoxObject) ((YoxObject) v).close();
            assertNull(attrs.get("no such attribute"));
        }
        for (String form : List.of("text", "texts", "objects", "mixed", "none"))
            assertTrue(form + " in " + forms, forms.contains(form));
    }

    /** A value record that only the handles of the one call hold goes when they are closed. */
    @Test
    public void everyHandleOfTheCallCarriesOneReference() {
        final int values = 2000;
        // Texts of 10 KB: what the wrappers free stands far above what the JVM's own
        // threads allocate on the C heap meanwhile.
        String text = "x".repeat(10_000);
        try (TransferFile f = TransferFile.create("");
             Basket b = f.newBasket("M.T", "b1");
             YoxObject o = b.newObject("M.T.C", "c1")) {
            for (int i = 0; i < values; ++i) {
                try (YoxObject v = o.addObject("part", "M.S")) {
                    v.setValue("text", text + i);
                }
            }
            // the raw call twice: each result holds the records on its own
            long[] first = (long[]) Native.yox_getattrs(o.handle())[1];
            long[] second = (long[]) Native.yox_getattrs(o.handle())[1];
            Map<String, List<Object>> wrapped = o.attributes();
            o.setUndefined("part");
            long held = HeapProbe.inUse();
            for (long h : first) yox_javaJNI.yox_releaseobject(h);
            for (long h : second) yox_javaJNI.yox_releaseobject(h);
            long stillHeld = held - HeapProbe.inUse();
            assertTrue("the wrappers still hold the records: " + stillHeld, stillHeld < 500_000);

            List<NativeRef.Reference> refs = new ArrayList<>();
            for (Object v : wrapped.get("part")) {
                refs.add(NativeRef.referenceOf((YoxObject) v));
                ((YoxObject) v).close();
            }
            long freed = held - HeapProbe.inUse();
            assertTrue("closing the wrappers freed " + freed + " bytes", freed > values * 1000L);
            for (NativeRef.Reference r : refs) assertEquals(1, r.releases());
        }
    }

    /** Strings of tag names: one instance per tag, equal from every thread, renewed at yox_end. */
    @Test
    public void keptNamesAreEqualFromSeveralThreads() throws Exception {
        final int threads = 8;
        List<Integer> ids = new ArrayList<>();
        try (TransferFile f = openData(); Basket b = f.getBasket("b1")) {
            for (YoxObject o : b) {
                try (o) {
                    ids.add(Native.yox_getobjecttagid(o.handle()));
                    for (int i = 0; i < o.attributeNames().size(); ++i)
                        ids.add(Native.yox_getattrtagid(o.handle(), i));
                }
            }
        }
        Native.yox_clearnamecache();
        assertEquals(0, Native.yox_namecachesize());
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        try {
            List<Future<String[]>> results = new ArrayList<>();
            for (int t = 0; t < threads; ++t) {
                final int start = t;
                Callable<String[]> task = () -> {
                    String[] names = new String[ids.size()];
                    for (int round = 0; round < 200; ++round)
                        for (int j = 0; j < ids.size(); ++j) {
                            int at = (j + start) % ids.size();
                            String s = Native.yox_gettagstring(ids.get(at));
                            if (names[at] != null && names[at] != s) throw new AssertionError("two strings for one tag");
                            names[at] = s;
                        }
                    return names;
                };
                results.add(pool.submit(task));
            }
            String[] first = results.get(0).get();
            for (int j = 0; j < ids.size(); ++j) assertEquals(Native.yox_gettagname(ids.get(j)), first[j]);
            for (Future<String[]> r : results) {
                String[] names = r.get();
                for (int j = 0; j < names.length; ++j) assertSame(first[j], names[j]);
            }
        } finally {
            pool.shutdown();
        }
        // each tag once, however many threads and rounds
        assertTrue(Native.yox_namecachesize() <= ids.size());
        assertTrue(Native.yox_namecachesize() > 0);

        // after yox_end the ids name other tags: no String of the old registry is given out
        int id = Collections.max(ids);  // a name of the file, not one the library starts with
        String before = Native.yox_gettagstring(id);
        int generation = Native.yox_gettaggeneration();
        yox_javaJNI.yox_end();  // the raw call: the cache notices by itself
        yox_javaJNI.yox_init();
        assertNotEquals(generation, Native.yox_gettaggeneration());
        try (TransferFile f = TransferFile.create("");
             Basket b = f.newBasket("Other.Topic", "b1")) {
            for (int i = 0; Native.yox_gettagname(id) == null; ++i)
                b.newObject("Other.Topic.Class" + i, null).close();
            assertNotEquals(before, Native.yox_gettagname(id));
            assertEquals(Native.yox_gettagname(id), Native.yox_gettagstring(id));
        }
        Yox.end();
        assertEquals(0, Native.yox_namecachesize());
        Yox.init();
    }

    /** Zero handles and ids that name nothing give the absent results. */
    @Test
    public void nothingGivesNothing() {
        assertArrayEquals(new Object[0], Native.yox_getattrs(0));
        assertArrayEquals(new String[0], Native.yox_getattrnames(0));
        assertNull(Native.yox_getobjecttagstring(0));
        assertEquals(0, Native.yox_getobjecttagid(0));
        assertEquals(0, Native.yox_getattrtagid(0, 0));
        for (int id : new int[] {0, -1, Integer.MIN_VALUE, Integer.MAX_VALUE, 1 << 16}) {
            assertNull(Native.yox_gettagstring(id));
            assertNull(Native.yox_gettagname(id));
        }
        try (TransferFile f = TransferFile.create("");
             Basket b = f.newBasket("M.T", "b1");
             YoxObject o = b.newObject("M.T.C", "c1")) {
            o.setValue("a", "1");
            int a = Native.yox_getattrtagid(o.handle(), 0);
            assertEquals("a", Native.yox_gettagstring(a));
            assertEquals(0, Native.yox_getattrtagid(o.handle(), 1));
            assertEquals(0, Native.yox_getattrtagid(o.handle(), -1));
            assertEquals(1, Native.yox_getattrvaluecountbyid(o.handle(), a));
            assertEquals("1", Native.yox_getattrprimbyid(o.handle(), a, 0));
            assertNull(Native.yox_getattrprimbyid(o.handle(), a, 1));
            assertNull(Native.yox_getattrprimbyid(o.handle(), a, -1));
            assertEquals(0, Native.yox_getattrobjbyid(o.handle(), a, 0));
            for (int id : new int[] {0, -1, Integer.MAX_VALUE}) {
                assertEquals(0, Native.yox_getattrvaluecountbyid(o.handle(), id));
                assertNull(Native.yox_getattrprimbyid(o.handle(), id, 0));
                assertEquals(0, Native.yox_getattrobjbyid(o.handle(), id, 0));
            }
            assertEquals(0, Native.yox_getattrvaluecountbyid(0, a));
            assertNull(Native.yox_getattrprimbyid(0, a, 0));
            assertEquals(0, Native.yox_getattrobjbyid(0, a, 0));
        }
    }
}
