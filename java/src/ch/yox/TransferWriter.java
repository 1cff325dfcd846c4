package ch.yox;

/**
 * A transfer file written one object at a time, with the bytes {@link TransferFile#save}
 * writes for the same content: baskets and objects in the order given, each object's
 * attributes in the order of the model. The file is written to a temporary file beside
 * the target and replaces it only at {@link #commit}; {@link #close} without a commit
 * (say, when try-with-resources leaves on an exception) leaves the target as it was.
 */
public final class TransferWriter implements AutoCloseable {
    private final String path;
    private long handle;

    private TransferWriter(long h, String path) {
        this.handle = h;
        this.path = path;
    }

    /**
     * Starts writing {@code path} with the header texts (either may be null) and the
     * model basket that gives the attribute order. Throws when the target cannot be
     * written or the model is null (reported).
     */
    public static TransferWriter open(String path, Basket model, String sender, String comment) {
        long h;
        try {
            h = Native.yox_writeropen(path, model == null ? 0 : model.handle(), sender, comment);
        } finally {
            Yox.dropDeliveredErrors();
        }
        if (h == 0) throw new YoxException("cannot write '" + path + "'", Yox.ERR_WRITE);
        return new TransferWriter(h, path);
    }

    /**
     * Starts writing {@code path} with the header of {@code header} (its format, version,
     * sender, comment and models): an XTF 2.3 header gives an XTF 2.3 file.
     */
    public static TransferWriter open(String path, Basket model, TransferFile header) {
        long h;
        try {
            h = Native.yox_writeropenhead(path, model == null ? 0 : model.handle(),
                    header == null ? 0 : header.handle());
        } finally {
            Yox.dropDeliveredErrors();
        }
        if (h == 0) throw new YoxException("cannot write '" + path + "'", Yox.ERR_WRITE);
        return new TransferWriter(h, path);
    }

    private long handle() {
        if (handle == 0) throw new IllegalStateException("TransferWriter is closed");
        return handle;
    }

    private void check(int rc, String what) {
        if (rc != Yox.OK) throw new YoxException(what + " of '" + path + "' failed", rc);
    }

    /** Starts a new basket (ending the one before). */
    public void basket(String topic, String bid, int consistency) {
        try {
            check(Native.yox_writerbasket(handle(), topic, bid, consistency), "a basket");
        } finally {
            Yox.dropDeliveredErrors();
        }
    }

    /** Starts a new basket like {@code basket} (tag, BID, codes; not its objects). */
    public void basket(Basket basket) {
        try {
            check(Native.yox_writerbasketof(handle(), basket.handle()), "a basket");
        } finally {
            Yox.dropDeliveredErrors();
        }
    }

    /** Writes an object into the current basket; the object stays the caller's. */
    public void write(YoxObject object) {
        try {
            check(Native.yox_writerobject(handle(), object.handle()), "an object");
        } finally {
            Yox.dropDeliveredErrors();
        }
    }

    /** Ends the document and puts it in place of the target; throws when that failed. */
    public void commit() {
        long h = handle();
        handle = 0;
        try {
            check(Native.yox_writerclose(h), "writing");
        } finally {
            Yox.dropDeliveredErrors();
        }
    }

    /** Without a commit before: gives the writer up, the target stays as it was. */
    @Override
    public void close() {
        if (handle == 0) return;
        long h = handle;
        handle = 0;
        Native.yox_writerabort(h);
    }
}
