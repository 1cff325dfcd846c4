package ch.yox.qarv;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import java.io.File;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collection;
import java.util.List;
import java.util.Map;
import javax.xml.parsers.DocumentBuilderFactory;
import org.junit.Test;
import org.junit.runner.RunWith;
import org.junit.runners.Parameterized;
import org.w3c.dom.Element;

/**
 * The real transfer files of the corpus agree with the compiled models: every object (and every
 * structure value inside one) is known by its tag, and its elements appear in the computed
 * transfer order.
 */
@RunWith(Parameterized.class)
public class CorpusTest {
    @Parameterized.Parameters(name = "{0} follows the order of {1}")
    public static Collection<Object[]> files() {
        return Arrays.asList(new Object[][] {
            {"grundstuecksbeschrieb.xtf", "KS3-20060703.ili"},
            {"Obuc_Mutation_948_2014_07_17.xml", "KS3-20060703.ili"},
            {"VOLLZUG_SO0200002401_1531_20180105113131.xml", "KS3-20060703.ili"},
            {"NP_Example.xtf", "NP_73_CH_de_ili2.ili"},
            {"RoadsExdm2ien.xml", "RoadsExdm2ien.ili"},
        });
    }

    private final String data;
    private final String model;

    public CorpusTest(String data, String model) {
        this.data = data;
        this.model = model;
    }

    @Test
    public void everyObjectCarriesItsElementsInTransferOrder() throws Exception {
        Map<String, List<String>> order = Qarv.compile("corpus/" + model).orderTable();
        DocumentBuilderFactory f = DocumentBuilderFactory.newInstance();
        f.setNamespaceAware(true);
        Element root = f.newDocumentBuilder().parse(new File(Qarv.CORPUS, data)).getDocumentElement();
        List<String> problems = new ArrayList<>();
        int checked = 0;
        for (Element section : MetamodelReading.children(root)) {
            if (!section.getLocalName().equals("DATASECTION")) {
                continue;
            }
            for (Element basket : MetamodelReading.children(section)) {
                for (Element object : MetamodelReading.children(basket)) {
                    checked += check(object, order, problems);
                }
            }
        }
        if (!problems.isEmpty()) {
            fail(data + ":\n" + String.join("\n", problems));
        }
        assertTrue("no objects checked in " + data, checked > 0);
    }

    /** Checks an object or structure value and the structure values inside it; returns how many. */
    private static int check(Element object, Map<String, List<String>> order, List<String> problems) {
        String tag = object.getLocalName();
        List<String> list = order.get(tag);
        int count = 1;
        if (list == null) {
            problems.add("unknown tag " + tag);
        } else {
            int last = -1;
            for (Element child : MetamodelReading.children(object)) {
                int i = list.indexOf(child.getLocalName());
                if (i < 0) {
                    problems.add(tag + ": element " + child.getLocalName() + " is not in " + list);
                } else if (i <= last) {
                    problems.add(tag + ": element " + child.getLocalName() + " out of order in " + list);
                } else {
                    last = i;
                }
            }
        }
        for (Element child : MetamodelReading.children(object)) {
            count += checkValues(child, order, problems);
        }
        return count;
    }

    /** Structure values are the elements with a qualified name anywhere inside an attribute. */
    private static int checkValues(Element e, Map<String, List<String>> order, List<String> problems) {
        int count = 0;
        for (Element child : MetamodelReading.children(e)) {
            if (child.getLocalName().contains(".")) {
                count += check(child, order, problems);
            } else {
                count += checkValues(child, order, problems);
            }
        }
        return count;
    }

    @Test
    public void theModelOfTheFileIsCompiledWithoutWarningsOrErrors() {
        Qarv r = Qarv.run("-oYOX", new File(Qarv.CORPUS, model).getPath());
        assertEquals(r.err, 0, r.status);
        assertEquals("", r.err);
        assertNotNull(r.out);
    }
}
