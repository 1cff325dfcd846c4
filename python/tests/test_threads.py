"""Threads: separate files at once, one file shared under its lock, and the GIL given
up during long calls."""

import shutil
import threading

import yox
from conftest import CORPUS, compiled

GB2AV = "grundstuecksbeschrieb.xtf"


def run_threads(count, target):
    """Runs target(i) in `count` threads started together; re-raises the first failure."""
    barrier = threading.Barrier(count)
    failures = []

    def body(i):
        try:
            barrier.wait()
            target(i)
        except BaseException as e:  # noqa: B902 - reported below
            failures.append(e)

    threads = [threading.Thread(target=body, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failures:
        raise failures[0]


def test_threads_read_change_save_and_reread_their_own_files(tmp_path):
    model = compiled(CORPUS / "KS3-20060703.ili")
    results = {}

    def work(i):
        path = tmp_path / ("copy%d.xtf" % i)
        shutil.copy(CORPUS / GB2AV, path)
        for round in range(3):
            with yox.open(path, model=model) as f:
                changed = 0
                for basket in f:
                    for obj in basket:
                        if "Gebaeudeart" in obj:
                            obj["Gebaeudeart"] = "thread %d round %d ü" % (i, round)
                            changed += 1
                f.save()
            with yox.open(path) as f:
                seen = [obj["Gebaeudeart"] for b in f for obj in b if "Gebaeudeart" in obj]
            assert seen == ["thread %d round %d ü" % (i, round)] * changed
        results[i] = changed

    run_threads(6, work)
    assert len(results) == 6 and len(set(results.values())) == 1 and results[0] > 0


def test_threads_sharing_one_file_are_serialised_by_its_lock(tmp_path):
    model = compiled(CORPUS / "KS3-20060703.ili")
    path = tmp_path / GB2AV
    shutil.copy(CORPUS / GB2AV, path)
    f = yox.open(path, model=model)
    writers = 4

    def work(i):
        if i == writers:  # saves (the GIL released) while the others change the file
            for n in range(5):
                f.save_as(tmp_path / ("save%d.xtf" % n))
            return
        for _ in range(3):
            for basket in f:
                for obj in basket:
                    obj["T%d" % i] = "v%d" % i
                    assert obj["T%d" % i] == "v%d" % i

    run_threads(writers + 1, work)
    objects = [obj for b in f for obj in b]
    assert all(obj["T%d" % i] == "v%d" % i for obj in objects for i in range(writers))
    f.close()
    for n in range(5):
        with yox.open(tmp_path / ("save%d.xtf" % n)) as saved:
            assert sum(1 for b in saved for _ in b) == len(objects)


def test_long_calls_let_other_threads_run(tmp_path):
    # A file big enough that reading and saving it take a while.
    body = "".join('<G.T.Owner TID="x%d"><Name>owner %d</Name></G.T.Owner>\n' % (i, i)
                   for i in range(200000))
    path = tmp_path / "big.xtf"
    path.write_text('<?xml version="1.0" encoding="UTF-8"?>\n'
                    '<TRANSFER xmlns="http://www.interlis.ch/INTERLIS2.2">\n'
                    '<HEADERSECTION VERSION="2.2" SENDER="s"><ALIAS/></HEADERSECTION>\n'
                    '<DATASECTION><G.T BID="xb">\n' + body +
                    '</G.T></DATASECTION></TRANSFER>\n')
    ticks = [0]
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            ticks[0] += 1

    t = threading.Thread(target=ticker)
    t.start()
    try:
        during = {}

        def measure(name, call):
            start = ticks[0]
            result = call()
            during[name] = ticks[0] - start
            return result

        model = measure("compile", lambda: yox.compile(CORPUS / "RoadsExdm2ben.ili"))
        with measure("open", lambda: yox.open(path, model=model)) as f:
            measure("save", lambda: f.save_as(tmp_path / "copy.xtf"))
        measure("stream", lambda: sum(1 for _ in yox.stream(path)))
    finally:
        stop.set()
        t.join()
    # With the GIL held through a call the ticker could not count at all during it.
    assert all(n > 1000 for n in during.values()), during
