import ch.yox.Basket;
import ch.yox.Library;
import ch.yox.Native;
import ch.yox.NativeLibraries;
import ch.yox.TransferFile;
import ch.yox.YoxObject;

import java.io.File;

/**
 * Reads a transfer file through the jar's own loading of its native libraries and checks
 * where they came from, that they are of the jar's version and that nothing of the
 * unpacking is left behind.
 *   SelfLoading FILE.xtf EXPECTED_SOURCE
 * Prints "objects N" and "version V"; exits 1 with FAIL lines when a check fails.
 */
public final class SelfLoading {
    public static void main(String[] args) {
        int objects = 0;
        try (Library lib = new Library(); TransferFile file = TransferFile.open(args[0])) {
            for (Basket basket : file) {
                try (basket) {
                    for (YoxObject o : basket) {
                        try (o) {
                            ++objects;
                        }
                    }
                }
            }
        }
        String jarVersion = TransferFile.class.getPackage().getImplementationVersion();
        String nativeVersion = Native.yox_version();
        boolean ok = true;
        if (!args[1].equals(NativeLibraries.source())) {
            System.out.println("FAIL: libraries loaded from '" + NativeLibraries.source() + "'");
            ok = false;
        }
        if (jarVersion == null || !jarVersion.equals(nativeVersion)) {
            System.out.println("FAIL: jar version " + jarVersion + ", native library " + nativeVersion);
            ok = false;
        }
        File[] left = new File(System.getProperty("java.io.tmpdir"))
                .listFiles((dir, name) -> name.startsWith("yox-native-"));
        if (left != null && left.length > 0) {
            System.out.println("FAIL: left behind: " + left[0]);
            ok = false;
        }
        System.out.println("objects " + objects);
        System.out.println("version " + nativeVersion);
        System.exit(ok && objects > 0 ? 0 : 1);
    }
}
