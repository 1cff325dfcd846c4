import ch.yox.Basket;
import ch.yox.Library;
import ch.yox.TransferFile;
import ch.yox.YoxError;
import ch.yox.YoxObject;

import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * Prints a summary of a transfer file: header, and for each basket its topic, BID and
 * the number of objects of each class.
 *
 *   java -Djava.library.path=DIR -cp yox.jar:. Summary FILE.xtf
 */
public final class Summary {
    public static void main(String[] args) {
        if (args.length != 1) {
            System.err.println("usage: Summary FILE.xtf");
            System.exit(2);
        }
        List<YoxError> errors = new ArrayList<>();
        try (Library lib = new Library(errors::add)) {
            TransferFile file;
            try {
                file = TransferFile.open(args[0]);
            } catch (RuntimeException e) {
                errors.forEach(err -> System.err.println(err));
                System.exit(1);
                return;
            }
            try (file) {
                System.out.println("file:    " + Paths.get(args[0]).getFileName());
                System.out.println("version: " + file.getVersion());
                System.out.println("sender:  " + file.getSender());
                if (file.getComment() != null) System.out.println("comment: " + file.getComment());
                int baskets = 0, objects = 0;
                for (Basket basket : file) {
                    try (basket) {
                        Map<String, Integer> perClass = new TreeMap<>();
                        int n = 0;
                        for (YoxObject o : basket) {
                            try (o) {
                                perClass.merge(String.valueOf(o.getTag()), 1, Integer::sum);
                                ++n;
                            }
                        }
                        System.out.printf("basket %s (topic %s): %d objects%n", basket.getOid(),
                                basket.getTopic(), n);
                        perClass.forEach((cls, count) -> System.out.printf("  %-50s %6d%n", cls, count));
                        ++baskets;
                        objects += n;
                    }
                }
                System.out.printf("%d baskets, %d objects, %d errors%n", baskets, objects, errors.size());
            }
        }
        errors.forEach(err -> System.err.println(err));
    }
}
