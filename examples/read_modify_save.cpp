// Opens a transfer file, walks its baskets and objects, changes a value and saves the
// file, giving back every handle it gets.
//
//   read_modify_save FILE.xtf [MODEL.ili]
//
// Every building of the GB2AV model ("GB2AV.Grundstuecksbeschrieb.Gebaeude") with a
// Gebaeudeart gets the Gebaeudeart "Wohngebaeude". Saving needs the compiled model (it
// gives the order of the attributes), so without MODEL.ili the file is only read and
// changed in memory. The model compiler qarv.jar is looked up along PATH.
#include <yox.h>

#include <cstdio>
#include <cstring>

static const char *orNone(const char *text) { return text ? text : "-"; }

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: read_modify_save FILE.xtf [MODEL.ili]\n");
        return 2;
    }
    yox_init();  // problems go to the default listener, yox_stderrlistener
    int status = 0;
    yox_file file = yox_open(argv[1], 0, nullptr);
    if (!file) {
        yox_end();
        return 1;
    }

    int changed = 0;
    yox_iterator baskets = yox_iteratorbasket(file);
    for (yox_basket basket; (basket = yox_nextbasket(baskets)); yox_releasebasket(basket)) {
        std::printf("basket %s (%s)\n", orNone(yox_getbasketoid(basket)),
                    orNone(yox_getbaskettag(basket)));
        yox_iterator objects = yox_iteratorobject(basket);
        for (yox_object object; (object = yox_nextobject(objects)); yox_releaseobject(object)) {
            const char *tag = yox_getobjecttag(object);
            if (tag && std::strcmp(tag, "GB2AV.Grundstuecksbeschrieb.Gebaeude") == 0 &&
                yox_getattrvalue(object, "Gebaeudeart")) {
                yox_setattrvalue(object, "Gebaeudeart", "Wohngebaeude");
                ++changed;
            }
        }
        yox_releaseiterator(objects);
    }
    yox_releaseiterator(baskets);
    std::printf("%d buildings changed\n", changed);

    if (argc == 3) {
        const char *compilerArgs[] = {argv[2]};
        yox_basket model = yox_compileIli(1, compilerArgs);
        if (model) {
            yox_setmodel(file, model);  // the file takes its own reference
            yox_releasebasket(model);
            status = yox_save(file) == YOX_OK ? 0 : 1;
            if (status == 0) std::printf("saved %s\n", argv[1]);
        } else {
            status = 1;
        }
    }
    yox_close(file);
    yox_end();
    return status;
}
