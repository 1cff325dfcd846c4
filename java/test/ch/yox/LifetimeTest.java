package ch.yox;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertThrows;
import static org.junit.Assert.assertTrue;

import ch.yox.swig.yox_javaJNI;

import org.junit.Rule;
import org.junit.Test;

import java.lang.ref.WeakReference;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.function.BooleanSupplier;

/**
 * What becomes of native records: wrappers nobody closed, files whose opening an error
 * handler interrupted, the error list, and whether a read was complete.
 */
public class LifetimeTest {
    @Rule
    public final TestSupport.LibraryRule lib = new TestSupport.LibraryRule();

    /**
     * Runs the garbage collector and gives back what it found until the condition holds;
     * fails after many rounds.
     */
    private static void collectUntil(String what, BooleanSupplier done) throws InterruptedException {
        for (int round = 0; round < 500 && !done.getAsBoolean(); ++round) {
            System.gc();
            Thread.sleep(10);
            NativeRef.releaseUnreachable();
        }
        assertTrue(what, done.getAsBoolean());
    }

    private static boolean allReleased(List<NativeRef.Reference> refs) {
        for (NativeRef.Reference r : refs)
            if (r.releases() == 0) return false;
        return true;
    }

    /** A file record with one basket of {@code objects} objects, all wrappers left open. */
    private static TransferFile unclosedFile(int objects, List<NativeRef.Reference> refs) {
        TransferFile f = TransferFile.create("");
        Basket b = f.newBasket("Demo.Items", "b1");
        for (int i = 0; i < objects; ++i) {
            YoxObject o = b.newObject("Demo.Items.Item", Integer.toString(i));
            o.setValue("name", "item number " + i + " with a text of some length");
            o.addObject("part", "Demo.Part").setValue("size", Integer.toString(i));
            if (refs != null && i == 0) refs.add(NativeRef.referenceOf(o));
        }
        // a walk left after its first object; it holds an iterator and the second object
        Cursor<YoxObject> walk = b.objects();
        YoxObject first = walk.next();
        walk.hasNext();
        if (refs != null) {
            refs.add(NativeRef.referenceOf(f));
            refs.add(NativeRef.referenceOf(b));
            refs.add(NativeRef.referenceOf(first));
        }
        return f;
    }

    @Test
    public void theCleanerGivesBackWhatWasNotClosedAndOnlyThat() throws Exception {
        List<NativeRef.Reference> leaked = new ArrayList<>(), closed = new ArrayList<>();
        List<WeakReference<TransferFile>> gone = new ArrayList<>();
        for (int i = 0; i < 200; ++i) {
            TransferFile f = unclosedFile(3, leaked);
            gone.add(new WeakReference<>(f));
            try (TransferFile g = TransferFile.create("");
                 Basket b = g.newBasket("Demo.Items", "b2");
                 YoxObject o = b.newObject("Demo.Items.Item", "1")) {
                closed.add(NativeRef.referenceOf(g));
                closed.add(NativeRef.referenceOf(b));
                closed.add(NativeRef.referenceOf(o));
            }
        }
        for (NativeRef.Reference r : closed) {
            assertEquals(1, r.releases());
            assertFalse(r.releasedByCleaner());
        }
        collectUntil("unclosed wrappers collected", () -> {
            for (WeakReference<TransferFile> w : gone)
                if (w.get() != null) return false;
            return allReleased(leaked);
        });
        for (NativeRef.Reference r : leaked) {
            assertEquals(1, r.releases());
            assertTrue(r.releasedByCleaner());
        }
        // the closed wrappers are garbage too: closing and collecting give back once
        System.gc();
        for (NativeRef.Reference r : closed) assertEquals(1, r.releases());
        assertEquals(List.of(), lib.messages());
    }

    @Test
    public void unclosedFilesDoNotHoldMemory() throws Exception {
        final int files = 100, objects = 200;
        long before = HeapProbe.inUse();
        long[] oneRound = new long[1];
        List<NativeRef.Reference> first = unclosedRound(files, objects, () -> oneRound[0] = HeapProbe.inUse() - before);
        assertTrue("a round holds memory: " + oneRound[0], oneRound[0] > 4_000_000);
        collectUntil("the first round collected", () -> allReleased(first));
        final int rounds = 12;
        for (int round = 0; round < rounds; ++round) {
            List<NativeRef.Reference> refs = unclosedRound(files, objects, () -> {});
            collectUntil("round " + round + " collected", () -> allReleased(refs));
        }
        // 13 rounds of files were made and dropped; without the cleaner all would stay
        long growth = HeapProbe.inUse() - before;
        assertTrue("held " + growth + " bytes, one round is " + oneRound[0], growth < 3 * oneRound[0]);
    }

    /** Makes unclosed files, runs {@code whileHeld} while they are reachable, drops them. */
    private static List<NativeRef.Reference> unclosedRound(int files, int objects, Runnable whileHeld) {
        List<TransferFile> held = new ArrayList<>();
        for (int i = 0; i < files; ++i) held.add(unclosedFile(objects, null));
        whileHeld.run();
        List<NativeRef.Reference> refs = new ArrayList<>();
        for (TransferFile f : held) refs.add(NativeRef.referenceOf(f));
        return refs;
    }

    static final class Stop extends RuntimeException {
        private static final long serialVersionUID = 1L;

        Stop() {
            super("stop");
        }
    }

    @Test
    public void aThrowingHandlerDuringOpenOrSaveLosesNoRecord() throws Exception {
        // A basket without BID (one error) after 2000 objects: enough that 20 read files
        // hold several slabs of the memory pool, whatever earlier tests left in it.
        StringBuilder data = new StringBuilder("<Demo.Items BID=\"b1\">\n");
        for (int i = 0; i < 2000; ++i)
            data.append("<Demo.Items.Item TID=\"").append(i).append("\"><name>item number ").append(i)
                    .append(" with a text of some length</name></Demo.Items.Item>\n");
        data.append("</Demo.Items>\n<Demo.Items></Demo.Items>\n");
        Path dir = TestSupport.tempDir("throwing");
        String file = TestSupport.write(dir.resolve("one-error.xtf"), TestSupport.xtf("s", data.toString())).toString();

        // what 20 read files hold
        long before = HeapProbe.inUse();
        List<TransferFile> held = new ArrayList<>();
        for (int i = 0; i < 20; ++i) held.add(TransferFile.open(file));
        long twenty = HeapProbe.inUse() - before;
        for (TransferFile f : held) f.close();
        assertEquals(20, lib.errors.size());
        assertTrue("20 files hold memory: " + twenty, twenty > 1_000_000);

        List<YoxError> seen = new ArrayList<>();
        Yox.setErrorHandler(e -> {
            seen.add(e);
            throw new Stop();
        });
        before = HeapProbe.inUse();
        for (int i = 0; i < 200; ++i) {
            assertThrows(Stop.class, () -> TransferFile.open(file));
            assertThrows(Stop.class, () -> yox_javaJNI.yox_open(file, 0, null));
        }
        long growth = HeapProbe.inUse() - before;
        assertEquals(400, seen.size());
        assertTrue("400 interrupted opens hold " + growth + " bytes, 20 files " + twenty,
                growth < twenty / 2);

        // saving reports a missing model: the exception leaves save, the file stays usable
        try (TransferFile f = TransferFile.create(dir.resolve("saved.xtf").toString())) {
            assertThrows(Stop.class, f::save);
            assertFalse(f.isClosed());
            try (Basket b = f.newBasket("Demo.Items", "b1")) {
                assertEquals("b1", b.getOid());
            }
        }
        assertEquals(401, seen.size());
    }

    @Test
    public void clearingTheErrorListGivesItsMemoryBack() throws Exception {
        String message = "x".repeat(1000);
        final int errors = 5000;
        Yox.setErrorHandler(null);
        long listener = yox_javaJNI.yox_seterrlistener(0);  // errors are only kept
        try {
            long before = HeapProbe.inUse();
            for (int i = 0; i < errors; ++i) yox_javaJNI.yox_issueerr(message);
            long oneRound = HeapProbe.inUse() - before;
            assertTrue("the error list holds memory: " + oneRound, oneRound > 2_000_000);
            Yox.clearErrors();
            for (int round = 0; round < 7; ++round) {
                for (int i = 0; i < errors; ++i) yox_javaJNI.yox_issueerr(message);
                Yox.clearErrors();
            }
            long growth = HeapProbe.inUse() - before;
            assertTrue("eight rounds hold " + growth + " bytes, one round " + oneRound,
                    growth < 2 * oneRound);

            // the errors the package delivers to a handler are dropped when its call returns
            yox_javaJNI.yox_seterrlistener(listener);
            List<YoxError> seen = new ArrayList<>();
            Yox.setErrorHandler(seen::add);
            for (int round = 0; round < 8; ++round)
                for (int i = 0; i < errors; ++i) Yox.issueError(message);
            growth = HeapProbe.inUse() - before;
            assertTrue("delivered errors hold " + growth + " bytes, one round " + oneRound,
                    growth < 2 * oneRound);
            assertEquals(8 * errors, seen.size());
            // the numbers go on across a clearing
            int last = Integer.parseInt(seen.get(seen.size() - 1).number());
            Yox.clearErrors();
            Yox.issueError("after");
            assertEquals(Integer.toString(last + 1), seen.get(seen.size() - 1).number());
        } finally {
            yox_javaJNI.yox_seterrlistener(listener);
        }
    }

    @Test
    public void theReadResultTellsAWholeDocumentFromAPart() throws Exception {
        Path dir = TestSupport.tempDir("result");
        String doc = TestSupport.xtf("s", "<Demo.Items BID=\"b1\"></Demo.Items>\n");
        String whole = TestSupport.write(dir.resolve("whole.xtf"), doc).toString();
        // ends after the first basket
        String cut = TestSupport.write(dir.resolve("cut.xtf"), doc.substring(0, doc.indexOf("</DATASECTION>")))
                .toString();
        try (TransferFile f = TransferFile.open(whole)) {
            assertEquals(Yox.OK, f.readResult());
            assertTrue(f.readComplete());
        }
        assertEquals(List.of(), lib.messages());
        try (TransferFile f = TransferFile.open(cut)) {
            assertEquals(Yox.ERR_READ, f.readResult());
            assertFalse(f.readComplete());
            try (Basket b = f.getBasket("b1")) {
                assertEquals("Demo.Items", b.getTopic());  // what came before the cut
            }
        }
        assertNotEquals(List.of(), lib.messages());
        try (TransferFile f = TransferFile.create(dir.resolve("new.xtf").toString())) {
            assertTrue(f.readComplete());
        }
        assertEquals(Yox.ERR_READ, Native.yox_getreadresult(0));
    }
}
