package ch.yox.qarv;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import java.io.File;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collection;
import java.util.List;
import java.util.Map;
import org.junit.Test;
import org.junit.runner.RunWith;
import org.junit.runners.Parameterized;

/** Every real model of the corpus compiles, with what it imports, without an error or warning. */
@RunWith(Parameterized.class)
public class CorpusModelsTest {
    @Parameterized.Parameters(name = "{0}")
    public static Collection<Object[]> models() {
        List<Object[]> rows = new ArrayList<>();
        String[] names = Qarv.CORPUS.list((d, n) -> n.endsWith(".ili"));
        Arrays.sort(names);
        for (String n : names) {
            rows.add(new Object[] {n});
        }
        if (rows.size() < 12) {
            throw new AssertionError("corpus models missing in " + Qarv.CORPUS);
        }
        return rows;
    }

    private final String file;

    public CorpusModelsTest(String file) {
        this.file = file;
    }

    @Test
    public void compilesWithoutErrorOrWarningAndListsEveryDefinitionWithElements() throws Exception {
        Qarv r = Qarv.run("-oYOX", new File(Qarv.CORPUS, file).getPath());
        assertEquals(r.err, 0, r.status);
        assertEquals("", r.err);
        MetamodelReading m = MetamodelReading.parse(r.out);
        Map<String, List<String>> table = m.orderTable();
        List<String> missing = new ArrayList<>();
        for (String kind : new String[] {"Table", "AssociationDef"}) {
            for (MetamodelReading.Obj v : m.withTag(kind)) {
                boolean hasElements = false;
                for (MetamodelReading.Obj a : m.objects) {
                    MetamodelReading.Value c = a.first("container");
                    if ((a.tag.endsWith(".Attribute") && a.text("parameter") == null || a.tag.endsWith(".Role"))
                            && c != null && c.ref.equals(v.tid)) {
                        hasElements = true;
                    }
                }
                if (hasElements && !table.containsKey(m.qualifiedName(v))) {
                    missing.add(m.qualifiedName(v));
                }
            }
        }
        assertTrue("no order list for " + missing, missing.isEmpty());
        assertTrue(table.size() > 10);
    }
}
