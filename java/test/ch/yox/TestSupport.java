package ch.yox;

import ch.yox.swig.yox_javaJNI;

import org.junit.rules.ExternalResource;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.function.Consumer;

/** Shared pieces of the binding's tests. */
final class TestSupport {
    private TestSupport() {}

    /** A file of the test data directory (system property yox.test.data). */
    static Path data(String name) {
        return Paths.get(System.getProperty("yox.test.data", "src/yox_java/test/data")).resolve(name);
    }

    /** A fresh directory under yox.test.tmp. */
    static Path tempDir(String prefix) throws IOException {
        Path base = Paths.get(System.getProperty("yox.test.tmp", System.getProperty("java.io.tmpdir")));
        Files.createDirectories(base);
        return Files.createTempDirectory(base, prefix);
    }

    static Path write(Path file, String content) throws IOException {
        return Files.write(file, content.getBytes(StandardCharsets.UTF_8));
    }

    /** A minimal XTF 2.2 document around the given DATASECTION content. */
    static String xtf(String sender, String data) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                + "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">\n"
                + "<HEADERSECTION SENDER=\"" + sender + "\" VERSION=\"2.2\"><ALIAS/></HEADERSECTION>\n"
                + "<DATASECTION>\n" + data + "</DATASECTION>\n</TRANSFER>\n";
    }

    /** An object in document order: tag, oid, reference and every value, nested values inline. */
    static String describe(YoxObject o) {
        StringBuilder s = new StringBuilder(String.valueOf(o.getTag()));
        if (o.getOid() != null) s.append('#').append(o.getOid());
        if (o.getRefOid() != null) s.append("->").append(o.getRefOid());
        s.append('{');
        for (int i = 0; i < o.xmlElementCount(); ++i) {
            s.append(o.xmlElementAttr(i)).append('[').append(o.xmlElementValueIndex(i)).append("]=");
            String text = o.xmlElementText(i);
            if (text != null) {
                s.append(text);
            } else {
                try (YoxObject v = o.xmlElementObject(i)) {
                    s.append(describe(v));
                }
            }
            s.append(';');
        }
        return s.append('}').toString();
    }

    /** Every basket (BID and topic) with the descriptions of its objects. */
    static Map<String, List<String>> contents(TransferFile f) {
        Map<String, List<String>> m = new LinkedHashMap<>();
        for (Basket b : f) {
            try (b) {
                List<String> objects = new ArrayList<>();
                for (YoxObject o : b) {
                    try (o) {
                        objects.add(describe(o));
                    }
                }
                m.put(b.getOid() + " " + b.getTopic(), objects);
            }
        }
        return m;
    }

    /** An object through YoxObject.attributes: tag, oid, reference, values recursively (closed). */
    static String byAttributes(YoxObject o) {
        StringBuilder s = new StringBuilder(String.valueOf(o.getTag()));
        s.append('#').append(o.getOid()).append("->").append(o.getRefOid()).append('{');
        for (Map.Entry<String, List<Object>> a : o.attributes().entrySet()) {
            s.append(a.getKey()).append('=');
            for (Object v : a.getValue()) {
                if (v instanceof YoxObject) {
                    try (YoxObject value = (YoxObject) v) {
                        s.append(byAttributes(value));
                    }
                } else {
                    s.append('"').append(v).append('"');
                }
                s.append(',');
            }
            s.append(';');
        }
        return s.append('}').toString();
    }

    /** The same through the calls per attribute and value of yox_javaJNI. */
    static String byCalls(long o) {
        StringBuilder s = new StringBuilder(String.valueOf(yox_javaJNI.yox_getobjecttag(o)));
        s.append('#').append(yox_javaJNI.yox_getobjectoid(o)).append("->").append(yox_javaJNI.yox_getobjectrefoid(o));
        s.append('{');
        for (int i = 0, n = yox_javaJNI.yox_getattrcount(o); i < n; ++i) {
            String name = yox_javaJNI.yox_getattrname(o, i);
            s.append(name).append('=');
            for (int k = 0, count = yox_javaJNI.yox_getattrvaluecount(o, name); k < count; ++k) {
                String text = yox_javaJNI.yox_getattrprim(o, name, k);
                if (text != null) {
                    s.append('"').append(text).append('"');
                } else {
                    long v = yox_javaJNI.yox_getattrobj(o, name, k);
                    s.append(byCalls(v));
                    yox_javaJNI.yox_releaseobject(v);
                }
                s.append(',');
            }
            s.append(';');
        }
        return s.append('}').toString();
    }

    /** Checks that every object of the file reads the same both ways. */
    static void attributesMatchCalls(TransferFile f) {
        for (Basket b : f) {
            try (b) {
                for (YoxObject o : b) {
                    try (o) {
                        String expected = byCalls(o.handle());
                        String got = byAttributes(o);
                        if (!expected.equals(got)) throw new AssertionError("expected " + expected + " got " + got);
                    }
                }
            }
        }
    }

    /** Whether {@code needle} occurs in {@code hay}. */
    static boolean contains(byte[] hay, byte[] needle) {
        outer:
        for (int i = 0; i + needle.length <= hay.length; ++i) {
            for (int j = 0; j < needle.length; ++j)
                if (hay[i + j] != needle[j]) continue outer;
            return true;
        }
        return false;
    }

    /**
     * Starts the library for one test and collects the errors it reports; ends it and
     * puts the previous error handler back afterwards.
     */
    static final class LibraryRule extends ExternalResource {
        final List<YoxError> errors = new ArrayList<>();
        private Consumer<YoxError> previous;

        @Override
        protected void before() {
            Yox.init();
            previous = Yox.setErrorHandler(errors::add);
        }

        @Override
        protected void after() {
            Yox.end();
            Yox.setErrorHandler(previous);
        }

        List<String> messages() {
            List<String> m = new ArrayList<>();
            for (YoxError e : errors) m.add(e.message());
            return m;
        }
    }
}
