package ch.yox;

import java.util.AbstractList;
import java.util.AbstractMap;
import java.util.AbstractSet;
import java.util.Arrays;
import java.util.Collection;
import java.util.HashMap;
import java.util.Iterator;
import java.util.List;
import java.util.Map;
import java.util.NoSuchElementException;
import java.util.Set;

/**
 * The unmodifiable, ordered map of {@link YoxObject#attributes}: names and values in two
 * arrays, in the object's order. Looking up a name compares the few names of an ordinary
 * object one after another; a map of many names builds a hash index at the first lookup.
 */
final class AttributeMap extends AbstractMap<String, List<Object>> {
    private static final int SCAN = 8;

    private final String[] names;
    private final List<Object>[] values;
    private Map<String, Integer> index;

    AttributeMap(String[] names, List<Object>[] values) {
        this.names = names;
        this.values = values;
    }

    @Override
    public int size() {
        return names.length;
    }

    private int indexOf(Object name) {
        if (!(name instanceof String)) return -1;
        if (names.length <= SCAN) {
            for (int i = 0; i < names.length; ++i)
                if (name.equals(names[i])) return i;
            return -1;
        }
        if (index == null) {
            Map<String, Integer> m = new HashMap<>(names.length * 2);
            for (int i = names.length - 1; i >= 0; --i) m.put(names[i], i);
            index = m;
        }
        Integer i = index.get(name);
        return i == null ? -1 : i;
    }

    @Override
    public boolean containsKey(Object name) {
        return indexOf(name) >= 0;
    }

    @Override
    public List<Object> get(Object name) {
        int i = indexOf(name);
        return i < 0 ? null : values[i];
    }

    @Override
    public Set<String> keySet() {
        return new AbstractSet<>() {
            @Override
            public Iterator<String> iterator() {
                return Arrays.asList(names).iterator();
            }

            @Override
            public int size() {
                return names.length;
            }

            @Override
            public boolean contains(Object name) {
                return indexOf(name) >= 0;
            }
        };
    }

    @Override
    public Collection<List<Object>> values() {
        return new AbstractList<>() {
            @Override
            public List<Object> get(int i) {
                return values[i];
            }

            @Override
            public int size() {
                return values.length;
            }
        };
    }

    @Override
    public Set<Map.Entry<String, List<Object>>> entrySet() {
        return new AbstractSet<>() {
            @Override
            public Iterator<Map.Entry<String, List<Object>>> iterator() {
                return new Iterator<>() {
                    private int i;

                    @Override
                    public boolean hasNext() {
                        return i < names.length;
                    }

                    @Override
                    public Map.Entry<String, List<Object>> next() {
                        if (i >= names.length) throw new NoSuchElementException();
                        Map.Entry<String, List<Object>> e = new SimpleImmutableEntry<>(names[i], values[i]);
                        ++i;
                        return e;
                    }
                };
            }

            @Override
            public int size() {
                return names.length;
            }
        };
    }
}
