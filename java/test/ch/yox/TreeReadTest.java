package ch.yox;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;

import ch.yox.swig.yox_javaJNI;

import org.junit.Rule;
import org.junit.Test;

import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.function.LongConsumer;

/**
 * The values that YoxObject.attributes hands out answer their class, identifiers and
 * attributes from the read that made them, as long as nothing changed since: every change,
 * through any handle of either library, is seen, and any shape reads as the calls read it.
 */
public class TreeReadTest {
    @Rule
    public final TestSupport.LibraryRule lib = new TestSupport.LibraryRule();

    private static void release(long h) {
        yox_javaJNI.yox_releaseobject(h);
    }

    /** An object whose "part" is a structure with a class, identifiers, a text and an object. */
    private static YoxObject withPart(Basket b) {
        YoxObject o = b.newObject("M.T.C", "c1");
        try (YoxObject part = o.addObject("part", "M.S")) {
            part.setOid("p1");
            part.setRefOid("r1");
            part.setValue("text", "t");
            try (YoxObject sub = part.addObject("sub", "M.G")) {
                sub.setValue("x", "1");
            }
        }
        return o;
    }

    /** The point (2600000.5 1200000.25) as little-endian WKB. */
    private static final byte[] POINT = java.nio.ByteBuffer.allocate(21).order(java.nio.ByteOrder.LITTLE_ENDIAN)
            .put((byte) 1).putInt(1).putDouble(2600000.5).putDouble(1200000.25).array();

    /** Changes of the part's record, each through a raw handle of its own. */
    private static Map<String, LongConsumer> changes() {
        Map<String, LongConsumer> m = new LinkedHashMap<>();
        m.put("class", h -> yox_javaJNI.yox_setobjecttag(h, "M.Other"));
        m.put("identifier", h -> yox_javaJNI.yox_setobjectoid(h, "p9 \u00fc"));
        m.put("no identifier", h -> yox_javaJNI.yox_setobjectoid(h, null));
        m.put("reference", h -> yox_javaJNI.yox_setobjectrefoid(h, "r9"));
        m.put("text", h -> yox_javaJNI.yox_setattrvalue(h, "text", "changed \u00e4"));
        m.put("text undefined", h -> yox_javaJNI.yox_setattrundefined(h, "text"));
        m.put("object added", h -> release(yox_javaJNI.yox_addattrobj(h, "sub", "M.G2")));
        m.put("object inserted", h -> release(yox_javaJNI.yox_insertattrobj(h, "sub", 0, "M.G3")));
        m.put("object changed", h -> release(yox_javaJNI.yox_changeattrobj(h, "sub", 0, "M.G4")));
        m.put("value deleted", h -> yox_javaJNI.yox_deleteattrobj(h, "sub", 0));
        m.put("geometry from WKB", h -> Native.yox_setattrwkb(h, "text", POINT, 3));
        m.put("object set", h -> {
            long g = Native.yox_newgeometry(POINT, 3);
            Native.yox_setattrobj(h, "text", g);
            release(g);
        });
        m.put("below it", h -> {
            long sub = yox_javaJNI.yox_getattrobj(h, "sub", 0);
            yox_javaJNI.yox_setattrvalue(sub, "x", "2");
            release(sub);
        });
        return m;
    }

    @Test
    public void aChangeThroughAnotherHandleIsSeen() {
        for (Map.Entry<String, LongConsumer> c : changes().entrySet()) {
            try (TransferFile f = TransferFile.create("");
                 Basket b = f.newBasket("M.T", "b1");
                 YoxObject o = withPart(b)) {
                List<Object> parts = o.attributes().get("part");
                long other = yox_javaJNI.yox_getattrobj(o.handle(), "part", 0);
                String before = TestSupport.byCalls(other);
                c.getValue().accept(other);
                String after = TestSupport.byCalls(other);
                assertNotEquals(c.getKey(), before, after);
                try (YoxObject part = (YoxObject) parts.get(0)) {
                    assertEquals(c.getKey(), after, TestSupport.byAttributes(part));
                }
                release(other);
            }
        }
        assertEquals(List.of(), lib.messages());
    }

    /** The same change through the value's own wrapper, between reading its class and its values. */
    @Test
    public void aChangeThroughTheValueItselfIsSeen() {
        try (TransferFile f = TransferFile.create("");
             Basket b = f.newBasket("M.T", "b1");
             YoxObject o = withPart(b);
             YoxObject part = (YoxObject) o.attributes().get("part").get(0)) {
            assertEquals("M.S", part.getTag());
            part.setTag("M.Other");
            part.setValue("text", "own");
            assertEquals("M.Other", part.getTag());
            assertEquals(List.of("own"), part.attributes().get("text"));
            assertEquals(TestSupport.byCalls(part.handle()), TestSupport.byAttributes(part));
        }
    }

    /**
     * Shapes beyond what one read keeps: deeper than its 64 levels, more than its array
     * holds, identifiers that are long or not ASCII.
     */
    @Test
    public void everyShapeReadsAsTheCallsReadIt() {
        try (TransferFile f = TransferFile.create("");
             Basket b = f.newBasket("M.T", "b1")) {
            YoxObject deep = b.newObject("M.T.C", "deep");
            long h = yox_javaJNI.yox_addattrobj(deep.handle(), "next", "M.S");
            for (int i = 0; i < 150; ++i) {
                yox_javaJNI.yox_setattrvalue(h, "level", Integer.toString(i));
                long next = yox_javaJNI.yox_addattrobj(h, "next", "M.S");
                release(h);
                h = next;
            }
            release(h);
            YoxObject wide = b.newObject("M.T.C", "wide");
            for (int i = 0; i < 3000; ++i) {
                long v = yox_javaJNI.yox_addattrobj(wide.handle(), "part", "M.S");
                yox_javaJNI.yox_setattrvalue(v, "text", "value number " + i);
                yox_javaJNI.yox_setobjectoid(v, i % 2 == 0 ? "x".repeat(17_000) + i : "\u00e9\u00e8 \ud83d\ude00 " + i);
                release(v);
            }
            for (YoxObject o : new YoxObject[] {deep, wide}) {
                try (o) {
                    assertEquals(TestSupport.byCalls(o.handle()), TestSupport.byAttributes(o));
                }
            }
        }
        assertEquals(List.of(), lib.messages());
    }

    /** The two natives behind the reads, given 0, no array, and arrays too small or just large enough. */
    @Test
    public void theNativesTakeAnyArray() {
        assertEquals(0, Native.yox_getobjecttree(0, new byte[64]));
        assertEquals(0, Native.yox_getattrobjects(0, new long[4]));
        try (TransferFile f = TransferFile.create("");
             Basket b = f.newBasket("M.T", "b1");
             YoxObject o = withPart(b)) {
            o.addObject("part", "M.S").close();
            o.addObject("part", "M.S").close();
            int needed = Native.yox_getobjecttree(o.handle(), null);
            assertTrue(needed < 0);
            for (int size : new int[] {0, 1, 4, 5, -needed - 1})
                assertEquals(needed, Native.yox_getobjecttree(o.handle(), new byte[size]));
            byte[] root = new byte[-needed];
            assertEquals(-needed, Native.yox_getobjecttree(o.handle(), root));  // the record below did not fit
            byte[] all = new byte[4096];
            int n = Native.yox_getobjecttree(o.handle(), all);
            assertTrue(n > -needed);
            for (long[] small : new long[][] {null, new long[0], new long[2]})
                assertEquals(-3, Native.yox_getattrobjects(o.handle(), small));
            long[] handles = new long[5];
            assertEquals(3, Native.yox_getattrobjects(o.handle(), handles));
            for (int i = 0; i < 3; ++i) {
                assertEquals("M.S", yox_javaJNI.yox_getobjecttag(handles[i]));
                release(handles[i]);
            }
            assertEquals(0, handles[3]);
        }
    }

    /** A value read from a read that was overtaken keeps giving what its record holds. */
    @Test
    public void valuesOutliveTheObjectAbove() {
        YoxObject part;
        try (TransferFile f = TransferFile.create("");
             Basket b = f.newBasket("M.T", "b1");
             YoxObject o = withPart(b)) {
            part = (YoxObject) o.attributes().get("part").get(0);
            o.setUndefined("part");
        }
        try (part) {
            assertEquals("M.S", part.getTag());
            assertEquals("p1", part.getOid());
            YoxObject sub = (YoxObject) part.attributes().get("sub").get(0);
            try (sub) {
                assertEquals(List.of("1"), sub.attributes().get("x"));
            }
        }
        assertTrue(part.isClosed());
    }
}
