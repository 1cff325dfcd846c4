package ch.yox;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertThrows;
import static org.junit.Assert.assertTrue;

import java.util.List;

import org.junit.Rule;
import org.junit.Test;

/** TransferFile.validate: the problems go to the error handler, the count comes back. */
public class ValidateTest {
    @Rule
    public final TestSupport.LibraryRule lib = new TestSupport.LibraryRule();

    @Test
    public void problemsAreReportedAndCounted() {
        try (TransferFile f = TransferFile.create("");
             Basket model = new ModelBuilder().addClass("Greens.Parks.Park", "Name", "Keeper").build();
             Basket b = f.newBasket("Greens.Parks", "parks.2024")) {
            try (YoxObject park = b.newObject("Greens.Parks.Park", "17")) {
                park.setValue("Name", "Rosengarten");
            }
            f.setModel(model);
            assertEquals(0, f.validate());
            assertEquals(List.of(), lib.messages());
            try (YoxObject other = b.newObject("Greens.Parks.Park", "18")) {
                other.setValue("Colour", "gr\u00fcn");
            }
            assertEquals(1, f.validate());
            assertEquals(1, lib.errors.size());
            YoxError e = lib.errors.get(0);
            assertEquals(YoxError.SEMANTIC_ERROR, e.tag());
            assertEquals("parks.2024", e.basketOid());
            assertEquals("18", e.objectOid());
            assertEquals("Greens.Parks.Park 18, element Colour: not an attribute or role of "
                    + "Greens.Parks.Park", e.message());
        }
    }

    @Test
    public void severalFilesAreOneTransfer() {
        try (TransferFile a = TransferFile.create("");
             TransferFile c = TransferFile.create("");
             Basket model = new ModelBuilder().addClass("Greens.Parks.Park", "Name").build();
             Basket b1 = a.newBasket("Greens.Parks", "b1");
             Basket b2 = c.newBasket("Greens.Parks", "b1")) {
            a.setModel(model);
            assertEquals(0, a.validate());
            // The model of a serves c as well; the BID is used once in each file.
            assertEquals(1, TransferFile.validate(List.of(c, a)));
            assertTrue(lib.messages().get(0), lib.messages().get(0).contains("BID b1 is used twice"));
            assertThrows(YoxException.class, () -> TransferFile.validate(List.of(c)));
        }
    }

    @Test
    public void aFileWithoutModelCannotBeChecked() {
        try (TransferFile f = TransferFile.create("")) {
            YoxException e = assertThrows(YoxException.class, f::validate);
            assertEquals(Yox.ERR_NOMODEL, e.code());
            assertTrue(lib.messages().isEmpty());
        }
    }
}
