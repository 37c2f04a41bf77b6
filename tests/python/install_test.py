#!/usr/bin/python3
"""The Python package installs with pip from the repository, with no network (Debian's
setuptools builds it), and from the wheel the build makes for the install, and imports from the
environment it was installed in.

Usage: install_test.py PYTHON_PACKAGE_FOLDER [WHEEL]
"""
import os
import shutil
import subprocess
import sys
import tempfile


def install_and_import(folder, what, name):
    env = os.path.join(folder, name)
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", env], check=True)
    python = os.path.join(env, "bin", "python")
    subprocess.run([python, "-m", "pip", "install", "--quiet", "--no-index", "--no-build-isolation",
                    "--disable-pip-version-check", what], check=True, cwd=folder)
    out = subprocess.run([python, "-c", "import veltrane_oscilloscope as v; "
                          "print(v.__version__, v.__file__, v.Oscilloscope.samples.__name__)"],
                         check=True, cwd=folder, capture_output=True, text=True).stdout.split()
    # Imported from the environment, not from where it was installed from.
    if out[0] != "1.0.0" or not out[1].startswith(env) or out[2] != "samples":
        print("FAIL: %s imported as %s" % (what, out))
        return False
    return True


def main():
    package = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        # A copy: the build leaves its folders beside the sources.
        source = os.path.join(folder, "source")
        shutil.copytree(package, source, ignore=shutil.ignore_patterns("__pycache__", "build",
                                                                        "*.egg-info"))
        ok = install_and_import(folder, source, "from-source")
        if len(sys.argv) > 2:
            ok = install_and_import(folder, sys.argv[2], "from-wheel") and ok
    if ok:
        print("installed and imported")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
