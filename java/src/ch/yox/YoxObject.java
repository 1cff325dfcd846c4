package ch.yox;

import ch.yox.swig.yox_javaJNI;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;

/**
 * An object: a class instance of a basket, or a value of another object's attribute
 * (a structure, reference or geometry value). Attributes hold texts or objects; a
 * reference value is an object whose reference identifier is set.
 */
public final class YoxObject extends NativeRef {
    private YoxObject(long h) {
        super(h, yox_javaJNI::yox_releaseobject);
    }

    /**
     * What a read of the object above gave of this one (null when nothing), and where
     * its record is: answers while the tree is valid.
     */
    private Tree tree;
    private int record;

    /**
     * A value of a read, its reference owned by the read's group (see NativeRef.Group),
     * with its record in the tree of the read (or none).
     */
    YoxObject(Group group, Object keep, int slot, Tree tree, int record) {
        super(group, keep, slot);
        this.tree = tree;
        this.record = record;
    }

    /** The tree while it is valid, else null (and it is forgotten). */
    private Tree validTree() {
        Tree t = tree;
        if (t == null || t.valid()) return t;
        tree = null;
        return null;
    }

    /** A group for the values of one read. */
    static Group group(Object keep) {
        return new Group(keep, yox_javaJNI::yox_releaseobject);
    }

    static YoxObject wrap(long h) {
        return h == 0 ? null : new YoxObject(h);
    }

    /** Takes over a raw object handle with its reference; null for 0. */
    public static YoxObject adopt(long h) {
        return wrap(h);
    }

    /** The class, or null. Objects of one class give the same String instance. */
    public String getTag() {
        long h = handle();
        Tree t = validTree();
        if (t != null) return TagNames.name(t.version, t.tag(record));
        return TagNames.ofKey(Native.yox_getobjecttagkey(h));
    }

    public void setTag(String type) {
        yox_javaJNI.yox_setobjecttag(handle(), type);
    }

    /** The identifier (TID), or null. */
    public String getOid() {
        long h = handle();
        Tree t = validTree();
        if (t != null && t.holds(Tree.oidAt(record))) return t.text(Tree.oidAt(record));
        return yox_javaJNI.yox_getobjectoid(h);
    }

    public void setOid(String oid) {
        yox_javaJNI.yox_setobjectoid(handle(), oid);
    }

    /** Line of the object's start tag in the file it was read from; 0 when not read. */
    public int line() {
        return yox_javaJNI.yox_getobjectline(handle());
    }

    public int col() {
        return yox_javaJNI.yox_getobjectcol(handle());
    }

    /** The identifier of the referenced object, or null when this is no reference. */
    public String getRefOid() {
        long h = handle();
        Tree t = validTree();
        if (t != null) {
            int at = t.refOidAt(record);
            if (t.holds(at)) return t.text(at);
        }
        return yox_javaJNI.yox_getobjectrefoid(h);
    }

    public void setRefOid(String oid) {
        yox_javaJNI.yox_setobjectrefoid(handle(), oid);
    }

    /** The BID of the referenced object's basket, or null. */
    public String getRefBid() {
        return yox_javaJNI.yox_getobjectrefbid(handle());
    }

    public void setRefBid(String bid) {
        yox_javaJNI.yox_setobjectrefbid(handle(), bid);
    }

    /** Order position of a reference of an ordered association (0: none), unsigned. */
    public long getRefOrderPos() {
        return yox_javaJNI.yox_getobjectreforderpos(handle());
    }

    /** Sets the order position; only values 0 to 4294967295 are kept unchanged. */
    public void setRefOrderPos(long pos) {
        yox_javaJNI.yox_setobjectreforderpos(handle(), pos);
    }

    public int getOperation() {
        return yox_javaJNI.yox_getobjectoperation(handle());
    }

    public void setOperation(int operation) {
        yox_javaJNI.yox_setobjectoperation(handle(), operation);
    }

    public int getConsistency() {
        return yox_javaJNI.yox_getobjectconsistency(handle());
    }

    public void setConsistency(int consistency) {
        yox_javaJNI.yox_setobjectconsistency(handle(), consistency);
    }

    /** The names of the attributes present, in their order. */
    public List<String> attributeNames() {
        return new ArrayList<>(Arrays.asList(Native.yox_getattrnames(handle())));
    }

    /**
     * Every attribute with all its values, in the order of {@link #attributeNames}, read
     * in one native call: an unmodifiable map from each name to its values, Strings for
     * texts and YoxObjects for structure, reference and geometry values (each a new
     * reference: close those). An attribute without values has an empty list.
     */
    public Map<String, List<Object>> attributes() {
        long h = handle();
        try {
            Tree t = validTree();
            if (t != null) {
                tree = null;  // what is below now has wrappers of its own
                Map<String, List<Object>> m = AttributeReader.attributes(h, t, record);
                if (m != null) return m;
            }
            // read now, with everything below (a second time only if the first one was
            // overtaken by a change in another thread)
            for (int round = 0; round < 2; ++round) {
                t = Tree.read(h);
                Map<String, List<Object>> m = AttributeReader.attributes(h, t, Tree.ROOT);
                if (m != null) return m;
            }
            return AttributeReader.attributes(h);
        } finally {
            // The handle is used to the end (texts fetched one by one), while the wrappers
            // made meanwhile give back what the collector found: this one must not be among it.
            java.lang.ref.Reference.reachabilityFence(this);
        }
    }

    /** Number of values of the attribute; 0 when absent. */
    public int valueCount(String attr) {
        return yox_javaJNI.yox_getattrvaluecount(handle(), attr);
    }

    /** The text of the first value; null when absent or an object. */
    public String getValue(String attr) {
        return yox_javaJNI.yox_getattrvalue(handle(), attr);
    }

    /** Makes the text the only value; null removes the attribute. */
    public void setValue(String attr, String value) {
        yox_javaJNI.yox_setattrvalue(handle(), attr, value);
    }

    /** Removes the attribute with all its values. */
    public void setUndefined(String attr) {
        yox_javaJNI.yox_setattrundefined(handle(), attr);
    }

    /** The text of the value at index; null when absent or an object. */
    public String getText(String attr, int index) {
        return yox_javaJNI.yox_getattrprim(handle(), attr, index);
    }

    /** The object of the value at index (a new reference); null when absent or a text. */
    public YoxObject getObject(String attr, int index) {
        return wrap(yox_javaJNI.yox_getattrobj(handle(), attr, index));
    }

    /** The values of the attribute: Strings and YoxObjects (close those). */
    public List<Object> getValues(String attr) {
        long h = handle();
        int n = yox_javaJNI.yox_getattrvaluecount(h, attr);
        List<Object> values = new ArrayList<>(n);
        for (int i = 0; i < n; ++i) {
            String text = yox_javaJNI.yox_getattrprim(h, attr, i);
            values.add(text != null ? text : wrap(yox_javaJNI.yox_getattrobj(h, attr, i)));
        }
        return values;
    }

    /** Appends a new object value of a type. */
    public YoxObject addObject(String attr, String type) {
        return checked(yox_javaJNI.yox_addattrobj(handle(), attr, type));
    }

    /** Inserts a new object value before index (index == value count appends). */
    public YoxObject insertObject(String attr, int index, String type) {
        return checked(yox_javaJNI.yox_insertattrobj(handle(), attr, index, type));
    }

    /** Replaces the value at index by a new object value. */
    public YoxObject changeObject(String attr, int index, String type) {
        return checked(yox_javaJNI.yox_changeattrobj(handle(), attr, index, type));
    }

    /** Appends a reference value of a type to the object with identifier {@code oid}. */
    public void addReference(String attr, String type, String oid, long orderPos) {
        try (YoxObject ref = addObject(attr, type)) {
            ref.setRefOid(oid);
            ref.setRefOrderPos(orderPos);
        }
    }

    /** Removes the value at index; the attribute stays. */
    public void deleteValue(String attr, int index) {
        yox_javaJNI.yox_deleteattrobj(handle(), attr, index);
    }

    /** Number of values in the document order the reader met them (0 when built). */
    public int xmlElementCount() {
        return yox_javaJNI.yox_getxmlelecount(handle());
    }

    /** The attribute of document-order entry i. */
    public String xmlElementAttr(int i) {
        return yox_javaJNI.yox_getxmleleattrname(handle(), i);
    }

    /** The index of entry i among its attribute's values. */
    public int xmlElementValueIndex(int i) {
        return yox_javaJNI.yox_getxmlelevalueidx(handle(), i);
    }

    /** The text of entry i, or null when it is an object. */
    public String xmlElementText(int i) {
        return yox_javaJNI.yox_getxmleleprim(handle(), i);
    }

    /** The object of entry i (a new reference), or null when it is a text. */
    public YoxObject xmlElementObject(int i) {
        return wrap(yox_javaJNI.yox_getxmleleobj(handle(), i));
    }

    // ---- geometry ------------------------------------------------------------------
    // What the library reports about a value it refuses goes to the error handler; the
    // exceptions below say that the call failed.

    /** Flag of {@link #getWkb(int, double)}: arcs as straight segments. */
    public static final int WKB_STROKE = 1;
    /** Flag of {@link #getWkb(int, double)}: a line or surface of one part as a multi geometry. */
    public static final int WKB_MULTI = 2;

    /**
     * The ordinates of this COORD value: {C1, C2} or {C1, C2, C3}.
     *
     * @throws YoxException when this is no point or an ordinate is missing or not a
     *     number (reported, e.g. "C2 of a COORD value is not a number: 'abc'")
     */
    public double[] getCoord() {
        double[] xyz;
        try {
            xyz = Native.yox_getcoord(handle());
        } finally {
            Yox.dropDeliveredErrors();
        }
        if (xyz == null) throw new YoxException("no point: " + getTag(), Yox.ERR_VALUE);
        return xyz;
    }

    /** The ISO WKB of this geometry value with its arcs kept; see {@link #getWkb(int, double)}. */
    public byte[] getWkb() {
        return getWkb(0, 0);
    }

    /**
     * The ISO WKB of this geometry value, with arcs stroked to straight segments within
     * {@code tolerance} when {@code stroke} (a tolerance &lt;= 0 means 0.001).
     */
    public byte[] getWkb(boolean stroke, double tolerance) {
        return getWkb(stroke ? WKB_STROKE : 0, tolerance);
    }

    /**
     * The ISO WKB (little endian) of this COORD, POLYLINE, MULTISURFACE or SURFACE value,
     * as yox_getwkb writes it; {@code flags} combines {@link #WKB_STROKE} and
     * {@link #WKB_MULTI}.
     *
     * @throws YoxException when the value cannot be written as WKB (reported)
     */
    public byte[] getWkb(int flags, double tolerance) {
        byte[] wkb;
        try {
            wkb = Native.yox_getwkb(handle(), flags, tolerance);
        } finally {
            Yox.dropDeliveredErrors();
        }
        if (wkb == null) throw new YoxException("no geometry value: " + getTag(), Yox.ERR_VALUE);
        return wkb;
    }

    /**
     * The WKB of the first value of an attribute, or null when the attribute is absent or
     * its first value is a text.
     *
     * @throws YoxException when the value cannot be written as WKB (reported)
     */
    public byte[] getAttrWkb(String attr, int flags, double tolerance) {
        YoxObject value = wrap(yox_javaJNI.yox_getattrobj(handle(), attr, 0));
        if (value == null) return null;
        try {
            return value.getWkb(flags, tolerance);
        } finally {
            value.close();
        }
    }

    /**
     * A new geometry value made from WKB (see yox_newgeometry): the ordinates written with
     * {@code decimals} decimals, or in the shortest form that reads back as the same
     * double when {@code decimals} is negative.
     *
     * @throws IllegalArgumentException when the WKB is refused (reported, e.g. "WKB:
     *     unsupported geometry type 4 (MultiPoint) at byte 0")
     */
    public static YoxObject fromWkb(byte[] wkb, int decimals) {
        if (wkb == null) throw new NullPointerException("wkb");
        long h;
        try {
            h = Native.yox_newgeometry(wkb, decimals);
        } finally {
            Yox.dropDeliveredErrors();
        }
        if (h == 0) throw new IllegalArgumentException("WKB refused");
        return new YoxObject(h);
    }

    /** {@link #fromWkb(byte[], int)} with the ordinates in the shortest form. */
    public static YoxObject fromWkb(byte[] wkb) {
        return fromWkb(wkb, -1);
    }

    /**
     * Makes {@code value} the only value of the attribute (null removes the attribute);
     * the attribute holds the value itself, not a copy.
     *
     * @throws IllegalArgumentException when the value is this object or holds it (reported)
     */
    public void setObject(String attr, YoxObject value) {
        if (attr == null) throw new NullPointerException("attr");
        int rc;
        try {
            rc = Native.yox_setattrobj(handle(), attr, value == null ? 0 : value.handle());
        } finally {
            Yox.dropDeliveredErrors();
        }
        if (rc != Yox.OK) throw new IllegalArgumentException("value not set: " + attr);
    }

    /**
     * Makes the geometry of the WKB the only value of the attribute, the ordinates as by
     * {@link #fromWkb(byte[], int)}.
     *
     * @throws IllegalArgumentException when the WKB is refused (reported); the attribute
     *     is then unchanged
     */
    public void setWkb(String attr, byte[] wkb, int decimals) {
        if (attr == null) throw new NullPointerException("attr");
        if (wkb == null) throw new NullPointerException("wkb");
        int rc;
        try {
            rc = Native.yox_setattrwkb(handle(), attr, wkb, decimals);
        } finally {
            Yox.dropDeliveredErrors();
        }
        if (rc != Yox.OK) throw new IllegalArgumentException("WKB refused");
    }

    private static YoxObject checked(long h) {
        if (h == 0) throw new IndexOutOfBoundsException("no such value, or no name");
        return new YoxObject(h);
    }
}
