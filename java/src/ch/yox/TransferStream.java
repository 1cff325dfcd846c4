package ch.yox;

import ch.yox.swig.yox_javaJNI;

import java.util.Iterator;
import java.util.NoSuchElementException;

/**
 * A transfer file read one object at a time, for files larger than memory: iterating
 * gives every object of every basket in document order, each as soon as it is read; the
 * stream keeps nothing of an object it handed out, so memory holds the objects the caller
 * holds. It closes itself at the end of the iteration, and try-with-resources closes it
 * when a walk ends early:
 *
 * <pre>
 * try (TransferStream s = TransferStream.open(path)) {
 *     for (YoxObject o : s) {
 *         try (o) { ... }
 *     }
 *     if (!s.readComplete()) ...
 * }
 * </pre>
 *
 * <p>The problems go to the error handler as they are read, the same as
 * {@link TransferFile#open} reports. The baskets hold no objects: {@link #currentBasket}
 * gives the one being read. A stream is walked once and by one thread at a time.
 */
public final class TransferStream extends NativeRef implements Iterable<YoxObject> {
    private final String path;
    private boolean walked;
    private boolean ended;
    private int result = Yox.ERR_READ;
    private String version, sender, comment;

    private TransferStream(long h, String path) {
        super(h, Native::yox_streamclose);
        this.path = path;
    }

    /** Opens a file for streaming; throws when it does not exist (reported). */
    public static TransferStream open(String path) {
        long h;
        try {
            h = Native.yox_streamopen(path);
        } finally {
            Yox.dropDeliveredErrors();
        }
        if (h == 0) throw new YoxException("cannot open '" + path + "'");
        return new TransferStream(h, path);
    }

    public String path() {
        return path;
    }

    /** The objects of the file, once; the stream closes itself at their end. */
    @Override
    public Iterator<YoxObject> iterator() {
        if (walked) throw new IllegalStateException("a stream can be walked once");
        walked = true;
        return new Iterator<>() {
            private YoxObject next;

            @Override
            public boolean hasNext() {
                if (next == null && !isClosed()) next = fetch();
                return next != null;
            }

            @Override
            public YoxObject next() {
                if (!hasNext()) throw new NoSuchElementException();
                YoxObject o = next;
                next = null;
                return o;
            }
        };
    }

    /** The next object, across baskets; null at the end, which closes the stream. */
    private YoxObject fetch() {
        try {
            while (true) {
                long o = Native.yox_streamnext(handle());
                if (o != 0) return YoxObject.adopt(o);
                long b = Native.yox_streamnextbasket(handle());
                if (b == 0) break;
                keepHeader();
                yox_javaJNI.yox_releasebasket(b);
            }
        } finally {
            Yox.dropDeliveredErrors();
        }
        end();
        return null;
    }

    private void keepHeader() {
        if (version != null || sender != null || comment != null) return;
        version = Native.yox_streamheadversion(handle());
        sender = Native.yox_streamheadsender(handle());
        comment = Native.yox_streamheadcomment(handle());
    }

    private void end() {
        if (ended) return;
        ended = true;
        keepHeader();
        result = Native.yox_streamreadresult(handle());
        close();
    }

    /** The basket being read (no objects), or null before the first and after the end. */
    public Basket currentBasket() {
        return isClosed() ? null : Basket.adopt(Native.yox_streambasket(handle()));
    }

    /** Header texts, null until read (they precede the first basket). */
    /**
     * A new file record holding the header read so far (version, sender, comment and
     * models, no baskets), for {@link TransferWriter#open(String, Basket, TransferFile)}.
     */
    public TransferFile head() {
        return TransferFile.wrapHeader(Native.yox_streamhead(handle()));
    }

    public String getVersion() {
        return isClosed() ? version : Native.yox_streamheadversion(handle());
    }

    public String getSender() {
        return isClosed() ? sender : Native.yox_streamheadsender(handle());
    }

    public String getComment() {
        return isClosed() ? comment : Native.yox_streamheadcomment(handle());
    }

    /**
     * {@link Yox#OK} once the whole document was read, {@link Yox#ERR_READ} when reading
     * could not start, stopped at an XML error or was refused, and while the end was not
     * reached (also for a stream closed before its end).
     */
    public int readResult() {
        return isClosed() ? result : Native.yox_streamreadresult(handle());
    }

    /** Whether the whole document was read; do not keep what a stream gave when not. */
    public boolean readComplete() {
        return readResult() == Yox.OK;
    }
}
