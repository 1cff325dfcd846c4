package ch.yox;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertThrows;
import static org.junit.Assert.assertTrue;

import org.junit.Rule;
import org.junit.Test;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Path;
import java.util.List;

/**
 * Geometry from Java: ordinates as doubles, WKB with arcs kept and stroked, geometry
 * values from WKB set on objects and saved, refused input as exceptions with the
 * library's message delivered to the error handler.
 */
public class GeometryTest {
    @Rule
    public final TestSupport.LibraryRule lib = new TestSupport.LibraryRule();

    private static final String DATA = "<M.T BID=\"b1\">\n"
            + "<M.T.C TID=\"o1\">"
            + "<Pos><COORD><C1>2600000.125</C1><C2>1200000.5</C2><C3>450</C3></COORD></Pos>"
            + "<Bad><COORD><C1>2600000</C1><C2>abc</C2></COORD></Bad>"
            + "<Line><POLYLINE><COORD><C1>0</C1><C2>0</C2></COORD>"
            + "<ARC><C1>2</C1><C2>0</C2><A1>1</A1><A2>1</A2></ARC>"
            + "<COORD><C1>3</C1><C2>0</C2></COORD></POLYLINE></Line>"
            + "<Name>text</Name>"
            + "</M.T.C>\n"
            + "</M.T>\n";

    private static YoxObject object(TransferFile f) {
        for (Basket b : f) {
            try (b) {
                for (YoxObject o : b) return o;
            }
        }
        throw new AssertionError("no object");
    }

    /** WKB little endian: byte order, type, then the given ints and doubles. */
    private static byte[] wkb(int type, Object... parts) {
        ByteBuffer b = ByteBuffer.allocate(1024).order(ByteOrder.LITTLE_ENDIAN);
        b.put((byte) 1).putInt(type);
        for (Object p : parts) {
            if (p instanceof Integer) b.putInt((Integer) p);
            else b.putDouble((Double) p);
        }
        byte[] out = new byte[b.position()];
        b.flip();
        b.get(out);
        return out;
    }

    private static byte[] concat(byte[]... parts) {
        ByteBuffer b = ByteBuffer.allocate(1024);
        for (byte[] p : parts) b.put(p);
        byte[] out = new byte[b.position()];
        b.flip();
        b.get(out);
        return out;
    }

    @Test
    public void readsOrdinatesAndWkb() throws Exception {
        Path dir = TestSupport.tempDir("geometry");
        String file = TestSupport.write(dir.resolve("g.xtf"), TestSupport.xtf("s", DATA)).toString();
        try (TransferFile f = TransferFile.open(file); YoxObject o = object(f);
             YoxObject pos = o.getObject("Pos", 0); YoxObject bad = o.getObject("Bad", 0);
             YoxObject line = o.getObject("Line", 0)) {
            assertArrayEquals(new double[] {2600000.125, 1200000.5, 450}, pos.getCoord(), 0);
            assertArrayEquals(wkb(1001, 2600000.125, 1200000.5, 450.0), pos.getWkb());
            YoxException e = assertThrows(YoxException.class, bad::getCoord);
            assertEquals(Yox.ERR_VALUE, e.code());
            assertEquals(List.of("C2 of a COORD value is not a number: 'abc'"), lib.messages());
            // The arc kept: a CompoundCurve of a CircularString and a LineString.
            byte[] curve = line.getWkb();
            assertArrayEquals(concat(wkb(9, 2), wkb(8, 3, 0.0, 0.0, 1.0, 1.0, 2.0, 0.0),
                    wkb(2, 2, 2.0, 0.0, 3.0, 0.0)), curve);
            assertArrayEquals(curve, o.getAttrWkb("Line", 0, 0));
            // Stroked within 0.3: the half circle of radius 1 is two chords.
            ByteBuffer s = ByteBuffer.wrap(line.getWkb(true, 0.3)).order(ByteOrder.LITTLE_ENDIAN);
            assertEquals(1, s.get());
            assertEquals(2, s.getInt());
            assertEquals(4, s.getInt());
            double[] pts = new double[8];
            for (int i = 0; i < 8; ++i) pts[i] = s.getDouble();
            assertArrayEquals(new double[] {0, 0, 1, 1, 2, 0, 3, 0}, pts, 1e-12);
            assertNull(o.getAttrWkb("Absent", 0, 0));
            assertNull(o.getAttrWkb("Name", 0, 0));
        }
    }

    @Test
    public void geometryFromWkbSavesAndReadsBack() throws Exception {
        Path path = TestSupport.tempDir("geometry").resolve("out.xtf");
        byte[] circle = wkb(8, 5, 0.0, 0.0, 1.0, 1.0, 2.0, 0.0, 1.0, -1.0, 0.0, 0.0);
        byte[] point = wkb(1, 2600000.5, 1200000.25);
        try (TransferFile f = TransferFile.create(path.toString());
             Basket model = new ModelBuilder().addClass("M.T.C", "Pos", "Ring").build();
             Basket b = f.newBasket("M.T", "b1");
             YoxObject o = b.newObject("M.T.C", "o1");
             YoxObject ring = YoxObject.fromWkb(circle)) {
            o.setWkb("Pos", point, 3);
            o.setObject("Ring", ring);
            assertArrayEquals(circle, ring.getWkb());
            f.setModel(model);
            f.save();
        }
        assertTrue(new String(java.nio.file.Files.readAllBytes(path), "UTF-8")
                .contains("<C1>2600000.500</C1><C2>1200000.250</C2>"));
        try (TransferFile f = TransferFile.open(path.toString()); YoxObject o = object(f)) {
            assertArrayEquals(point, o.getAttrWkb("Pos", 0, 0));
            assertArrayEquals(circle, o.getAttrWkb("Ring", 0, 0));
        }
        assertEquals(List.of(), lib.messages());
    }

    @Test
    public void refusesBadWkbAndCycles() throws Exception {
        byte[] multiPoint = wkb(4, 0);
        IllegalArgumentException e =
                assertThrows(IllegalArgumentException.class, () -> YoxObject.fromWkb(multiPoint));
        assertEquals("WKB refused", e.getMessage());
        // A count larger than the bytes hold is refused, not allocated.
        assertThrows(IllegalArgumentException.class, () -> YoxObject.fromWkb(wkb(2, 0x7fffffff)));
        assertThrows(IllegalArgumentException.class, () -> YoxObject.fromWkb(new byte[0]));
        assertEquals(List.of("WKB: unsupported geometry type 4 (MultiPoint) at byte 0",
                "WKB: a LineString of 2147483647 items, more than the 0 bytes left can hold at byte 5",
                "WKB: cut short in a geometry header at byte 0"), lib.messages());
        try (YoxObject line = YoxObject.fromWkb(wkb(2, 2, 0.0, 0.0, 1.0, 1.0));
             YoxObject seq = line.getObject("sequence", 0)) {
            assertThrows(IllegalArgumentException.class, () -> seq.setObject("back", line));
            assertThrows(IllegalArgumentException.class, () -> line.setWkb("x", multiPoint, -1));
            assertEquals(0, seq.valueCount("back"));
            assertEquals(0, line.valueCount("x"));
        }
    }
}
