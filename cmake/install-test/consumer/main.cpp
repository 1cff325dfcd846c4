// A program outside the project, built against an installed yox: builds a small file
// record in memory and reads it back through the interface.
#include <yox.h>

#include <cstdio>
#include <cstring>

int main() {
    yox_init();
    int failures = 0;
    yox_file file =
        yox_open("never-written.xtf", YOX_OPEN_ALLOW_MISSING | YOX_OPEN_SKIP_READ, nullptr);
    yox_basket basket = yox_newbasket(file);
    yox_setbaskettag(basket, "Tiny.Things");
    yox_object object = yox_newobject(basket, "Tiny.Things.Owner", "o1");
    yox_setattrvalue(object, "Nick", "Zo\xc3\xab");
    yox_releaseobject(object);
    yox_releasebasket(basket);

    yox_basket found = yox_getbasket(file, nullptr);
    yox_object back = yox_getobject(found, "o1");
    const char *nick = yox_getattrvalue(back, "Nick");
    if (!nick || std::strcmp(nick, "Zo\xc3\xab") != 0) ++failures;
    if (std::strcmp(yox_getbaskettag(found) ? yox_getbaskettag(found) : "", "Tiny.Things") != 0)
        ++failures;
    yox_releaseobject(back);
    yox_releasebasket(found);
    yox_close(file);
    yox_end();
    std::printf(failures ? "installed yox: %d failures\n" : "installed yox works\n", failures);
    return failures ? 1 : 0;
}
