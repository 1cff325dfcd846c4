// The Java side of bench_goals' Java walk: opens a file, walks every value through the
// ch.yox layer (every basket and object, every attribute with all its values through
// YoxObject.attributes(), structure values recursively, closing every wrapper), and then
// walks it again for each line "walk" on standard input, writing the seconds of each walk.
// Two walks before the first line let the JIT compile the walk.
//
//   java -Djava.library.path=DIR -cp yox.jar:bench_walk.jar WalkBench FILE
import ch.yox.Basket;
import ch.yox.Library;
import ch.yox.TransferFile;
import ch.yox.YoxObject;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.List;

public final class WalkBench {
    private long objects;
    private long values;
    private long chars;

    private static int length(String s) {
        return s == null ? 0 : s.length();
    }

    private void walk(YoxObject o) {
        ++objects;
        chars += length(o.getTag()) + length(o.getOid()) + length(o.getRefOid());
        for (List<Object> attr : o.attributes().values()) {
            for (Object value : attr) {
                ++values;
                if (value instanceof String) {
                    chars += ((String) value).length();
                } else {
                    try (YoxObject v = (YoxObject) value) {
                        if (v != null) walk(v);
                    }
                }
            }
        }
    }

    private void walk(TransferFile file) {
        objects = values = chars = 0;
        for (Basket basket : file) {
            try (basket) {
                chars += length(basket.getOid()) + length(basket.getTopic());
                for (YoxObject o : basket) {
                    try (o) {
                        walk(o);
                    }
                }
            }
        }
    }

    public static void main(String[] args) throws Exception {
        WalkBench bench = new WalkBench();
        try (Library lib = new Library();
             TransferFile file = TransferFile.open(args[0])) {
            if (!file.readComplete()) throw new IllegalStateException("cannot read " + args[0]);
            bench.walk(file);
            bench.walk(file);
            System.out.println("ready " + bench.objects + " " + bench.values);
            System.out.flush();
            BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
            for (String line; (line = in.readLine()) != null && line.equals("walk");) {
                long t0 = System.nanoTime();
                bench.walk(file);
                double seconds = (System.nanoTime() - t0) / 1e9;
                System.out.println(seconds + " " + bench.objects + " " + bench.values);
                System.out.flush();
            }
        }
    }
}
