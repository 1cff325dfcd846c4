package ch.yox;

import ch.yox.swig.yox_javaJNI;

/** A basket: the objects of one topic with a BID. */
public final class Basket extends NativeRef implements Iterable<YoxObject> {
    private Basket(long h) {
        super(h, yox_javaJNI::yox_releasebasket);
    }

    static Basket wrap(long h) {
        return h == 0 ? null : new Basket(h);
    }

    /** Takes over a raw basket handle with its reference; null for 0. */
    public static Basket adopt(long h) {
        return wrap(h);
    }

    /** The BID, or null. */
    public String getOid() {
        return yox_javaJNI.yox_getbasketoid(handle());
    }

    public void setOid(String bid) {
        yox_javaJNI.yox_setbasketoid(handle(), bid);
    }

    /** The topic, e.g. "Model.Topic", or null. */
    public String getTopic() {
        return yox_javaJNI.yox_getbaskettag(handle());
    }

    public void setTopic(String topic) {
        yox_javaJNI.yox_setbaskettag(handle(), topic);
    }

    public int getConsistency() {
        return yox_javaJNI.yox_getbasketconsistency(handle());
    }

    public void setConsistency(int consistency) {
        yox_javaJNI.yox_setbasketconsistency(handle(), consistency);
    }

    /** The kind of transfer, {@link Yox#KIND_FULL} unless read or set otherwise. */
    public int getKind() {
        return Native.yox_getbasketkind(handle());
    }

    /** Sets the kind (Yox.KIND_*); IllegalArgumentException for another code. */
    public void setKind(int kind) {
        int rc;
        try {
            rc = Native.yox_setbasketkind(handle(), kind);
        } finally {
            Yox.dropDeliveredErrors();
        }
        if (rc != Yox.OK) throw new IllegalArgumentException("not a basket kind: " + kind);
    }

    /** TOPICS, or null. */
    public String getTopics() {
        return Native.yox_getbaskettopics(handle());
    }

    public void setTopics(String topics) {
        Native.yox_setbaskettopics(handle(), topics);
    }

    /** STARTSTATE of an incremental transfer, or null. */
    public String getStartState() {
        return Native.yox_getbasketstartstate(handle());
    }

    public void setStartState(String state) {
        Native.yox_setbasketstartstate(handle(), state);
    }

    /** ENDSTATE of an incremental transfer, or null. */
    public String getEndState() {
        return Native.yox_getbasketendstate(handle());
    }

    public void setEndState(String state) {
        Native.yox_setbasketendstate(handle(), state);
    }

    /** Line of the basket's start tag in the file it was read from; 0 when not read. */
    public int line() {
        return yox_javaJNI.yox_getbasketline(handle());
    }

    public int col() {
        return yox_javaJNI.yox_getbasketcol(handle());
    }

    /** Appends a new object of a class ("Model.Topic.Class") with an identifier or null. */
    public YoxObject newObject(String type, String oid) {
        YoxObject o = YoxObject.wrap(yox_javaJNI.yox_newobject(handle(), type, oid));
        if (o == null) throw new IllegalArgumentException("an object needs a class name");
        return o;
    }

    /** The first object with that identifier, or null. */
    public YoxObject getObject(String oid) {
        return YoxObject.wrap(yox_javaJNI.yox_getobject(handle(), oid));
    }

    /** A walk over the objects. */
    public Cursor<YoxObject> objects() {
        return new Cursor<>(yox_javaJNI.yox_iteratorobject(handle()), yox_javaJNI::yox_nextobject,
                YoxObject::wrap, yox_javaJNI::yox_releaseobject);
    }

    @Override
    public Cursor<YoxObject> iterator() {
        return objects();
    }}
