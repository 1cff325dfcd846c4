package ch.yox;

import static org.junit.Assert.assertEquals;

import org.junit.Rule;
import org.junit.Test;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.Callable;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * Several threads use the library at once, each with its own files: 8 threads read 50
 * files each, walk every value and compare it with what was written; each file reports
 * one error, delivered on the thread that read it; every object reads the same through
 * YoxObject.attributes as through the calls per value.
 */
public class ThreadsTest {
    private static final int THREADS = 8, FILES = 50, OBJECTS = 20;

    @Rule
    public final TestSupport.LibraryRule lib = new TestSupport.LibraryRule();

    private static String name(int t, int k, int j) {
        return "Item " + t + "/" + k + "/" + j + " äöü <&> \uD83D\uDE00";
    }

    /** File k of thread t: a basket of items (texts, a structure, a point, a reference),
     *  then a basket without BID, which is reported. */
    private static String document(int t, int k) {
        StringBuilder d = new StringBuilder("<T.Items BID=\"b").append(t).append('_').append(k).append("\">\n");
        for (int j = 0; j < OBJECTS; ++j) {
            d.append("<T.Items.Item TID=\"o").append(j).append("\"><Name>")
                    .append(name(t, k, j).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;"))
                    .append("</Name><Count>").append(j * k).append("</Count>")
                    .append("<Part><T.Part><Label>p").append(j).append("</Label></T.Part></Part>")
                    .append("<Pos><COORD><C1>").append(t).append(".5</C1><C2>").append(j).append(".25</C2></COORD></Pos>");
            if (j > 0) d.append("<Prev REF=\"o").append(j - 1).append("\"/>");
            d.append("</T.Items.Item>\n");
        }
        d.append("</T.Items>\n<T.Items></T.Items>\n");
        return TestSupport.xtf("s" + t, d.toString());
    }

    /** What TestSupport.contents gives for file k of thread t. */
    private static Map<String, List<String>> expected(int t, int k) {
        List<String> objects = new ArrayList<>();
        for (int j = 0; j < OBJECTS; ++j) {
            StringBuilder s = new StringBuilder("T.Items.Item#o").append(j).append('{')
                    .append("Name[0]=").append(name(t, k, j)).append(';')
                    .append("Count[0]=").append(j * k).append(';')
                    .append("Part[0]=T.Part{Label[0]=p").append(j).append(";};")
                    .append("Pos[0]=COORD{C1[0]=").append(t).append(".5;C2[0]=").append(j).append(".25;};");
            if (j > 0) s.append("Prev[0]=null->o").append(j - 1).append("{};");
            objects.add(s.append('}').toString());
        }
        Map<String, List<String>> m = new java.util.LinkedHashMap<>();
        m.put("b" + t + "_" + k + " T.Items", objects);
        m.put("null T.Items", List.of());
        return m;
    }

    @Test
    public void eightThreadsReadTheirOwnFiles() throws Exception {
        Path dir = TestSupport.tempDir("threads");
        String[][] paths = new String[THREADS][FILES];
        for (int t = 0; t < THREADS; ++t)
            for (int k = 0; k < FILES; ++k)
                paths[t][k] = TestSupport.write(dir.resolve("t" + t + "-" + k + ".xtf"), document(t, k)).toString();

        Map<Thread, List<YoxError>> errors = new ConcurrentHashMap<>();
        Yox.setErrorHandler(e -> errors.computeIfAbsent(Thread.currentThread(), x -> new ArrayList<>()).add(e));

        ExecutorService pool = Executors.newFixedThreadPool(THREADS);
        CountDownLatch start = new CountDownLatch(1);
        AtomicBoolean stop = new AtomicBoolean();
        List<Future<Thread>> done = new ArrayList<>();
        try {
            for (int t = 0; t < THREADS; ++t) {
                final int thread = t;
                Callable<Thread> reader = () -> {
                    start.await();
                    try {
                        for (int k = 0; k < FILES && !stop.get(); ++k) {
                            try (TransferFile f = TransferFile.open(paths[thread][k])) {
                                assertEquals(paths[thread][k], expected(thread, k), TestSupport.contents(f));
                                TestSupport.attributesMatchCalls(f);
                                assertEquals("s" + thread, f.getSender());
                                assertEquals(true, f.readComplete());
                            }
                        }
                    } catch (Throwable e) {
                        stop.set(true);
                        throw e;
                    }
                    return Thread.currentThread();
                };
                done.add(pool.submit(reader));
            }
            start.countDown();
            for (Future<Thread> f : done) {
                List<YoxError> seen = errors.get(f.get());
                assertEquals(FILES, seen.size());
                for (YoxError e : seen) {
                    assertEquals(YoxError.PARSE_ERROR, e.tag());
                    assertEquals(OBJECTS + 7, e.line());
                }
            }
        } finally {
            // the library ends after the test: no reader may still be running then
            stop.set(true);
            start.countDown();
            pool.shutdown();
            pool.awaitTermination(10, TimeUnit.MINUTES);
        }
        assertEquals(THREADS, errors.size());
    }
}
