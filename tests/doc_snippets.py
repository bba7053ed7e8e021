"""The code blocks of README.md and docs/*.md, found by the marker on the line
before each block, wherever a page holds them; and, for each marker, the test
that runs that block. A block may stand on several pages, word for word.

Markers:
  <!-- NAME -->           the test named in SNIPPETS runs the block
  <!-- file: PATH -->     the block is the file PATH of this tree, verbatim
  <!-- excerpt: NAME -->  every line of the block is a line of block NAME, in order
"""
import glob
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Which test runs each named block (a path from the top of the tree).
SNIPPETS = {
    "command-intro": "tests/cli/manners_test.py",
    "zelkcrypt-commands": "tests/cli/manners_test.py",
    "age-migration": "tests/cli/file_faults_test.py",
    "quick-start": "tests/package/pristine_test.sh",
    "build-from-source": "tests/package/pristine_test.sh",
    "install-packages": "tests/package/installed_test.sh",
    "c-pkg-config": "tests/package/installed_test.sh",
    "c-build-tree": "tests/doc_c_build_test.py",
    "c-prototypes": "tests/doc_snippets_test.py",
    "vba-declarations": "tests/doc_snippets_test.py",
    "autoit-calls": "tests/doc_snippets_test.py",
    "autoit-short": "tests/doc_snippets_test.py",
    "openssl-commands": "tests/readme_openssl_test.py",
    "python-module": "tests/readme_python_test.py",
    "python-ctypes": "tests/readme_python_test.py",
    "python-pip": "tests/python/test_pip.py",
    "python-dask": "tests/python/test_dask.py",
    "csharp-class": "tests/csharp/readme_csharp_test.py",
    "csharp-dllmap": "tests/csharp/readme_csharp_test.py",
    "sqlite-example": "tests/sql/sqlite_test.py",
    "postgresql-migration": "tests/sql/postgresql_test.py",
    "postgresql-log-settings": "tests/sql/postgresql_test.py",
    "postgresql-bind": "tests/sql/postgresql_test.py",
    "postgresql-definer": "tests/sql/postgresql_test.py",
    "js-npm-install": "tests/js/install.test.mjs",
    "js-example": "tests/js/docs.test.mjs",
    "js-file-example": "tests/js/docs.test.mjs",
}

_BLOCK = re.compile(r"^(?:<!-- (?P<marker>[^\n]*?) -->\n)?```(?P<language>[\w+-]*)\n(?P<code>.*?)^```$",
                    re.M | re.S)


def pages(root=ROOT):
    return [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))


def blocks(root=ROOT):
    """(page, marker or None, language, code) of every fenced block."""
    for page in pages(root):
        with open(page, encoding="utf-8") as f:
            text = f.read()
        for match in _BLOCK.finditer(text):
            yield page, match["marker"], match["language"], match["code"]


def snippet(name, root=ROOT):
    """The code of the block marked NAME; fails unless it stands somewhere and
    every copy of it is the same."""
    codes = {code for _, marker, _, code in blocks(root) if marker == name}
    if len(codes) != 1:
        where = ", ".join(os.path.relpath(p, root) for p in pages(root))
        raise LookupError(f"block {name!r}: {len(codes)} different texts in {where}")
    return codes.pop()
