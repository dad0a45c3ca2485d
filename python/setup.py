"""pip install --no-build-isolation ./python: the package from the source.

The extension is built by python/CMakeLists.txt as a project of its own (the
core, engine and data objects with the plug-in module's flags, the binding
with pybind11), for the interpreter that runs pip. Needs cmake, a C++20
compiler, pybind11's headers (Debian: pybind11-dev) and Python's
(python3-dev); numpy and soundfile at run time, distributed for the batch.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
VERSION = re.search(r'dataProductVersion\[\] = "([0-9.]+)"',
                    (HERE.parent / "data" / "plugin_data.h").read_text()).group(1)


class CMakeExtension(build_ext):
    def build_extension(self, ext):
        tree = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(HERE), "-B", str(tree), "-DCMAKE_BUILD_TYPE=Release",
                        "-DOSTRILO_PYTHON=" + sys.executable], check=True)
        jobs = str(min(os.cpu_count() or 1, 8))
        subprocess.run(["cmake", "--build", str(tree), "--target", "ostrilo_python", "-j", jobs], check=True)
        built = sorted((tree / "python" / "ostrilo").glob("_ostrilo*.so"))
        if not built:
            raise RuntimeError("cmake built no extension in %s" % tree)
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    name="ostrilo",
    version=VERSION,
    description="ostrilo's hard clipper for numpy arrays, with the plug-in's bits, and batch rendering on Dask",
    packages=["ostrilo"],
    package_dir={"ostrilo": "ostrilo"},
    ext_modules=[Extension("ostrilo._ostrilo", sources=[])],
    cmdclass={"build_ext": CMakeExtension},
    python_requires=">=3.9",
    install_requires=["numpy", "soundfile"],
    extras_require={"batch": ["distributed"]},
    zip_safe=False,
)
