package ch.yox;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertThrows;
import static org.junit.Assert.assertTrue;

import ch.yox.swig.yox_javaJNI;

import org.junit.Rule;
import org.junit.Test;

import java.lang.invoke.MethodHandles;
import java.lang.invoke.VarHandle;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;

/**
 * The attributes of an object written into a byte array (Native.yox_getattrsinto) and
 * the tag key of an object (Native.yox_getobjecttagkey), against the calls per value; the
 * references the array hands out, and what a too small array, a zero handle and a closed
 * wrapper give.
 */
public class AttributeBufferTest {
    @Rule
    public final TestSupport.LibraryRule lib = new TestSupport.LibraryRule();

    private static final VarHandle INT = MethodHandles.byteArrayViewVarHandle(int[].class, ByteOrder.nativeOrder());
    private static final VarHandle LONG = MethodHandles.byteArrayViewVarHandle(long[].class, ByteOrder.nativeOrder());

    /** Umlauts, emoji, escaped characters, lists, structures, a reference and geometry. */
    private static final String DATA = "<M.T BID=\"b1\">\n"
            + "<M.T.Owner TID=\"o1\"><Name>M\u00fcller &amp; S\u00f6hne \ud83c\udfe0 &lt;AG&gt;</Name></M.T.Owner>\n"
            + "<M.T.Parcel TID=\"p1\"><Number>66229</Number><Name>Grundst\u00fcck \u2013 \u00e9</Name>"
            + "<Pos><COORD><C1>2824734.540</C1><C2>1185359.015</C2></COORD></Pos>"
            + "<Area><SURFACE><BOUNDARY><POLYLINE><COORD><C1>1.0</C1><C2>2.0</C2></COORD>"
            + "<ARC><C1>3.0</C1><C2>4.0</C2><A1>5.0</A1><A2>6.0</A2></ARC>"
            + "<COORD><C1>1.0</C1><C2>2.0</C2></COORD></POLYLINE></BOUNDARY></SURFACE></Area>"
            + "<Owner REF=\"o1\"></Owner>"
            + "<Tags><M.Tag><Code>protected</Code></M.Tag><M.Tag><Code>f\u00f6rest</Code></M.Tag></Tags>"
            + "<Code>a</Code><Code>\u00df</Code><Code>\ud83c\udf32</Code>"
            + "</M.T.Parcel>\n"
            + "</M.T>\n";

    /** The result of one call, cut to its size: into a small array, retried with the size asked for. */
    private static byte[] into(long o) {
        byte[] buf = new byte[16];
        int size = Native.yox_getattrsinto(o, buf);
        if (size < 0) {
            buf = new byte[-size];
            assertEquals(buf.length, Native.yox_getattrsinto(o, buf));
            return buf;
        }
        return Arrays.copyOf(buf, size);
    }

    /**
     * Reads the array of object o by its documented layout and compares every attribute and
     * value with the calls per value, values recursively; notes the kinds of value met and
     * gives back every handle of the array.
     */
    private static void compare(long o, Set<String> kinds) {
        byte[] buf = into(o);
        assertEquals((int) (Native.yox_getobjecttagkey(o) >>> 32), (int) INT.get(buf, 0));
        int n = (int) INT.get(buf, 4);
        assertEquals(yox_javaJNI.yox_getattrcount(o), n);
        List<Long> handles = new ArrayList<>();
        int at = 8;
        for (int i = 0; i < n; ++i) {
            int tag = (int) INT.get(buf, at);
            int count = (int) INT.get(buf, at + 4);
            at += 8;
            String name = yox_javaJNI.yox_getattrname(o, i);
            assertEquals(name, Native.yox_gettagstring(tag));
            assertEquals(name, yox_javaJNI.yox_getattrvaluecount(o, name), count);
            if (count == 0) kinds.add("none");
            for (int k = 0; k < count; ++k) {
                byte kind = buf[at++];
                String text = yox_javaJNI.yox_getattrprim(o, name, k);
                if (kind == 0) {
                    kinds.add("object");
                    long h = (long) LONG.get(buf, at);
                    at += 8;
                    handles.add(h);
                    assertNull(name, text);
                    long expected = yox_javaJNI.yox_getattrobj(o, name, k);
                    assertEquals(name, expected, h);  // the same record
                    yox_javaJNI.yox_releaseobject(expected);
                    compare(h, kinds);
                } else if (kind == 1) {
                    int len = (int) INT.get(buf, at);
                    String got = new String(buf, at + 4, len, StandardCharsets.UTF_8);
                    at += 4 + len;
                    kinds.add(got.chars().allMatch(c -> c < 0x80) ? "ascii" : "utf-8");
                    assertEquals(name, text, got);
                } else {
                    assertEquals(name, 2, kind);
                    kinds.add("by call");
                    assertNotNull(name, text);
                    assertEquals(text, Native.yox_getattrprimbyid(o, tag, k));
                }
            }
        }
        assertEquals(buf.length, at);
        for (long h : handles) yox_javaJNI.yox_releaseobject(h);
    }

    private static void compareFile(TransferFile f, Set<String> kinds) {
        for (Basket b : f) {
            try (b) {
                for (YoxObject o : b) {
                    try (o) {
                        compare(o.handle(), kinds);
                        assertEquals(yox_javaJNI.yox_getobjecttag(o.handle()), o.getTag());
                    }
                }
            }
        }
    }

    @Test
    public void theArrayGivesWhatTheCallsPerValueGive() throws Exception {
        Set<String> kinds = new TreeSet<>();
        try (TransferFile f = TransferFile.open(TestSupport.data("grundstuecksbeschrieb.xtf").toString())) {
            assertTrue(f.readComplete());
            compareFile(f, kinds);
        }
        Path dir = TestSupport.tempDir("buffer");
        String file = TestSupport.write(dir.resolve("data.xtf"), TestSupport.xtf("s", DATA)).toString();
        try (TransferFile f = TransferFile.open(file)) {
            assertTrue(f.readComplete());
            compareFile(f, kinds);
        }
        // built: a text too long for the array, one just short enough, many values, none
        try (TransferFile f = TransferFile.create("");
             Basket b = f.newBasket("M.T", "b1");
             YoxObject o = b.newObject("M.T.C", "c1")) {
            o.setValue("long", "\u00e4" + "x".repeat(20_000));
            o.setValue("longest copied", "y".repeat(16 * 1024));
            for (int i = 0; i < 5000; ++i) o.addObject("many", "M.S").close();
            o.addObject("empty", "M.S").close();
            o.deleteValue("empty", 0);
            compare(o.handle(), kinds);
            try (YoxObject g = YoxObject.adopt(yox_javaJNI.yox_getattrobj(o.handle(), "many", 0))) {
                assertNotNull(g);
            }
            assertEquals("y".repeat(16 * 1024), o.attributes().get("longest copied").get(0));
            assertEquals("\u00e4" + "x".repeat(20_000), o.attributes().get("long").get(0));
        }
        assertEquals(Set.of("ascii", "utf-8", "object", "by call", "none"), kinds);
        assertEquals(List.of(), lib.messages());
    }

    /** Texts beyond the 4 MiB the array copies arrive one by one, each as it is. */
    @Test
    public void textsBeyondWhatTheArrayHoldsComeByCall() {
        final int attributes = 300;
        try (TransferFile f = TransferFile.create("");
             Basket b = f.newBasket("M.T", "b1");
             YoxObject o = b.newObject("M.T.C", "c1")) {
            String text = "z".repeat(15_990);
            for (int i = 0; i < attributes; ++i) o.setValue("big" + i, text + i);
            Set<String> kinds = new TreeSet<>();
            compare(o.handle(), kinds);
            assertEquals(Set.of("ascii", "by call"), kinds);
            int i = 0;
            for (Map.Entry<String, List<Object>> a : o.attributes().entrySet()) {
                assertEquals("big" + i, a.getKey());
                assertEquals(List.of(text + i), a.getValue());
                ++i;
            }
            assertEquals(attributes, i);
        }
    }

    /** An object with {@code values} structure values of 10 KB texts, held by the object alone. */
    private static YoxObject withValues(Basket b, int values) {
        YoxObject o = b.newObject("M.T.C", "c1");
        String text = "x".repeat(10_000);
        for (int i = 0; i < values; ++i) {
            try (YoxObject v = o.addObject("part", "M.S")) {
                v.setValue("text", text + i);
            }
        }
        return o;
    }

    /** For an object that fits the native side's window on the stack, and for one that does not. */
    @Test
    public void aTooSmallArrayHandsOutNoReference() {
        aTooSmallArrayHandsOutNoReference(200);
        aTooSmallArrayHandsOutNoReference(2000);
    }

    private static void aTooSmallArrayHandsOutNoReference(int values) {
        try (TransferFile f = TransferFile.create("");
             Basket b = f.newBasket("M.T", "b1");
             YoxObject o = withValues(b, values)) {
            int needed = Native.yox_getattrsinto(o.handle(), null);
            assertTrue(needed < 0);
            assertEquals(needed, Native.yox_getattrsinto(o.handle(), new byte[0]));
            assertEquals(needed, Native.yox_getattrsinto(o.handle(), new byte[-needed - 1]));
            byte[] buf = new byte[-needed];
            assertEquals(-needed, Native.yox_getattrsinto(o.handle(), buf));
            // the records now hang on the handles of the last call alone
            o.setUndefined("part");
            long held = HeapProbe.inUse();
            for (int i = 0, at = 17; i < values; ++i, at += 9) {
                assertEquals(0, buf[at - 1]);
                yox_javaJNI.yox_releaseobject((long) LONG.get(buf, at));
            }
            long freed = held - HeapProbe.inUse();
            assertTrue("releasing the handles freed " + freed + " bytes", freed > values * 5000L);
        }
    }

    @Test
    public void wrappedValuesHoldOneReferenceEach() {
        final int values = 2000;
        try (TransferFile f = TransferFile.create("");
             Basket b = f.newBasket("M.T", "b1");
             YoxObject o = withValues(b, values)) {
            List<Object> parts = o.attributes().get("part");
            assertEquals(values, parts.size());
            o.setUndefined("part");
            long held = HeapProbe.inUse();
            List<NativeRef.Reference> refs = new ArrayList<>();
            for (Object v : parts) {
                refs.add(NativeRef.referenceOf((YoxObject) v));
                ((YoxObject) v).close();
            }
            long freed = held - HeapProbe.inUse();
            assertTrue("closing the wrappers freed " + freed + " bytes", freed > values * 5000L);
            for (NativeRef.Reference r : refs) {
                assertEquals(1, r.releases());
                assertFalse(r.releasedByCleaner());
            }
        }
    }

    /**
     * Wrappers made by one thread, half of them closed by other threads that make and close
     * wrappers meanwhile, the other half left to the collector: each gives its reference
     * back once, the way it should.
     */
    @Test
    public void wrappersCloseOnOtherThreads() throws Exception {
        final int values = 2000, threads = 4;
        List<NativeRef.Reference> closed = new ArrayList<>(), dropped = new ArrayList<>();
        try (TransferFile f = TransferFile.create("");
             Basket b = f.newBasket("M.T", "b1");
             YoxObject o = withValues(b, values)) {
            List<Object> parts = new ArrayList<>(o.attributes().get("part"));
            for (int i = 0; i < values; ++i)
                (i % 2 == 0 ? closed : dropped).add(NativeRef.referenceOf((YoxObject) parts.get(i)));
            ExecutorService pool = Executors.newFixedThreadPool(threads);
            try {
                List<Future<?>> done = new ArrayList<>();
                for (int t = 0; t < threads; ++t) {
                    final int first = 2 * t;
                    done.add(pool.submit(() -> {
                        for (int i = first; i < values; i += 2 * threads) {
                            ((YoxObject) parts.get(i)).close();
                            try (YoxObject mine = b.getObject("c1")) {
                                assertEquals("M.T.C", mine.getTag());
                            }
                        }
                    }));
                }
                for (Future<?> d : done) d.get();
            } finally {
                pool.shutdown();
                assertTrue(pool.awaitTermination(1, TimeUnit.MINUTES));
            }
            for (NativeRef.Reference r : closed) {
                assertEquals(1, r.releases());
                assertFalse(r.releasedByCleaner());
            }
            parts.clear();
            for (int round = 0; round < 500 && dropped.stream().anyMatch(r -> r.releases() == 0); ++round) {
                System.gc();
                Thread.sleep(10);
                NativeRef.releaseUnreachable();
            }
            for (NativeRef.Reference r : dropped) {
                assertEquals(1, r.releases());
                assertTrue(r.releasedByCleaner());
            }
            for (NativeRef.Reference r : closed) assertEquals(1, r.releases());
        }
    }

    @Test
    public void zeroHandlesAndClosedWrappersGiveNothing() {
        byte[] buf = new byte[64];
        assertEquals(8, Native.yox_getattrsinto(0, buf));
        assertEquals(0, (int) INT.get(buf, 4));
        assertEquals(-8, Native.yox_getattrsinto(0, null));
        assertEquals(0, (int) Native.yox_getobjecttagkey(0));
        YoxObject closed;
        try (TransferFile f = TransferFile.create("");
             Basket b = f.newBasket("M.T", "b1")) {
            closed = b.newObject("M.T.C", "c1");
            closed.setValue("a", "1");
            closed.close();
        }
        assertThrows(IllegalStateException.class, closed::attributes);
        assertThrows(IllegalStateException.class, closed::getTag);
    }

    /** The version in the key: steady, renewed by clearing the kept names and by yox_end. */
    @Test
    public void theTagKeyNamesTheKeptStringUnderItsVersion() {
        try (TransferFile f = TransferFile.create("");
             Basket b = f.newBasket("M.T", "b1");
             YoxObject o = b.newObject("M.T.Class", "c1");
             YoxObject p = b.newObject("M.T.Class", "c2");
             YoxObject q = b.newObject("M.T.Other", "c3")) {
            long key = Native.yox_getobjecttagkey(o.handle());
            int tag = (int) key;
            assertEquals(Native.yox_getobjecttagid(o.handle()), tag);
            assertEquals(key, Native.yox_getobjecttagkey(p.handle()));
            assertEquals(key >>> 32, Native.yox_getobjecttagkey(q.handle()) >>> 32);
            assertNotEquals(tag, (int) Native.yox_getobjecttagkey(q.handle()));
            assertEquals("M.T.Class", o.getTag());
            assertSame(o.getTag(), p.getTag());
            assertSame(Native.yox_gettagstring(tag), o.getTag());
            assertEquals("M.T.Other", q.getTag());

            String before = o.getTag();
            Native.yox_clearnamecache();
            long renewed = Native.yox_getobjecttagkey(o.handle());
            assertNotEquals(key >>> 32, renewed >>> 32);
            assertEquals(tag, (int) renewed);
            // the Java side follows: the String given out now is the one kept now
            String after = o.getTag();
            assertEquals(before, after);
            assertSame(Native.yox_gettagstring(tag), after);
            assertSame(after, p.getTag());
            o.setTag("M.T.Other");
            assertSame(q.getTag(), o.getTag());
        }
        long key = 0;
        try (TransferFile f = TransferFile.create("");
             Basket b = f.newBasket("M.T", "b1");
             YoxObject o = b.newObject("M.T.Class", "c1")) {
            key = Native.yox_getobjecttagkey(o.handle());
        }
        yox_javaJNI.yox_end();  // the raw call: the version changes all the same
        yox_javaJNI.yox_init();
        try (TransferFile f = TransferFile.create("");
             Basket b = f.newBasket("M.T", "b1");
             YoxObject o = b.newObject("M.T.Class", "c1")) {
            assertNotEquals(key >>> 32, Native.yox_getobjecttagkey(o.handle()) >>> 32);
            assertEquals("M.T.Class", o.getTag());
            assertSame(Native.yox_gettagstring(Native.yox_getobjecttagid(o.handle())), o.getTag());
        }
    }
}
