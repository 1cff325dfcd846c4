#!/usr/bin/env python3
"""Opens a transfer file, walks its baskets and objects, changes a value, saves the file
and reads it back.

    read_modify_save.py FILE.xtf MODEL.ili [MODELDIR...]

Every building of the GB2AV model ("GB2AV.Grundstuecksbeschrieb.Gebaeude") with a
Gebaeudeart gets the Gebaeudeart "Wohngebaeude". Saving needs the compiled model (it
gives the order of the attributes); the model compiler qarv.jar is looked up along PATH.
"""

import sys

import yox

BUILDING = "GB2AV.Grundstuecksbeschrieb.Gebaeude"


def main(path, model_file, modeldir):
    model = yox.compile([model_file], modeldir=modeldir)
    changed = 0
    with yox.open(path, model=model) as f:
        for problem in f.problems:
            print(problem, file=sys.stderr)
        for basket in f:
            print("basket %s (%s)" % (basket.bid, basket.topic))
            for obj in basket:
                if obj.tag == BUILDING and "Gebaeudeart" in obj:
                    obj["Gebaeudeart"] = "Wohngebaeude"
                    changed += 1
        print("%d buildings changed" % changed)
        f.save()
    print("saved", path)

    with yox.open(path) as f:
        again = sum(1 for basket in f for obj in basket
                    if obj.tag == BUILDING and obj.get("Gebaeudeart") == "Wohngebaeude")
    print("%d buildings read back" % again)
    return 0 if again == changed else 1


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        sys.exit(2)
    try:
        sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
    except yox.Error as e:
        print("error:", e, file=sys.stderr)
        sys.exit(1)
