package ch.yox;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * Builds a model basket by hand: the meta-model objects (yox04.metamodel) that name each
 * class ("Model.Topic.Class", or "Model.Struct" for a structure at model level) and its
 * attributes in transfer order. Give it to {@link TransferFile#setModel} before saving.
 */
public final class ModelBuilder {
    private static final String MM = "yox04.metamodel.";
    /** The class of the reference values between meta-model objects. */
    private static final String REF = "REF";

    private final Map<String, List<String>> classes = new LinkedHashMap<>();

    /** Adds a class with its attributes in transfer order. */
    public ModelBuilder addClass(String qualifiedName, String... attributes) {
        String[] parts = qualifiedName.split("\\.");
        if (parts.length < 2 || parts.length > 3)
            throw new IllegalArgumentException("not Model.Topic.Class or Model.Struct: " + qualifiedName);
        classes.computeIfAbsent(qualifiedName, k -> new ArrayList<>()).addAll(List.of(attributes));
        return this;
    }

    /** A new model basket (the caller's reference). */
    public Basket build() {
        Basket model;
        // The basket belongs to a scratch file record that is never saved.
        try (TransferFile scratch = TransferFile.create("")) {
            model = scratch.newBasket("yox04.metamodel", null);
        }
        int[] next = {1};
        Map<String, String> containers = new LinkedHashMap<>();
        String td = add(model, next, "TransferDescription", null, null);
        for (Map.Entry<String, List<String>> c : classes.entrySet()) {
            String[] parts = c.getKey().split("\\.");
            String owner = containers.computeIfAbsent(parts[0],
                    k -> add(model, next, "Model", k, td));
            if (parts.length == 3) {
                String m = owner;
                owner = containers.computeIfAbsent(parts[0] + "." + parts[1],
                        k -> add(model, next, "Topic", parts[1], m));
            }
            String table = add(model, next, "Table", parts[parts.length - 1], owner);
            long pos = 1;
            for (String attr : c.getValue()) {
                String a = add(model, next, "Attribute", attr, table);
                try (YoxObject entry = model.newObject(MM + "ViewableAttributesAndRoles",
                        Integer.toString(next[0]++))) {
                    entry.addReference("viewable", REF, table, 0);
                    entry.addReference("attributesAndRoles", REF, a, pos++);
                }
            }
        }
        return model;
    }

    private static String add(Basket model, int[] next, String cls, String name, String container) {
        String oid = Integer.toString(next[0]++);
        try (YoxObject o = model.newObject(MM + cls, oid)) {
            if (name != null) o.setValue("name", name);
            if (container != null) o.addReference("container", REF, container, 0);
        }
        return oid;
    }
}
