package ch.yox;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertThrows;

import ch.yox.swig.yox_javaJNI;

import org.junit.Rule;
import org.junit.Test;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicReference;

/** The delivery of the library's errors to Java through Yox.errcb. */
public class ErrorBridgeTest {
    @Rule
    public final TestSupport.LibraryRule lib = new TestSupport.LibraryRule();

    @Test
    public void openingAMissingFileReportsOneError() throws Exception {
        String name = TestSupport.tempDir("missing").resolve("absent.xtf").toString();
        assertEquals(0L, yox_javaJNI.yox_open(name, 0, null));
        assertEquals(1, lib.errors.size());
        YoxError e = lib.errors.get(0);
        assertEquals(YoxError.ERROR, e.tag());
        assertEquals("File '" + name + "' doesn't exist", e.message());
        assertThrows(YoxException.class, () -> TransferFile.open(name));
        assertEquals(2, lib.errors.size());
    }

    @Test
    public void everyKindOfErrorArrivesWithItsFields() {
        Yox.issueError("plain");
        Yox.issueSemanticError("semantic", "b1", null);
        Yox.issueSemanticError("semantic with object", "b1", "o1");
        Yox.issueParseError("parse", Yox.PARSEERR_INVALID, 12, 34);
        Yox.issueParseError("other", Yox.PARSEERR_OTHER, 0, 1);
        String[] expected = {
            YoxError.ERROR + ": plain",
            YoxError.SEMANTIC_ERROR + " basket b1: semantic",
            YoxError.SEMANTIC_ERROR + " basket b1 object o1: semantic with object",
            YoxError.PARSE_ERROR + " Invalid 12:34: parse",
            YoxError.PARSE_ERROR + " Other 0:1: other",
        };
        List<String> got = new ArrayList<>();
        for (YoxError e : lib.errors) got.add(e.toString());
        assertEquals(List.of(expected), got);
        // consecutive numbers
        int first = Integer.parseInt(lib.errors.get(0).number());
        for (int i = 0; i < lib.errors.size(); ++i)
            assertEquals(Integer.toString(first + i), lib.errors.get(i).number());
    }

    @Test
    public void callerMadeErrorObjectsAreDeliveredUnchanged() throws Exception {
        try (TransferFile f = TransferFile.create(TestSupport.tempDir("any").resolve("e.xtf").toString());
             Basket b = f.newBasket();
             YoxObject e = b.newObject("Demo.Errors.Custom", "c1")) {
            e.setValue("message", "custom");
            Yox.issueError(e);
            assertEquals(1, lib.errors.size());
            assertEquals("Demo.Errors.Custom", lib.errors.get(0).tag());
            assertEquals("c1", lib.errors.get(0).number());
            assertEquals("custom", lib.errors.get(0).message());
        }
    }

    @Test
    public void errorsOfAnotherThreadArriveOnThatThread() throws Exception {
        List<Thread> threads = new ArrayList<>();
        Yox.setErrorHandler(e -> {
            threads.add(Thread.currentThread());
            lib.errors.add(e);
        });
        AtomicReference<Throwable> failure = new AtomicReference<>();
        Thread worker = new Thread(() -> Yox.issueError("from the worker"), "yox-worker");
        worker.setUncaughtExceptionHandler((t, x) -> failure.set(x));
        worker.start();
        worker.join();
        assertEquals(null, failure.get());
        Yox.issueError("from the test");
        assertEquals(List.of("from the worker", "from the test"), lib.messages());
        assertEquals(List.of(worker, Thread.currentThread()), threads);
    }

    static final class Stop extends RuntimeException {
        private static final long serialVersionUID = 1L;

        Stop() {
            super("stop");
        }
    }

    @Test
    public void anExceptionOfTheHandlerStopsDeliveryUntilTheCallReturns() throws Exception {
        // Two baskets without BID: reading reports two errors in one call.
        Path file = TestSupport.write(TestSupport.tempDir("throw").resolve("two.xtf"),
                TestSupport.xtf("s", "<M.T></M.T>\n<M.T></M.T>\n"));
        List<YoxError> seen = new ArrayList<>();
        Yox.setErrorHandler(e -> {
            seen.add(e);
            throw new Stop();
        });
        assertThrows(Stop.class, () -> yox_javaJNI.yox_open(file.toString(), 0, null));
        assertEquals(1, seen.size());
        assertEquals(YoxError.PARSE_ERROR, seen.get(0).tag());
        // with the exception left behind, the next call delivers again
        Yox.setErrorHandler(seen::add);
        Yox.issueError("after");
        assertEquals(2, seen.size());
        assertEquals("after", seen.get(1).message());

        // without the throwing handler both errors of the file arrive
        seen.clear();
        try (TransferFile f = TransferFile.open(file.toString())) {
            assertEquals(2, seen.size());
        }
    }

    @Test
    public void resettingRestoresTheDefaultListenerAndSetupRestoresTheBridge() {
        Yox.setErrorHandler(null);
        Yox.issueError("to standard error only");
        assertEquals(List.of(), lib.errors);
        long stderr = yox_javaJNI.yox_seterrlistener(0);
        assertNotEquals(0L, stderr);
        assertEquals(0L, yox_javaJNI.yox_seterrlistener(stderr));

        Yox.setErrorHandler(lib.errors::add);
        long bridge = yox_javaJNI.yox_seterrlistener(0);
        yox_javaJNI.yox_seterrlistener(bridge);
        assertNotEquals(stderr, bridge);
        Yox.issueError("back");
        assertEquals(List.of("back"), lib.messages());

        // the raw bridge methods directly: reset, then setup again
        Yox.yox_reseterrcb();
        Yox.issueError("again to standard error");
        Yox.yox_setuperrcb();
        Yox.issueError("bridged");
        assertEquals(List.of("back", "bridged"), lib.messages());
    }
}
