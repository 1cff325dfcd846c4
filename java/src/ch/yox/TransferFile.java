package ch.yox;

import ch.yox.swig.yox_javaJNI;

/**
 * A transfer file: header, baskets and the model basket that gives the order of the
 * attributes when saving. Closing gives back this reference without saving.
 */
public final class TransferFile extends NativeRef implements Iterable<Basket> {
    private final String path;

    private TransferFile(long h, String path) {
        super(h, yox_javaJNI::yox_close);
        this.path = path;
    }

    /** Takes over a file record without a path (the header of a stream). */
    static TransferFile wrapHeader(long h) {
        if (h == 0) throw new YoxException("no header");
        return new TransferFile(h, null);
    }

    /** Reads an existing file completely; problems go to the error handler. */
    public static TransferFile open(String path) {
        return open(path, 0, null);
    }

    /** Reads the file when it exists, else gives a new, empty one for that path. */
    public static TransferFile openOrCreate(String path) {
        return open(path, Yox.OPEN_ALLOW_MISSING, null);
    }

    /** A new, empty file for the path; an existing file there is not read. */
    public static TransferFile create(String path) {
        return open(path, Yox.OPEN_ALLOW_MISSING | Yox.OPEN_SKIP_READ, null);
    }

    /** Opens with flags (Yox.OPEN_*); throws when the library gives no file. */
    public static TransferFile open(String path, int flags, String model) {
        long h;
        try {
            h = yox_javaJNI.yox_open(path, flags, model);
        } finally {
            Yox.dropDeliveredErrors();
        }
        if (h == 0) throw new YoxException("cannot open '" + path + "'");
        return new TransferFile(h, path);
    }

    /**
     * Whether opening read the whole document: {@link Yox#OK} when it did (problems with
     * single values may have been reported), {@link Yox#ERR_READ} when reading could not
     * start, stopped at an XML error or the document was refused, so that this file holds
     * only part of it or nothing. {@link Yox#OK} for a file that was not read (a new one).
     */
    public int readResult() {
        return Native.yox_getreadresult(handle());
    }

    /** Whether opening read the whole document; do not save a file that it did not. */
    public boolean readComplete() {
        return readResult() == Yox.OK;
    }

    /** The path given when opening. */
    public String path() {
        return path;
    }

    /** Writes the file to its path; needs a model basket. */
    public void save() {
        long h = handle();
        int rc;
        try {
            rc = yox_javaJNI.yox_save(h);
        } finally {
            Yox.dropDeliveredErrors();
        }
        if (rc == Yox.ERR_NOMODEL) throw new YoxException("'" + path + "' has no model basket", rc);
        if (rc != Yox.OK) throw new YoxException("cannot write '" + path + "'", rc);
    }

    /** Writes the file to another path, as {@link #save} writes it; the file keeps its path. */
    public void saveAs(String target) {
        long h = handle();
        int rc;
        try {
            rc = Native.yox_saveas(h, target);
        } finally {
            Yox.dropDeliveredErrors();
        }
        if (rc == Yox.ERR_NOMODEL) throw new YoxException("'" + path + "' has no model basket", rc);
        if (rc != Yox.OK) throw new YoxException("cannot write '" + target + "'", rc);
    }

    /**
     * Checks the file against its model basket ({@link #setModel}), as yox_validate does:
     * each problem goes to the error handler as a {@link YoxError#SEMANTIC_ERROR} with the
     * basket and object, and the line and column of the object. Returns the number of
     * problems (0: the file is valid). Throws YoxException when the file has no model
     * basket or the check could not finish (memory ran out).
     */
    public int validate() {
        int rc;
        try {
            rc = Native.yox_validate(handle());
        } finally {
            Yox.dropDeliveredErrors();
        }
        if (rc == Yox.ERR_NOMODEL) throw new YoxException("'" + path + "' has no model basket", rc);
        if (rc < 0) throw new YoxException("'" + path + "' could not be checked", rc);
        return rc;
    }

    /**
     * Checks several files as one transfer, as yox_validatefiles does: references between
     * them resolve, against the model basket of the first file that has one. Returns the
     * number of problems; throws YoxException as {@link #validate} does.
     */
    public static int validate(java.util.List<TransferFile> files) {
        long[] handles = new long[files.size()];
        for (int i = 0; i < handles.length; ++i) handles[i] = files.get(i).handle();
        int rc;
        try {
            rc = Native.yox_validatefiles(handles, handles.length);
        } finally {
            Yox.dropDeliveredErrors();
        }
        if (rc == Yox.ERR_NOMODEL) throw new YoxException("no file has a model basket", rc);
        if (rc < 0) throw new YoxException("the files could not be checked", rc);
        return rc;
    }

    /** The header's VERSION as read or set ("2.2", "2.3"); null for a new file. */
    public String getVersion() {
        return yox_javaJNI.yox_getheadversion(handle());
    }

    /**
     * Sets the transfer format the file is written in: "2.2" or "2.3". Throws
     * IllegalArgumentException for any other value (the file stays as it was).
     */
    public void setVersion(String version) {
        int rc;
        try {
            rc = Native.yox_setheadversion(handle(), version);
        } finally {
            Yox.dropDeliveredErrors();
        }
        if (rc != Yox.OK)
            throw new IllegalArgumentException("the version must be \"2.2\" or \"2.3\", not " + version);
    }

    /**
     * The format the file is written in, "2.2" or "2.3": the namespace it was read in or
     * the version set. A 2.2-namespace file whose header says VERSION="2.3" gives "2.2".
     */
    public String getFormat() {
        return Native.yox_getheadformat(handle());
    }

    /** One entry of the header's MODELS list; version and uri may be null. */
    public record HeadModel(String name, String version, String uri) {}

    /** The header's MODELS list, in order (a copy). */
    public java.util.List<HeadModel> getModels() {
        long h = handle();
        int n = Native.yox_getheadmodelcount(h);
        java.util.List<HeadModel> models = new java.util.ArrayList<>(n);
        for (int i = 0; i < n; i++)
            models.add(new HeadModel(Native.yox_getheadmodelname(h, i),
                    Native.yox_getheadmodelversion(h, i), Native.yox_getheadmodeluri(h, i)));
        return models;
    }

    /** Appends an entry to the MODELS list. */
    public void addModel(String name, String version, String uri) {
        if (name == null) throw new IllegalArgumentException("a model needs a name");
        Native.yox_addheadmodel(handle(), name, version, uri);
    }

    /** The content of an XTF 2.3 header's ALIAS element as read, or null. */
    public String getAlias() {
        return Native.yox_getheadalias(handle());
    }

    public void setAlias(String content) {
        Native.yox_setheadalias(handle(), content);
    }

    /** The content of an XTF 2.3 header's OIDSPACES element as read, or null. */
    public String getOidSpaces() {
        return Native.yox_getheadoidspaces(handle());
    }

    public void setOidSpaces(String content) {
        Native.yox_setheadoidspaces(handle(), content);
    }

    /** Empties the MODELS list. */
    public void clearModels() {
        Native.yox_clearheadmodels(handle());
    }

    public String getSender() {
        return yox_javaJNI.yox_getheadsender(handle());
    }

    public void setSender(String sender) {
        yox_javaJNI.yox_setheadsender(handle(), sender);
    }

    public String getComment() {
        return yox_javaJNI.yox_getheadcomment(handle());
    }

    public void setComment(String comment) {
        yox_javaJNI.yox_setheadcomment(handle(), comment);
    }

    /** The model basket (a new reference), or null. */
    public Basket getModel() {
        return Basket.wrap(yox_javaJNI.yox_getmodel(handle()));
    }

    /** Sets the model basket (the file keeps its own reference); null removes it. */
    public void setModel(Basket model) {
        yox_javaJNI.yox_setmodel(handle(), model == null ? 0 : model.handle());
    }

    /** Appends a new, empty basket. */
    public Basket newBasket() {
        return Basket.wrap(yox_javaJNI.yox_newbasket(handle()));
    }

    /** Appends a new, empty basket of a topic with a BID. */
    public Basket newBasket(String topic, String bid) {
        Basket b = newBasket();
        b.setTopic(topic);
        b.setOid(bid);
        return b;
    }

    /** The first basket with that BID, or null. */
    public Basket getBasket(String bid) {
        return Basket.wrap(yox_javaJNI.yox_getbasket(handle(), bid));
    }

    /** A walk over the baskets. */
    public Cursor<Basket> baskets() {
        return new Cursor<>(yox_javaJNI.yox_iteratorbasket(handle()), yox_javaJNI::yox_nextbasket,
                Basket::wrap, yox_javaJNI::yox_releasebasket);
    }

    @Override
    public Cursor<Basket> iterator() {
        return baskets();
    }}
