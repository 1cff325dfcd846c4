package ch.yox.qarv;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;

/**
 * What a compilation read: every file with the SHA-256 of the bytes read, every directory
 * listed with the SHA-256 of its listing. The compilation's result depends on nothing else
 * but the command line and the compiler itself, so a caller that finds the same contents and
 * listings again may reuse the result. Written by {@code --read-list FILE}:
 *
 * <pre>
 * qarv read list 1
 * F HASH PATH        a file read: HASH the SHA-256 of its bytes, in hexadecimal
 * D HASH PATH        a directory listed: HASH the SHA-256 of its listing, or "-" when it
 *                    could not be listed (it does not exist, is no directory, or is unreadable)
 * end
 * </pre>
 *
 * PATH is absolute, in UTF-8, with "\\" written "\\\\", a line feed "\\n" and a carriage return
 * "\\r". The listing of a directory is, for each name of a regular file ending in ".ili" (in any
 * case), its UTF-8 bytes and a NUL byte, in the byte order of the names. A file that could not be
 * read makes the list incomplete: then no list is written at all.
 */
final class ReadList {
    private final Set<String> lines = new LinkedHashSet<>();
    private boolean complete = true;

    /** Notes the bytes read from a file. */
    void file(Path path, byte[] bytes) {
        lines.add("F " + hex(sha256(bytes)) + " " + escape(path.toAbsolutePath().toString()));
    }

    /** Notes that a file could not be read, so that no list is given. */
    void unreadable() {
        complete = false;
    }

    /** Notes the listing of a directory: the names that {@link #listing} gives. */
    void directory(File dir, File[] iliFiles) {
        String hash = "-";
        if (iliFiles != null) {
            List<byte[]> names = new ArrayList<>();
            for (File f : iliFiles) {
                names.add(f.getName().getBytes(StandardCharsets.UTF_8));
            }
            names.sort(Arrays::compareUnsigned);
            MessageDigest md = newDigest();
            for (byte[] n : names) {
                md.update(n);
                md.update((byte) 0);
            }
            hash = hex(md.digest());
        }
        lines.add("D " + hash + " " + escape(dir.getAbsolutePath()));
    }

    /** The regular files ending in ".ili" of a directory, or null when it cannot be listed. */
    static File[] listing(File dir) {
        return dir.listFiles((d, name) -> name.toLowerCase().endsWith(".ili")
                && Files.isRegularFile(new File(d, name).toPath()));
    }

    /** Writes the list to the file, or empties the file when the list is incomplete. */
    void write(File to) throws IOException {
        StringBuilder text = new StringBuilder();
        if (complete) {
            text.append("qarv read list 1\n");
            for (String line : lines) {
                text.append(line).append('\n');
            }
            text.append("end\n");
        }
        Files.write(to.toPath(), text.toString().getBytes(StandardCharsets.UTF_8));
    }

    static String escape(String path) {
        StringBuilder s = new StringBuilder(path.length());
        for (int i = 0; i < path.length(); i++) {
            char c = path.charAt(i);
            if (c == '\\') {
                s.append("\\\\");
            } else if (c == '\n') {
                s.append("\\n");
            } else if (c == '\r') {
                s.append("\\r");
            } else {
                s.append(c);
            }
        }
        return s.toString();
    }

    private static MessageDigest newDigest() {
        try {
            return MessageDigest.getInstance("SHA-256");
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException("SHA-256 is not available", e);
        }
    }

    private static byte[] sha256(byte[] bytes) {
        return newDigest().digest(bytes);
    }

    private static String hex(byte[] digest) {
        StringBuilder s = new StringBuilder(2 * digest.length);
        for (byte b : digest) {
            s.append(Character.forDigit((b >> 4) & 15, 16)).append(Character.forDigit(b & 15, 16));
        }
        return s.toString();
    }
}
