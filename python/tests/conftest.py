"""What the tests share: the build tree (OSTRILO_BUILD, default build/) with
ostrilo-render, ostrilo-siggen and the VST 3 bundle the renders go through."""
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("OSTRILO_BUILD", ROOT / "build"))


class Tools:
    render = BUILD / "render" / "ostrilo-render"
    siggen = BUILD / "render" / "ostrilo-siggen"
    bundle = BUILD / "ostrilo.vst3"

    def reference(self, src, dst, *options):
        """ostrilo-render's output for src, through the build's VST 3 bundle."""
        subprocess.run([str(self.render), "--quiet", "--plugin", str(self.bundle), *map(str, options), str(src),
                        str(dst)], check=True, capture_output=True)

    def signal(self, kind, path, *options):
        subprocess.run([str(self.siggen), kind, str(path), *map(str, options)], check=True, capture_output=True)


@pytest.fixture(scope="session")
def tools():
    t = Tools()
    for f in (t.render, t.siggen, t.bundle):
        assert f.exists(), "%s is missing: build the tree first (cmake --build build)" % f
    return t
