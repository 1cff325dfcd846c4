"""The example script of examples/python, run on a copy of a GB2AV file."""

import os
import shutil
import subprocess
import sys

import yox
from conftest import CORPUS, SOURCE

EXAMPLE = SOURCE / "examples" / "python" / "read_modify_save.py"


def environment():
    """The environment with the package the tests import first on the path."""
    env = os.environ.copy()
    package_dir = os.path.dirname(os.path.dirname(os.path.abspath(yox.__file__)))
    env["PYTHONPATH"] = os.pathsep.join(
        [package_dir] + [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p])
    return env


def test_example_changes_saves_and_reads_back(tmp_path):
    copy = tmp_path / "grundstuecksbeschrieb.xtf"
    shutil.copy(CORPUS / "grundstuecksbeschrieb.xtf", copy)
    buildings = sum(1 for line in copy.read_text(encoding="utf-8").splitlines()
                    if "<GB2AV.Grundstuecksbeschrieb.Gebaeude TID=" in line
                    and "<Gebaeudeart>" in line)
    assert buildings > 0
    run = subprocess.run([sys.executable, str(EXAMPLE), str(copy),
                          str(CORPUS / "KS3-20060703.ili")],
                         capture_output=True, text=True, cwd=tmp_path, env=environment())
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert "%d buildings changed" % buildings in lines
    assert "%d buildings read back" % buildings in lines
    assert sum(1 for line in lines if line.startswith("basket ")) == 4
    assert copy.read_text(encoding="utf-8").count("<Gebaeudeart>Wohngebaeude</Gebaeudeart>") == buildings


def test_example_reports_a_missing_file(tmp_path):
    run = subprocess.run([sys.executable, str(EXAMPLE), str(tmp_path / "none.xtf"),
                          str(CORPUS / "KS3-20060703.ili")],
                         capture_output=True, text=True, cwd=tmp_path, env=environment())
    assert run.returncode == 1
    assert "doesn't exist" in run.stderr
