#!/usr/bin/env python3
"""Checks that the man page and the bash completion of yox cover what the tool's usage
lists: every command, every option of every command and every exit status, and that the
completion offers them when asked.

    check_tool_docs.py YOX MANPAGE COMPLETION
"""
import os
import re
import subprocess
import sys
import tempfile


def run(*args):
    p = subprocess.run(list(args), capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def commands_of(usage):
    """The commands of the tool's usage: the first word of each line of its list."""
    section = usage.split("commands:", 1)[1].split("\n\n", 1)[0]
    # Lines that name no command (a note such as "(export ...: not in this build)") count not.
    return re.findall(r"(?m)^  ([a-z]+)\b", section)


def options_of(usage):
    return sorted(set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-h)\b", usage)))


def section(man, name):
    """The text of the man page's section NAME, up to the next one."""
    return man.split("\n.SH %s\n" % name, 1)[-1].split("\n.SH ", 1)[0] if (
        "\n.SH %s\n" % name) in man else ""


def documented(section_text, option):
    return re.search(r"(?m)^\.(B|BR|BI)\b.*" + re.escape(option) + r"\b", section_text)


def completions(completion, words, cwd=None):
    """What the completion offers for the command line `words` (the last is completed)."""
    script = (
        'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); '
        'COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; _yox; printf "%s\\n" "${COMPREPLY[@]}"')
    p = subprocess.run(["bash", "-c", script, "bash", os.path.abspath(completion)] + words,
                       capture_output=True, text=True, cwd=cwd)
    return set(p.stdout.split())


def main():
    yox, manpage, completion = sys.argv[1:4]
    failures = []
    man = open(manpage, encoding="utf-8").read()
    man_text = man.replace("\\-", "-").replace("\\&", "")
    options_section = section(man_text, "OPTIONS")
    commands_section = section(man_text, "COMMANDS")
    exit_section = section(man, "EXIT STATUS")

    status, usage = run(yox, "--help")
    if status != 0:
        sys.exit("yox --help failed: " + usage)
    commands = commands_of(usage)
    if "info" not in commands:
        sys.exit("no command list in the usage:\n" + usage)
    status, version = run(yox, "--version")
    if not re.match(r"yox \d+\.\d+\.\d+\n", version):
        failures.append("yox --version says " + repr(version))
    elif '"yox %s"' % version.split()[1] not in man:
        failures.append("the man page's .TH line lacks the tool's version " + version.split()[1])

    # The options of the tool itself, outside its list of commands (whose options are
    # those of each command's usage, checked below).
    outside = usage.split("commands:", 1)[0] + usage.split("commands:", 1)[1].split("\n\n", 1)[1]
    top_options = sorted(set(options_of(outside)) | {"--help", "--version"})
    for option in top_options:
        if not documented(options_section, option):
            failures.append("man page: no entry for the option %s of yox" % option)
        if option not in completions(completion, ["yox", option[:2]]):
            failures.append("completion: 'yox %s' is not offered" % option)

    for command in commands:
        if not re.search(r"(?m)^\.TP\n\.BI? " + command + r"\b", commands_section):
            failures.append("man page: no entry for the command " + command)
        if command not in completions(completion, ["yox", command[:2]]):
            failures.append("completion: the command %s is not offered" % command)
        status, text = run(yox, command, "--help")
        if status != 0:
            failures.append("yox %s --help failed: %s" % (command, text))
            continue
        for option in options_of(text):
            if not documented(options_section, option):
                failures.append("man page: no entry for the option %s of %s" % (option, command))
            if option not in completions(completion, ["yox", command, option[:3]]):
                failures.append("completion: '%s %s' is not offered" % (command, option))
        for code in re.findall(r"(?m)(?:^|: |, )([0-9]) ", text.split("Exit status:", 1)[-1]):
            if not re.search(r"(?m)^\.TP\n\.B %s$" % code, exit_section):
                failures.append("man page: no exit status %s (%s)" % (code, command))

    # Values of options the completion knows: the formats, model files and directories.
    formats = completions(completion, ["yox", "validate", "--format", ""])
    if formats != {"text", "json"}:
        failures.append("completion: validate --format offers %s" % sorted(formats))
    with tempfile.TemporaryDirectory() as d:
        for name in ("Model.ili", "OTHER.ILI", "data.xtf"):
            open(os.path.join(d, name), "w").close()
        os.mkdir(os.path.join(d, "models"))
        models = completions(completion, ["yox", "copy", "--model", ""], cwd=d)
        if models != {"Model.ili", "OTHER.ILI", "models"}:
            failures.append("completion: copy --model offers %s" % sorted(models))
        dirs = completions(completion, ["yox", "validate", "--modeldir", ""], cwd=d)
        if dirs != {"models"}:
            failures.append("completion: validate --modeldir offers %s" % sorted(dirs))

    for f in failures:
        print("FAIL:", f)
    print("%d commands, %d problems" % (len(commands), len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
