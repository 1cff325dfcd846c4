"""Threads: separate files at once, one file shared under its lock, and the GIL given
up during long calls."""

import shutil
import threading
import time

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


def big_file(path, count):
    body = "".join('<G.T.Owner TID="x%d"><Name>owner %d</Name></G.T.Owner>\n' % (i, i)
                   for i in range(count))
    path.write_text('<?xml version="1.0" encoding="UTF-8"?>\n'
                    '<TRANSFER xmlns="http://www.interlis.ch/INTERLIS2.2">\n'
                    '<HEADERSECTION VERSION="2.2" SENDER="s"><ALIAS/></HEADERSECTION>\n'
                    '<DATASECTION><G.T BID="xb">\n' + body +
                    '</G.T></DATASECTION></TRANSFER>\n')
    return path


def test_threads_sharing_one_file_are_serialised_by_its_lock(tmp_path):
    # One thread saves (the GIL released) again and again while the others add attributes
    # to every object: without the file's lock the writer would read values being moved.
    f = yox.open(big_file(tmp_path / "big.xtf", 5000),
                 model=compiled(CORPUS / "RoadsExdm2ben.ili"))
    writers, saves = 3, 20

    def work(i):
        if i == writers:
            for n in range(saves):
                f.save_as(tmp_path / ("save%d.xtf" % n))
            return
        for round in range(4):
            for basket in f:
                for obj in basket:
                    obj["T%d_%d" % (i, round)] = "v%d" % round

    run_threads(writers + 1, work)
    objects = [obj for b in f for obj in b]
    assert all(obj["T%d_%d" % (i, r)] == "v%d" % r
               for obj in objects for i in range(writers) for r in range(4))
    f.close()
    for n in range(saves):
        with yox.open(tmp_path / ("save%d.xtf" % n)) as saved:
            assert saved.problems == []
            names = [set(obj.keys()) for b in saved for obj in b]
        assert len(names) == len(objects)
        # Each save ran while no writer did: a writer goes through the objects in order,
        # so the objects a save found with an attribute are the first ones, never a later
        # one without an earlier.
        for name in set().union(*names):
            having = [name in n for n in names]
            assert having == sorted(having, reverse=True), (n, name)


def test_long_calls_let_other_threads_run(tmp_path):
    # A file big enough that reading and saving it take a while (tenths of a second).
    path = big_file(tmp_path / "big.xtf", 200000)
    ticks = [0]
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            ticks[0] += 1

    rates = {}

    def measure(name, call):
        """Runs call() and keeps how fast the ticker counted meanwhile."""
        start, began = ticks[0], time.perf_counter()
        result = call()
        rates[name] = (ticks[0] - start) / (time.perf_counter() - began)
        return result

    t = threading.Thread(target=ticker)
    t.start()
    try:
        measure("sleep", lambda: time.sleep(0.2))
        model = measure("compile", lambda: yox.compile(CORPUS / "RoadsExdm2ben.ili"))
        with measure("open", lambda: yox.open(path, model=model)) as f:
            measure("save", lambda: [f.save_as(tmp_path / "copy.xtf") for _ in range(5)])
    finally:
        stop.set()
        t.join()
    # While a call holds the GIL the ticker counts only in the moments the interpreter
    # switches threads: about a hundredth of its rate with the GIL free.
    baseline = rates.pop("sleep")
    slow = {name: rate / baseline for name, rate in rates.items() if rate < baseline / 10}
    assert not slow, (slow, baseline)
