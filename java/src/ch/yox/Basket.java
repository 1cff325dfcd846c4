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
