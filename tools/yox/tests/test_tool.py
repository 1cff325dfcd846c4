#!/usr/bin/env python3
"""Tests of the yox command-line tool: run it as a user would and check its output, its
exit status and the files it writes. Expected values come from the input files themselves
(read here with a plain XML parser) or from the declarations of the test models.

Run one group:  python3 test_tool.py InfoTests   (the environment comes from CMake)."""

import json
import os
import pty
import resource
import re
import select
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

TOOL = os.environ["YOX_TOOL"]
DATA = os.environ["YOX_TOOL_TESTDATA"]
EXAMPLES = os.environ["YOX_EXAMPLE_DATA"]
TMP = os.environ.get("YOX_TEST_TMP")

NS = "{http://www.interlis.ch/INTERLIS2.2}"
GB2AV_XTF = os.path.join(EXAMPLES, "grundstuecksbeschrieb.xtf")
GB2AV_ILI = os.path.join(EXAMPLES, "KS3-20060703.ili")


def run(*args, **kw):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=120, **kw)


def local(tag):
    return tag[len(NS):] if tag.startswith(NS) else tag


def transfer(path):
    """The file as plain data: (header attributes with the COMMENT text,
    [(topic, basket attributes, [object tree])])."""
    root = ET.parse(path).getroot()
    header = root.find(NS + "HEADERSECTION")
    head = dict(header.attrib)
    comment = header.find(NS + "COMMENT")
    head["COMMENT"] = (comment.text or "").strip() if comment is not None else ""
    baskets = []
    for b in root.find(NS + "DATASECTION"):
        baskets.append((local(b.tag), dict(b.attrib), [tree(o) for o in b]))
    return head, baskets


def tree(e):
    """An element as (tag, attributes, text, children), comparable with ==."""
    return (local(e.tag), dict(e.attrib), (e.text or "").strip() if len(e) == 0 else "",
            [tree(c) for c in e])


def library_id(value):
    """An identifier as the library holds it: without the "x" that makes TID and BID
    values valid XML identifiers in the file."""
    return value[1:] if value and value.startswith("x") else value


def counts_by_class(objects):
    counts = {}
    for o in objects:
        counts[o[0]] = counts.get(o[0], 0) + 1
    return counts


HAVE_QARV = os.environ.get("YOX_HAVE_QARV") == "1"
TINY_ILI = os.path.join(DATA, "Tiny.ili")

XML_DECL = '<?xml version="1.0" encoding="UTF-8"?>\n'
TINY_CONTENT = ('<HEADERSECTION SENDER="yox tests" VERSION="2.2"><ALIAS></ALIAS></HEADERSECTION>\n'
                '<DATASECTION>\n<Tiny.Things BID="xb1">\n'
                '<Tiny.Things.Owner TID="xo1"><Nick>Ann</Nick></Tiny.Things.Owner>\n'
                '</Tiny.Things>\n</DATASECTION>\n')

# Inputs that are not INTERLIS 2.2 or 2.3 transfer files: (what, content, the one problem
# expected, as a pattern of "LINE:COL: message (Kind)"). Every root start tag is on line 2.
NOT_A_TRANSFER = "not an INTERLIS 2\\.2 or 2\\.3 transfer file"
NOT_TRANSFER_FILES = [
    ("other XML",
     XML_DECL + '<catalog>\n<book id="b1"><title>TRANSFER</title></book>\n</catalog>\n',
     r"2:\d+: %s \(root element 'catalog' in no namespace\) \(Invalid\)" % NOT_A_TRANSFER),
    ("XHTML page",
     XML_DECL + '<html xmlns="http://www.w3.org/1999/xhtml">\n'
     '<head><title>Transfer</title></head><body><p>INTERLIS</p></body>\n</html>\n',
     r"2:\d+: %s \(root element 'html' in namespace 'http://www\.w3\.org/1999/xhtml'\) \(Invalid\)"
     % NOT_A_TRANSFER),
    ("INTERLIS 2.4",
     XML_DECL + '<ili:transfer xmlns:ili="http://www.interlis.ch/xtf/2.4/INTERLIS" '
     'xmlns="http://www.interlis.ch/xtf/2.4/Tiny">\n'
     '<ili:headersection><ili:models><ili:model>Tiny</ili:model></ili:models>'
     '<ili:sender>yox tests</ili:sender></ili:headersection>\n<ili:datasection>\n'
     '<Things ili:bid="b1"><Owner ili:tid="o1"><Nick>Ann</Nick></Owner></Things>\n'
     '</ili:datasection>\n</ili:transfer>\n',
     r"2:\d+: INTERLIS 2\.4 transfer files are not read \(root element 'transfer' in namespace "
     r"'http://www\.interlis\.ch/xtf/2\.4/INTERLIS'\) \(Invalid\)"),
    ("TRANSFER in an unknown namespace",
     XML_DECL + '<TRANSFER xmlns="http://www.example.org/INTERLIS2.2">\n' + TINY_CONTENT
     + '</TRANSFER>\n',
     r"2:\d+: %s \(root element 'TRANSFER' in namespace 'http://www\.example\.org/INTERLIS2\.2'\) "
     r"\(Invalid\)" % NOT_A_TRANSFER),
    ("empty file", "", r"\d+:\d+: not an XML document: \S.* \(\w+\)"),
    ("binary file", b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 4,
     r"\d+:\d+: not an XML document: \S.* \(\w+\)"),
]


def write(path, content):
    with open(path, "wb") as f:
        f.write(content if isinstance(content, bytes) else content.encode("utf-8"))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def repeated_problems_file(path, baskets):
    """A transfer file with one object of a wrong OPERATION (line 6) and then `baskets`
    baskets without a BID (the first at line 8): the same message `baskets` times."""
    with open(path, "w") as f:
        f.write(XML_DECL + '<TRANSFER xmlns="http://www.interlis.ch/INTERLIS2.2">\n'
                '<HEADERSECTION SENDER="yox tests" VERSION="2.2"><ALIAS></ALIAS></HEADERSECTION>\n'
                '<DATASECTION>\n<Tiny.Things BID="xb0">\n'
                '<Tiny.Things.Owner TID="xo0" OPERATION="REPLACE"><Nick>Ann</Nick></Tiny.Things.Owner>\n'
                '</Tiny.Things>\n')
        for i in range(baskets):
            f.write('<Tiny.Things>\n<Tiny.Things.Owner TID="xo%d"><Nick>Bob</Nick>'
                    '</Tiny.Things.Owner>\n</Tiny.Things>\n' % (i + 1))
        f.write("</DATASECTION>\n</TRANSFER>\n")


def repeated_problems(path, baskets):
    """What the tool says about repeated_problems_file: the wrong OPERATION once, the
    missing BID once with its count."""
    return ("%s:6:\\d+: Attribute OPERATION has wrong value in object( \\w+)? \\(Invalid\\)\n"
            "%s:8:\\d+: Attribute BID missing in basket \\(Missing\\) \\[repeated %d times\\]\n"
            % (re.escape(path), re.escape(path), baskets))


class ToolTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="yox-tool-", dir=TMP)
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def assert_copy_writes_nothing(self, src, problem):
        """`yox copy SRC TARGET` exits 2 with the lines matching `problem` and the tool's
        own sentence, for a TARGET that does not exist, one that does and SRC itself: none
        is made or changed."""
        out_path = self.path("out.xtf")
        for target, existing in [(out_path, None), (out_path, b"<old content/>\n"),
                                 (src, read_bytes(src))]:
            with self.subTest(src=os.path.basename(src), target=os.path.basename(target),
                              existing=existing is not None):
                if existing is None:
                    if os.path.exists(out_path):
                        os.remove(out_path)
                elif target == out_path:
                    write(out_path, existing)
                r = run("copy", src, target, "--model", TINY_ILI)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertRegex(r.stderr, "^%syox: %s was not read in full; %s was not written\n$"
                                 % (problem, re.escape(src), re.escape(target)))
                if existing is None:
                    self.assertFalse(os.path.exists(target))
                else:
                    self.assertEqual(read_bytes(target), existing)


class HelpTests(ToolTest):
    def test_help_of_the_tool_and_of_each_command(self):
        for args, usage in [(["--help"], "usage: yox COMMAND"),
                            (["help"], "usage: yox COMMAND"),
                            (["info", "--help"], "usage: yox info FILE.xtf"),
                            (["copy", "--help"], "usage: yox copy IN.xtf OUT.xtf --model"),
                            (["compile", "--help"], "usage: yox compile MODEL.ili..."),
                            (["validate", "--help"], "usage: yox validate FILE... --model")]:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(r.stdout.startswith(usage), r.stdout)
                self.assertEqual(r.stderr, "")

    def test_wrong_command_lines_print_the_usage_on_stderr_and_exit_2(self):
        for args, problem, usage in [
                ([], None, "usage: yox COMMAND"),
                (["convert", "a.xtf"], "unknown command convert", "usage: yox COMMAND"),
                (["info"], "info needs one file", "usage: yox info"),
                (["info", "a.xtf", "b.xtf"], "info needs one file", "usage: yox info"),
                (["info", "--verbose", "a.xtf"], "unknown option --verbose", "usage: yox info"),
                (["info", "--model", "m.ili", "a.xtf"], "unknown option --model", "usage: yox info"),
                (["copy", "a.xtf", "b.xtf"], "copy needs --model", "usage: yox copy"),
                (["copy", "a.xtf", "--model", "m.ili"], "copy needs IN and OUT", "usage: yox copy"),
                (["copy", "a.xtf", "b.xtf", "--model"], "option --model needs a value", "usage: yox copy"),
                (["copy", "a.xtf", "b.xtf", "--model", "m.ili", "--fast"], "unknown option --fast",
                 "usage: yox copy"),
                (["compile"], "compile needs a model file", "usage: yox compile"),
                (["compile", "m.ili", "--builtin=yes"], "option --builtin takes no value", "usage: yox compile"),
                (["compile", "m.ili", "--modeldir"], "option --modeldir needs a value",
                 "usage: yox compile")]:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, "")
                if problem:
                    self.assertIn("yox: " + problem, r.stderr)
                self.assertIn(usage, r.stderr)


class InfoTests(ToolTest):
    def test_corpus_file_header_baskets_and_counts(self):
        header, baskets = transfer(GB2AV_XTF)
        r = run("info", GB2AV_XTF)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stderr, "")
        out = r.stdout
        self.assertRegex(out, r"(?m)^version +%s$" % re.escape(header["VERSION"]))
        self.assertRegex(out, r"(?m)^sender +%s$" % re.escape(header["SENDER"]))
        self.assertRegex(out, r"(?m)^comment +\(none\)$")
        self.assertRegex(out, r"(?m)^no problems$")
        # Each basket in file order with topic, BID and object count, then its classes.
        blocks = re.findall(r"(?m)^basket (\d+): (\S+), BID (\S+), (\d+) objects?\n((?:  .*\n)*)", out)
        self.assertEqual(len(blocks), len(baskets))
        for (number, topic, bid, count, classes), (ftopic, fbid, objects) in zip(blocks, baskets):
            self.assertEqual((topic, bid, int(count)), (ftopic, library_id(fbid["BID"]), len(objects)))
            listed = {cls: int(n) for n, cls in re.findall(r"  +(\d+) (\S+)", classes)}
            self.assertEqual(listed, counts_by_class(objects))
        self.assertEqual(sum(len(b[2]) for b in baskets), 170)

    def test_a_multi_line_comment_is_shown_line_by_line(self):
        r = run("info", os.path.join(DATA, "references.xtf"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("\ncomment   first line\n          second line\nbasket 1:", r.stdout)

    def test_problems_in_single_values_go_to_stderr_after_a_summary_on_stdout(self):
        path = os.path.join(DATA, "missing-bid.xtf")
        r = run("info", path)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertEqual(r.stderr, "%s:8:14: Attribute BID missing in basket (Missing)\n" % path)
        self.assertRegex(r.stdout, r"(?m)^sender +yox tests$")
        self.assertRegex(r.stdout, r"(?m)^basket 2: Tiny.Things, BID \(none\), 1 object$")
        self.assertTrue(r.stdout.endswith("\n1 problem (on standard error)\n"), r.stdout)
        self.assertNotIn("missing in basket", r.stdout)

    def test_repeated_messages_are_folded_into_one_line_with_their_count(self):
        for baskets in (2, 254):
            with self.subTest(baskets=baskets):
                path = self.path("repeated-%d.xtf" % baskets)
                repeated_problems_file(path, baskets)
                r = run("info", path)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertRegex(r.stderr, "^" + repeated_problems(path, baskets) + "$")
                self.assertTrue(r.stdout.endswith("\n%d problems (on standard error)\n" % (baskets + 1)),
                                r.stdout)
                self.assertRegex(r.stdout, r"(?m)^basket %d: Tiny.Things, BID \(none\), 1 object$"
                                 % (baskets + 1))

    def test_reading_stopped_at_an_xml_error_exits_2_without_a_summary(self):
        path = os.path.join(DATA, "mismatched-tag.xtf")
        r = run("info", path)
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertEqual(r.stdout, "")
        self.assertRegex(r.stderr, r"^%s:7:\d+: \S.* \(XmlParser\)\n$" % re.escape(path))

    def test_files_that_cannot_be_read_exit_2(self):
        unreadable = self.path("unreadable.xtf")
        shutil.copy(GB2AV_XTF, unreadable)
        os.chmod(unreadable, 0)
        cases = [("missing", self.path("no-such-file.xtf")), ("directory", self.dir)]
        if os.access(unreadable, os.R_OK):
            print("note: running as a user who reads any file; the permission case is left out")
        else:
            cases.append(("no permission", unreadable))
        for what, path in cases:
            with self.subTest(what):
                r = run("info", path)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertRegex(r.stderr, r"^%s: \S.*\n$" % re.escape(path))


def run_on_terminal(*args):
    """Runs the tool with standard error on a pseudo terminal; returns (status, stdout,
    everything written to the terminal)."""
    master, slave = pty.openpty()
    p = subprocess.Popen([TOOL, *args], stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    terminal = b""
    while True:
        ready, _, _ = select.select([master], [], [], 60)
        if not ready:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the tool ended and closed the terminal
            break
        if not chunk:
            break
        terminal += chunk
    out = p.stdout.read().decode()
    p.stdout.close()
    status = p.wait(timeout=60)
    os.close(master)
    return status, out, terminal.decode()


class ProgressTests(ToolTest):
    def check_progress_line(self, terminal, verb, path):
        self.assertIn("\r%s %s: " % (verb, path), terminal)
        # One updating line, no line feeds, and blanked at the end.
        self.assertNotIn("\n", terminal)
        last = terminal.rsplit("\r", 2)
        self.assertEqual(terminal[-1], "\r")
        self.assertEqual(last[-2].strip(), "")

    def test_reading_shows_progress_on_a_terminal_only(self):
        status, out, terminal = run_on_terminal("info", GB2AV_XTF)
        self.assertEqual(status, 0)
        self.assertRegex(terminal, r"\rreading %s: \d+%%" % re.escape(GB2AV_XTF))
        self.assertIn(": 100%", terminal)
        self.check_progress_line(terminal, "reading", GB2AV_XTF)
        self.assertIn("no problems", out)
        # Not a terminal: nothing at all on standard error.
        self.assertEqual(run("info", GB2AV_XTF).stderr, "")

    @unittest.skipUnless(os.environ.get("YOX_HAVE_QARV") == "1", "needs the model compiler")
    def test_saving_shows_progress_on_a_terminal(self):
        out_path = self.path("copy.xtf")
        status, out, terminal = run_on_terminal("copy", GB2AV_XTF, out_path, "--model", GB2AV_ILI)
        self.assertEqual(status, 0, terminal)
        self.assertRegex(terminal, r"\rwriting %s: \d+ KiB" % re.escape(out_path))
        self.check_progress_line(terminal, "writing", out_path)


class CopyTests(ToolTest):
    def assertSameTransfer(self, copy_path, original_path):
        """Same header, same baskets, and object by object the same elements in the same
        order with the same values."""
        header, baskets = transfer(original_path)
        copy_header, copy_baskets = transfer(copy_path)
        self.assertEqual((copy_header.get("SENDER"), copy_header["COMMENT"]),
                         (header["SENDER"], header["COMMENT"]))
        self.assertEqual([(t, b, len(o)) for t, b, o in copy_baskets],
                         [(t, b, len(o)) for t, b, o in baskets])
        for (_, battrs, objects), (_, _, copies) in zip(baskets, copy_baskets):
            for original, copy in zip(objects, copies):
                self.assertEqual(copy, original, "basket %s, object %s" % (battrs["BID"], original[1].get("TID")))

    def test_references_codes_and_header_are_copied(self):
        # REF with ORDER_POS, EXTREF with BID, OPERATION and CONSISTENCY of objects and
        # baskets, a multi-line comment, escaped text.
        src = os.path.join(DATA, "references.xtf")
        out_path = self.path("copy.xtf")
        r = run("copy", src, out_path, "--model", os.path.join(DATA, "Refs.ili"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertSameTransfer(out_path, src)

    def test_xtf23_copy_keeps_version_models_ids_and_incremental_states(self):
        # An XTF 2.3 incremental transfer of our own and a real 2.3 file: the copy is the
        # same transfer in the same format, and a copy of the copy has the same bytes.
        corpus = os.path.join(DATA, "..", "..", "..", "..", "tests", "data", "corpus")
        ns23 = "{http://www.interlis.ch/INTERLIS2.3}"
        for src, model in ((os.path.join(DATA, "update23.xtf"), os.path.join(DATA, "Update23.ili")),
                           (os.path.join(corpus, "TheCity_V1-beszel.xtf"),
                            os.path.join(corpus, "TheCityAndTheCity_V1.ili"))):
            with self.subTest(src=os.path.basename(src)):
                first, second = self.path("first.xtf"), self.path("second.xtf")
                r = run("copy", src, first, "--model", model)
                self.assertEqual((r.returncode, r.stderr), (0, ""), r.stdout + r.stderr)
                r = run("copy", first, second, "--model", model)
                self.assertEqual((r.returncode, r.stderr), (0, ""), r.stdout + r.stderr)
                with open(first, "rb") as a, open(second, "rb") as b:
                    self.assertEqual(a.read(), b.read())

                def parsed(path):
                    root = ET.parse(path).getroot()
                    header = root.find(ns23 + "HEADERSECTION")
                    models = [dict(m.attrib) for m in header.iter(ns23 + "MODEL")]
                    comment = header.find(ns23 + "COMMENT")
                    data = root.find(ns23 + "DATASECTION")
                    strip = lambda e: (e.tag, dict(e.attrib), (e.text or "").strip(),
                                       [strip(c) for c in e])
                    return (root.tag, dict(header.attrib), models,
                            (comment.text if comment is not None else None),
                            [(b.tag, dict(b.attrib), [strip(o) for o in b]) for b in data])

                self.assertEqual(parsed(first), parsed(src))

    def test_gb2av_copy_keeps_every_object_and_value(self):
        out_path = self.path("sub dir/copy.xtf")
        os.mkdir(os.path.dirname(out_path))
        r = run("copy", GB2AV_XTF, out_path, "--model", GB2AV_ILI)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stderr, "")
        self.assertEqual(r.stdout, "%s: 4 baskets, 170 objects written\n" % out_path)

        self.assertSameTransfer(out_path, GB2AV_XTF)
        _, baskets = transfer(GB2AV_XTF)

        # The library's layout: one object per line inside each basket.
        object_lines = 0
        basket_tags = {t for t, _, _ in baskets}
        with open(out_path, encoding="utf-8") as f:
            for line in f:
                m = re.match(r"\s*<([\w.]+)[ >]", line)
                if m and m.group(1) in basket_tags or not m:
                    continue
                if m.group(1) in ("TRANSFER", "HEADERSECTION", "ALIAS", "COMMENT", "DATASECTION"):
                    continue
                self.assertTrue(line.rstrip().endswith("</%s>" % m.group(1)), line)
                object_lines += 1
        self.assertEqual(object_lines, 170)

        # Reopened by the library: the same baskets and counts.
        self.assertEqual(run("info", out_path).stdout.split("\n")[1:],
                         run("info", GB2AV_XTF).stdout.split("\n")[1:])

    def test_a_model_that_does_not_compile_leaves_out_untouched(self):
        before = b"<old content/>\n"
        for what, model, existing in [("syntax error", os.path.join(DATA, "Broken.ili"), False),
                                      ("syntax error, OUT exists", os.path.join(DATA, "Broken.ili"), True),
                                      ("missing model", self.path("NoSuch.ili"), True)]:
            with self.subTest(what):
                out_path = self.path("out.xtf")
                if os.path.exists(out_path):
                    os.remove(out_path)
                if existing:
                    with open(out_path, "wb") as f:
                        f.write(before)
                r = run("copy", GB2AV_XTF, out_path, "--model", model)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertIn("%s was not written" % out_path, r.stderr)
                if existing:
                    with open(out_path, "rb") as f:
                        self.assertEqual(f.read(), before)
                else:
                    self.assertFalse(os.path.exists(out_path))
                self.assertEqual([n for n in os.listdir(self.dir) if n != "out.xtf"], [])
        # The compiler's own position of the syntax error is passed on.
        r = run("copy", GB2AV_XTF, self.path("x.xtf"), "--model", os.path.join(DATA, "Broken.ili"))
        self.assertRegex(r.stderr, r"Broken.ili:7:\d+")

    def test_a_save_that_fails_exits_2(self):
        out_path = self.path("no such dir/out.xtf")
        r = run("copy", GB2AV_XTF, out_path, "--model", GB2AV_ILI)
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertEqual(r.stdout, "")
        self.assertRegex(r.stderr, r"(?m)^%s: \S" % re.escape(out_path))
        self.assertEqual(os.listdir(self.dir), [])

    def test_in_that_cannot_be_read_writes_nothing(self):
        out_path = self.path("out.xtf")
        r = run("copy", self.path("missing.xtf"), out_path, "--model", GB2AV_ILI)
        self.assertEqual(r.returncode, 2)
        self.assertFalse(os.path.exists(out_path))

    def test_in_read_only_in_part_writes_nothing(self):
        # Reading stops at the XML error in the first basket: a copy would lose the rest.
        src = self.path("in.xtf")
        shutil.copy(os.path.join(DATA, "mismatched-tag.xtf"), src)
        self.assert_copy_writes_nothing(src, r"%s:7:\d+: .* \(XmlParser\)\n" % re.escape(src))
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.xtf", "out.xtf"])

    def test_problems_while_reading_give_status_1_and_a_copy_of_what_was_read(self):
        out_path = self.path("out.xtf")
        src = os.path.join(DATA, "missing-bid.xtf")
        r = run("copy", src, out_path, "--model", os.path.join(DATA, "Tiny.ili"))
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertRegex(r.stderr, r"(?m)^%s:8:\d+: " % re.escape(src))
        _, baskets = transfer(out_path)
        self.assertEqual(baskets[0], ("Tiny.Things", {"BID": "xb1"}, [
            ("Tiny.Things.Owner", {"TID": "xo1"}, "", [("Nick", {}, "Ann", [])])]))


    def test_repeated_messages_are_folded_and_the_copy_is_written(self):
        src, out_path = self.path("repeated.xtf"), self.path("out.xtf")
        repeated_problems_file(src, 254)
        r = run("copy", src, out_path, "--model", TINY_ILI)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertRegex(r.stderr, "^" + repeated_problems(src, 254) + "$")
        self.assertEqual(r.stdout, "%s: 255 baskets, 255 objects written\n" % out_path)
        self.assertEqual(len(transfer(out_path)[1]), 255)


class RefusalTests(ToolTest):
    """Files that are not INTERLIS 2.2 or 2.3 transfer files are refused, never read as
    files without baskets: one problem, exit status 2, nothing written."""

    def inputs(self):
        for what, content, problem in NOT_TRANSFER_FILES:
            path = self.path(re.sub(r"\W+", "-", what) + ".xtf")
            write(path, content)
            yield what, path, re.escape(path) + ":" + problem + "\n"

    def test_info_refuses_them_with_one_problem_and_exit_2(self):
        for what, path, problem in self.inputs():
            with self.subTest(what):
                r = run("info", path)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertRegex(r.stderr, "^" + problem + "$")
                self.assertNotIn("scanFirst", r.stderr)

    @unittest.skipUnless(HAVE_QARV, "needs the model compiler")
    def test_copy_refuses_them_and_leaves_the_target_untouched(self):
        for what, path, problem in self.inputs():
            self.assert_copy_writes_nothing(path, problem)
        # No temporary file is left beside the targets.
        self.assertEqual(sorted(os.listdir(self.dir)),
                         sorted([os.path.basename(p) for _, p, _ in self.inputs()] + ["out.xtf"]))


class ExitStatusTests(ToolTest):
    """The exit status of every command as --help gives it: 0 done without problems (and
    nothing on standard error), 1 done but problems were reported (results on standard
    output, problems on standard error), 2 not done (nothing on standard output, the
    reason on standard error)."""

    def cases(self):
        missing_bid = os.path.join(DATA, "missing-bid.xtf")
        mismatched = os.path.join(DATA, "mismatched-tag.xtf")
        xhtml = self.path("page.xtf")
        write(xhtml, NOT_TRANSFER_FILES[1][1])
        empty = self.path("empty.xtf")
        write(empty, "")
        out = self.path("out.xtf")
        cases = [
            ("info, clean file", ["info", GB2AV_XTF], 0),
            ("info, problems in single values", ["info", missing_bid], 1),
            ("info, reading stopped at an XML error", ["info", mismatched], 2),
            ("info, not a transfer file", ["info", xhtml], 2),
            ("info, empty file", ["info", empty], 2),
            ("info, missing file", ["info", self.path("missing.xtf")], 2),
            ("wrong command line", ["info"], 2),
        ]
        if HAVE_QARV:
            cases += [
                ("copy, clean file", ["copy", GB2AV_XTF, out, "--model", GB2AV_ILI], 0),
                ("copy, problems in single values", ["copy", missing_bid, out, "--model", TINY_ILI], 1),
                ("copy, reading stopped at an XML error", ["copy", mismatched, out, "--model", TINY_ILI], 2),
                ("copy, not a transfer file", ["copy", xhtml, out, "--model", TINY_ILI], 2),
                ("copy, empty file", ["copy", empty, out, "--model", TINY_ILI], 2),
                ("copy, model with errors", ["copy", GB2AV_XTF, out, "--model",
                                             os.path.join(DATA, "Broken.ili")], 2),
                ("copy, OUT cannot be written", ["copy", GB2AV_XTF, self.path("no/out.xtf"), "--model",
                                                 GB2AV_ILI], 2),
                ("compile, clean model", ["compile", TINY_ILI], 0),
                ("compile, model with errors", ["compile", os.path.join(DATA, "Broken.ili")], 2),
            ]
        return cases

    def test_every_command_and_path(self):
        for what, args, status in self.cases():
            with self.subTest(what):
                r = run(*args)
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                if status == 0:
                    self.assertEqual(r.stderr, "")
                    self.assertNotEqual(r.stdout, "")
                elif status == 1:
                    self.assertNotEqual(r.stdout, "")
                    self.assertNotEqual(r.stderr, "")
                else:
                    self.assertEqual(r.stdout, "")
                    self.assertNotEqual(r.stderr, "")


def run_limited(megabytes, *args):
    """Runs the tool with its address space limited to `megabytes`."""
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (megabytes << 20, megabytes << 20))
    return run(*args, preexec_fn=limit)


def many_objects_file(path, objects):
    with open(path, "w") as f:
        f.write(XML_DECL + '<TRANSFER xmlns="http://www.interlis.ch/INTERLIS2.2">\n'
                '<HEADERSECTION SENDER="yox tests" VERSION="2.2"><ALIAS></ALIAS></HEADERSECTION>\n'
                '<DATASECTION>\n<Tiny.Things BID="xb1">\n')
        for i in range(objects):
            f.write('<Tiny.Things.Owner TID="xo%d"><Nick>Owner number %d</Nick></Tiny.Things.Owner>\n'
                    % (i, i))
        f.write("</Tiny.Things>\n</DATASECTION>\n</TRANSFER>\n")


def big_object_file(path, megabytes):
    """A transfer file whose one object holds a text of `megabytes` MB."""
    line = "a line of the one long text of the only object in this file " * 16 + "\n"
    with open(path, "w") as f:
        f.write(XML_DECL + '<TRANSFER xmlns="http://www.interlis.ch/INTERLIS2.2">\n'
                '<HEADERSECTION SENDER="yox tests" VERSION="2.2"><ALIAS></ALIAS></HEADERSECTION>\n'
                '<DATASECTION>\n<Tiny.Things BID="xb1">\n<Tiny.Things.Owner TID="xo1"><Nick>')
        for _ in range((megabytes << 20) // len(line)):
            f.write(line)
        f.write("</Nick></Tiny.Things.Owner>\n</Tiny.Things>\n</DATASECTION>\n</TRANSFER>\n")


@unittest.skipIf(os.environ.get("YOX_SANITIZED") == "1",
                 "the sanitizers reserve more address space than a limit allows")
class MemoryTests(ToolTest):
    def test_running_out_of_memory_while_reading_is_reported_and_exits_2(self):
        # The smallest limit (in steps of 16 MB) under which a small file reads as without
        # one; the large file needs well over 100 MB more than that.
        small = os.path.join(DATA, "missing-bid.xtf")
        normal = run("info", small)
        limit = next((mb for mb in range(32, 2049, 16)
                      if (lambda r: (r.returncode, r.stdout, r.stderr) ==
                          (normal.returncode, normal.stdout, normal.stderr))(run_limited(mb, "info", small))),
                     None)
        self.assertIsNotNone(limit, "the tool does not run under any limit up to 2 GB")
        # Files are streamed: memory holds the largest object, so the large file is one
        # large object.
        big = self.path("big.xtf")
        big_object_file(big, 80)
        self.assertEqual(run("info", big).returncode, 0)
        limit += 32

        # Many small objects fit whatever their number.
        many = self.path("many.xtf")
        many_objects_file(many, 600000)
        r = run_limited(limit, "info", many)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("basket 1: Tiny.Things, BID b1, 600000 objects\n", r.stdout)

        r = run_limited(limit, "info", big)
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertEqual(r.stdout, "")
        self.assertIn("out of memory while reading '%s'" % big, r.stderr)
        self.assertNotIn("no problems", r.stderr)

        out_path = self.path("out.xtf")
        write(out_path, "<old content/>\n")
        r = run_limited(limit, "copy", big, out_path, "--model", TINY_ILI)
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertEqual(r.stdout, "")
        self.assertIn("out of memory while reading '%s'" % big, r.stderr)
        self.assertTrue(r.stderr.endswith("yox: %s was not read in full; %s was not written\n"
                                          % (big, out_path)), r.stderr)
        self.assertEqual(read_bytes(out_path), b"<old content/>\n")


def compiled(output):
    """yox compile's output as {qualified name: (kind, [element, ...])}."""
    result = {}
    current = None
    for line in output.splitlines():
        m = re.match(r"^(\S+) \((\w+)\)$", line)
        if m:
            current = result[m.group(1)] = (m.group(2), [])
            continue
        m = re.match(r"^  (\d+) (\w+)(?:: .*| -> (\S+) \(role\))$", line)
        assert m and current is not None, "unexpected line: %r" % line
        current[1].append(m.group(2) if not m.group(3) else (m.group(2), m.group(3)))
        assert int(m.group(1)) == len(current[1]), "positions out of order: %r" % line
    return result


class CompileTests(ToolTest):
    TINY = {  # the declarations of Tiny.ili; inherited attributes come first
        "Tiny.Address": ("structure", ["Street", "City"]),
        "Tiny.Things.Base": ("class", ["Name"]),
        "Tiny.Things.House": ("class", ["Name", "Rooms", "Addr"]),
        "Tiny.Things.Owner": ("class", ["Nick"]),
        "Tiny.Things.Owns": ("association", [("Home", "Tiny.Things.House"),
                                             ("Holder", "Tiny.Things.Owner")]),
    }

    def test_classes_structures_and_associations_in_transfer_order(self):
        r = run("compile", os.path.join(DATA, "Tiny.ili"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(compiled(r.stdout), self.TINY)
        self.assertRegex(r.stdout, r"(?m)^  2 City: MANDATORY TEXT\*30$")

    def test_builtin_model_only_on_request(self):
        r = run("compile", "--builtin", os.path.join(DATA, "Tiny.ili"))
        self.assertEqual(r.returncode, 0, r.stderr)
        result = compiled(r.stdout)
        self.assertTrue(any(name.startswith("INTERLIS.") for name in result), r.stdout)
        self.assertEqual({k: v for k, v in result.items() if k.startswith("Tiny.")}, self.TINY)

    def test_gb2av_building_class(self):
        r = run("compile", GB2AV_ILI)
        self.assertEqual(r.returncode, 0, r.stderr)
        result = compiled(r.stdout)
        self.assertEqual(result["GB2AV.Grundstuecksbeschrieb.Gebaeude"],
                         ("class", ["GWR_EGID", "istProjektiert", "istUnterirdisch", "Nummer",
                                    "Gebaeudeart", "GebaeudeartCode", "Flaechenmass", "Adresse"]))
        self.assertEqual(result["GB2AV.GebaeudeeingangAdresse"][0], "structure")

    def test_imported_models_are_found_along_modeldir(self):
        uses = self.path("Uses.ili")
        with open(uses, "w") as f:
            f.write("INTERLIS 2.2;\nMODEL Uses (en) =\n  IMPORTS Tiny;\n  TOPIC Shops =\n"
                    "    CLASS Shop =\n      Place : Tiny.Address;\n    END Shop;\n"
                    "  END Shops;\nEND Uses.\n")
        r = run("compile", uses, "--modeldir", DATA)
        self.assertEqual(r.returncode, 0, r.stderr)
        result = compiled(r.stdout)
        self.assertEqual(result["Uses.Shops.Shop"], ("class", ["Place"]))
        self.assertEqual(result["Tiny.Address"], self.TINY["Tiny.Address"])
        r = run("compile", uses)
        self.assertEqual(r.returncode, 2)
        self.assertIn("Tiny", r.stderr)

    def test_a_model_with_errors_exits_2_with_the_compiler_message(self):
        r = run("compile", os.path.join(DATA, "Broken.ili"))
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stdout, "")
        self.assertRegex(r.stderr, r"Broken.ili:7:\d+: .*';'")


class ValidateTests(ToolTest):
    """yox validate: one line per problem, a summary, exit 0 / 1 / 2; JSON lines; several
    files checked as one transfer."""

    REFS_ILI = os.path.join(DATA, "Refs.ili")

    def refs(self, name, baskets):
        path = self.path(name)
        write(path, (XML_DECL + '<TRANSFER xmlns="http://www.interlis.ch/INTERLIS2.2">\n'
                     '<HEADERSECTION SENDER="t" VERSION="2.2"><ALIAS></ALIAS></HEADERSECTION>\n'
                     '<DATASECTION>\n' + baskets + '</DATASECTION>\n</TRANSFER>\n').encode())
        return path

    def test_a_valid_file_exits_0_with_the_summary(self):
        r = run("validate", os.path.join(DATA, "references.xtf"), "--model", self.REFS_ILI)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "1 file checked: valid\n")
        self.assertEqual(r.stderr, "")

    def test_problems_as_text_lines_and_exit_1(self):
        bad = self.refs("bad.xtf",
                        '<Refs.Items BID="xb1">\n'
                        '<Refs.Items.Item TID="xi1"><Lable>one</Lable></Refs.Items.Item>\n'
                        '<Refs.Items.Chain TID="xc1"><Prev REF="xi9"></Prev><Next REF="xi1"></Next>'
                        '</Refs.Items.Chain>\n</Refs.Items>\n')
        r = run("validate", bad, "--model", self.REFS_ILI)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stdout.splitlines(), [
            "%s:6:28: basket b1, object i1 (Refs.Items.Item): element Lable: not an attribute or "
            "role of Refs.Items.Item" % bad,
            "%s:7:29: basket b1, object c1 (Refs.Items.Chain): role Prev: REF i9: no object i9 in "
            "the files checked" % bad,
            "1 file checked: 2 problems"])

    def test_problems_as_json_lines(self):
        bad = self.refs("bad.xtf",
                        '<Refs.Items BID="xb1">\n'
                        '<Refs.Items.Item TID="xi1"><Label>&#xFC; "q"</Label></Refs.Items.Item>\n'
                        '<Refs.Items.Chain TID="xc1"><Next REF="xi1"></Next></Refs.Items.Chain>\n'
                        '<Refs.Items.Item><Label>no TID</Label></Refs.Items.Item>\n'
                        '</Refs.Items>\n')
        r = run("validate", bad, "--model", self.REFS_ILI, "--format", "json")
        self.assertEqual(r.returncode, 1, r.stderr)
        lines = [json.loads(line) for line in r.stdout.splitlines()]
        self.assertEqual(lines, [
            {"type": "problem", "severity": "error", "file": bad, "line": 7, "col": 29,
             "basket": "b1", "object": "c1",
             "class": "Refs.Items.Chain", "message": "role Prev: missing: a link names every role"},
            {"type": "problem", "severity": "error", "file": bad, "line": 8, "col": 18,
             "basket": "b1",
             "class": "Refs.Items.Item", "message": "the object has no TID"},
            {"type": "summary", "files": 1, "problems": 2, "warnings": 0, "valid": False}])
        r = run("validate", os.path.join(DATA, "references.xtf"), "--model", self.REFS_ILI,
                "--format=json")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([json.loads(line) for line in r.stdout.splitlines()],
                         [{"type": "summary", "files": 1, "problems": 0, "warnings": 0,
                           "valid": True}])

    def test_several_files_are_one_transfer(self):
        items = self.refs("items.xtf", '<Refs.Items BID="xb1">\n'
                          '<Refs.Items.Item TID="xi1"><Label>one</Label></Refs.Items.Item>\n'
                          '</Refs.Items>\n')
        chain = self.refs("chain.xtf", '<Refs.Items BID="xb2">\n'
                          '<Refs.Items.Item TID="xi2"><Label>two</Label></Refs.Items.Item>\n'
                          '<Refs.Items.Chain TID="xc1"><Prev EXTREF="xi1" BID="xb1"></Prev>'
                          '<Next REF="xi2"></Next></Refs.Items.Chain>\n</Refs.Items>\n')
        r = run("validate", items, chain, "--model", self.REFS_ILI)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout, "2 files checked: valid\n")
        r = run("validate", chain, "--model", self.REFS_ILI)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertEqual(r.stdout.splitlines(), [
            "%s:7:29: basket b2, object c1 (Refs.Items.Chain): role Prev: REF i1 BID b1: no basket "
            "b1 in the files checked" % chain, "1 file checked: 1 problem"])

    def test_constraints_not_checked_are_warning_lines_that_keep_the_exit_status(self):
        ili = self.path("Checks.ili")
        write(ili, b'INTERLIS 2.3;\nMODEL Checks (en) AT "http://example.org" VERSION "1" =\n'
              b'  TOPIC T =\n    CLASS Event =\n      Start : 0 .. 9;\n      End : 0 .. 9;\n'
              b'      MANDATORY CONSTRAINT Start < End;\n    END Event;\n  END T;\nEND Checks.\n')
        data = self.path("events.xtf")
        write(data, (XML_DECL + '<TRANSFER xmlns="http://www.interlis.ch/INTERLIS2.3">\n'
                     '<HEADERSECTION VERSION="2.3" SENDER="t"><MODELS><MODEL NAME="Checks" '
                     'VERSION="1" URI="u"/></MODELS></HEADERSECTION>\n<DATASECTION>\n'
                     '<Checks.T BID="b1">\n<Checks.T.Event TID="e1"><Start>5</Start><End>2</End>'
                     '</Checks.T.Event>\n<Checks.T.Event TID="e2"><Start>1</Start></Checks.T.Event>\n'
                     '</Checks.T>\n</DATASECTION>\n</TRANSFER>\n').encode())
        warning = ("Checks.T.Event, constraint 1 (MANDATORY CONSTRAINT Start < End): not checked: "
                   "MANDATORY constraints are not evaluated")
        r = run("validate", data, "--model", ili)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout.splitlines(), [
            "warning: " + warning, "1 file checked: valid, 1 constraint not checked"])
        r = run("validate", data, "--model", ili, "--format", "json")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual([json.loads(line) for line in r.stdout.splitlines()], [
            {"type": "warning", "severity": "warning", "class": "Checks.T.Event",
             "message": "constraint 1 (MANDATORY CONSTRAINT Start < End): not checked: "
                        "MANDATORY constraints are not evaluated"},
            {"type": "summary", "files": 1, "problems": 0, "warnings": 1, "valid": True}])

    def test_problems_of_reading_count(self):
        r = run("validate", os.path.join(DATA, "missing-bid.xtf"), "--model", TINY_ILI)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("Attribute BID missing", r.stderr)
        self.assertRegex(r.stdout, r"1 file checked: \d+ problems?\n$")

    def test_what_cannot_be_checked_exits_2(self):
        refs = os.path.join(DATA, "references.xtf")
        for args, problem in [
                ([self.path("missing.xtf"), "--model", self.REFS_ILI], "doesn't exist"),
                ([os.path.join(DATA, "mismatched-tag.xtf"), "--model", TINY_ILI], "mismatched-tag.xtf"),
                ([refs, "--model", os.path.join(DATA, "Broken.ili")], "missing ';'"),
                ([refs], "validate needs --model"),
                ([refs, "--model", self.REFS_ILI, "--format", "xml"], "--format is text or json"),
                (["--model", self.REFS_ILI], "validate needs a file")]:
            with self.subTest(args=args):
                r = run("validate", *args)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertIn(problem, r.stderr)


class GdalTests(ToolTest):
    """yox export and yox import (builds with yox_gdal only)."""

    def test_help_and_wrong_command_lines(self):
        for args, usage in [(["export", "--help"], "usage: yox export IN.xtf --model MODEL.ili OUT"),
                            (["import", "--help"], "usage: yox import IN --model MODEL.ili OUT.xtf")]:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(r.stdout.startswith(usage), r.stdout)
        self.assertIn("  export IN.xtf --model MODEL.ili OUT", run("--help").stdout)
        for args, problem in [(["export", "a.xtf", "b.gpkg"], "export needs --model MODEL.ili"),
                              (["export", "a.xtf", "--model", "m.ili"], "export needs IN and OUT"),
                              (["export", "a.xtf", "b.gpkg", "--model", "m.ili", "--srs"],
                               "option --srs needs a value"),
                              (["export", "a.xtf", "b.gpkg", "--model", "m.ili", "--overwrite=1"],
                               "option --overwrite takes no value"),
                              (["import", "a.gpkg", "b.xtf", "--model", "m.ili", "--srs", "EPSG:2056"],
                               "unknown option --srs")]:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, "")
                self.assertIn("yox: " + problem, r.stderr)

    def test_export_and_import_give_back_what_copy_writes(self):
        gpkg, back, copy = self.path("gb2av.gpkg"), self.path("back.xtf"), self.path("copy.xtf")
        r = run("export", GB2AV_XTF, "--model", GB2AV_ILI, gpkg)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        r = run("import", gpkg, "--model", GB2AV_ILI, back)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(run("copy", GB2AV_XTF, copy, "--model", GB2AV_ILI).returncode, 0)
        self.assertEqual(read_bytes(back), read_bytes(copy))
        # A second export does not replace the file unless asked to.
        r = run("export", GB2AV_XTF, "--model", GB2AV_ILI, gpkg)
        self.assertEqual(r.returncode, 2)
        self.assertIn("'%s' exists; not overwritten" % gpkg, r.stderr)
        self.assertEqual(run("export", GB2AV_XTF, "--model", GB2AV_ILI, gpkg, "--overwrite").returncode, 0)

    def test_export_shows_progress_on_a_terminal(self):
        gpkg = self.path("gb2av.gpkg")
        status, out, terminal = run_on_terminal("export", GB2AV_XTF, "--model", GB2AV_ILI, gpkg)
        self.assertEqual(status, 0, terminal)
        self.assertRegex(terminal, r"\rreading %s: \d+%%" % re.escape(GB2AV_XTF))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
