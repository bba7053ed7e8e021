"""The package as users and type checkers see it: py.typed, a stub that
names what the module has, and a docstring on everything public."""
import ast
import importlib.util
import inspect
import os
import pathlib
import pydoc
import subprocess
import sys
import unittest

import zelkcrypt
from zelkcrypt import _zelkcrypt

PACKAGE = pathlib.Path(zelkcrypt.__file__).parent
HERE = pathlib.Path(__file__).resolve().parent


def _stub():
    return ast.parse((PACKAGE / "_zelkcrypt.pyi").read_text())


def _stub_parameters(function):
    """(name, kind, default) of each parameter of a stub's def."""
    args = function.args
    defaults = [None] * (len(args.args) - len(args.defaults)) + list(args.defaults)
    unparse = lambda node: None if node is None else ast.unparse(node)  # noqa: E731
    rows = [(a.arg, "positional", unparse(d)) for a, d in zip(args.args, defaults)]
    rows += [(a.arg, "keyword", unparse(d)) for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    return rows


def _runtime_parameters(obj):
    """(name, kind, default) of each parameter that inspect finds."""
    kinds = {inspect.Parameter.POSITIONAL_ONLY: "positional",
             inspect.Parameter.POSITIONAL_OR_KEYWORD: "positional",
             inspect.Parameter.KEYWORD_ONLY: "keyword"}
    return [(p.name, kinds[p.kind], None if p.default is p.empty else repr(p.default))
            for p in inspect.signature(obj).parameters.values()]


class Package(unittest.TestCase):
    def test_typed_and_stub_matches_the_module(self):
        self.assertTrue((PACKAGE / "py.typed").is_file())
        stub = ast.parse((PACKAGE / "_zelkcrypt.pyi").read_text())
        top = {node.name for node in stub.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
        top |= {node.target.id for node in stub.body if isinstance(node, ast.AnnAssign)}
        top = {name for name in top if not name.startswith("_") or name == "__version__"}
        self.assertEqual(top, set(zelkcrypt.__all__) | {"__version__"})
        cipher = next(n for n in stub.body if isinstance(n, ast.ClassDef) and n.name == "Cipher")
        stub_members = {n.name for n in cipher.body if isinstance(n, ast.FunctionDef)}
        runtime_members = {name for name in dir(zelkcrypt.Cipher)
                           if not name.startswith("_") or name in ("__enter__", "__exit__")}
        self.assertEqual(stub_members - {"__init__"}, runtime_members)

    def test_stub_signatures_match_the_module(self):
        # What inspect reads from the module (names, kinds and defaults of
        # the parameters) is what the stub declares; the types are the
        # stub's, and stubtest checks them against the module.
        checked = []
        for node in _stub().body:
            members = [(node.name, node, getattr(_zelkcrypt, node.name, None))] \
                if isinstance(node, ast.FunctionDef) else []
            if isinstance(node, ast.ClassDef):
                for member in node.body:
                    if isinstance(member, ast.FunctionDef):
                        runtime = getattr(_zelkcrypt.Cipher, member.name)
                        if isinstance(runtime, property):
                            continue  # a property is read, not called
                        members.append((f"{node.name}.{member.name}", member, runtime))
            for name, declared, runtime in members:
                with self.subTest(name=name):
                    self.assertIsNotNone(runtime)
                    self.assertEqual(_stub_parameters(declared), _runtime_parameters(runtime))
                    checked.append(name)
        self.assertIn("Cipher.__init__", checked)
        self.assertIn("encrypt_file", checked)

    @unittest.skipUnless(importlib.util.find_spec("mypy"), "mypy is not installed")
    def test_stubtest(self):
        env = dict(os.environ, MYPYPATH=str(PACKAGE.parent))
        result = subprocess.run(
            [sys.executable, "-m", "mypy.stubtest", "zelkcrypt",
             "--allowlist", str(HERE / "stubtest_allowlist.txt")],
            cwd=HERE, env=env, capture_output=True, text=True, timeout=240)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    @unittest.skipUnless(importlib.util.find_spec("mypy"), "mypy is not installed")
    def test_the_package_functions_carry_the_stub_types(self):
        env = dict(os.environ, MYPYPATH=str(PACKAGE.parent))
        code = ("import zelkcrypt\n"
                "zelkcrypt.encrypt_text('x', b'pw', 'des3', iv=None)\n"
                "zelkcrypt.encrypt_file('a', 'b', 'pw', progress=print)\n"
                "zelkcrypt.decrypt_text(1, 'pw')\n")
        result = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                                 "-c", code], cwd=HERE, env=env, capture_output=True, text=True,
                                timeout=240)
        errors = [line for line in result.stdout.splitlines() if ": error:" in line]
        self.assertEqual(len(errors), 1, result.stdout)
        self.assertIn("<string>:4:", errors[0])

    def test_docstrings_on_everything(self):
        for thing in (zelkcrypt, _zelkcrypt):
            self.assertTrue(inspect.getdoc(thing))
        for name in zelkcrypt.__all__:
            if name == "CIPHERS":
                continue
            with self.subTest(name=name):
                self.assertGreater(len(inspect.getdoc(getattr(zelkcrypt, name)) or ""), 40)
        for name in ("encrypt_text", "decrypt_text", "close", "closed", "name",
                     "__enter__", "__exit__"):
            with self.subTest(member=name):
                self.assertTrue(inspect.getdoc(getattr(zelkcrypt.Cipher, name)))

    def test_functions_are_functions_to_introspection(self):
        text = "(text, passphrase, cipher='aes', *, iv=None)"
        file = "(source, dest, passphrase, *, progress=None, in_place=False)"
        signatures = [
            (zelkcrypt.encrypt_text, text), (zelkcrypt.decrypt_text, text),
            (zelkcrypt.encrypt_file, file), (zelkcrypt.decrypt_file, file),
            (zelkcrypt.Cipher, "(cipher, passphrase, *, iv=None)"),
            (zelkcrypt.Cipher("aes", "pw").encrypt_text, "(text)"),
            (zelkcrypt.Cipher.decrypt_text, "(self, text)"),
        ]
        for thing, expected in signatures:
            with self.subTest(thing=thing):
                self.assertEqual(str(inspect.signature(thing)), expected)
        page = pydoc.render_doc(zelkcrypt, renderer=pydoc.plaintext)
        functions = page.split("\nFUNCTIONS\n", 1)[1].split("\nDATA\n", 1)[0]
        for name in ("encrypt_text", "decrypt_text", "encrypt_file", "decrypt_file"):
            with self.subTest(name=name):
                function = getattr(zelkcrypt, name)
                self.assertTrue(inspect.isroutine(function))
                self.assertEqual((function.__module__, function.__name__), ("zelkcrypt", name))
                self.assertIn(f"    {name}{dict(signatures[:4])[function]}\n", functions)
                self.assertGreater(len(function.__doc__), 200)

    def test_the_stubs_cipher_names_are_the_librarys(self):
        # CIPHERS comes from the library's table of text algorithms.
        alias = next(node.value for node in _stub().body if isinstance(node, ast.Assign)
                     and node.targets[0].id == "_CipherName")
        self.assertEqual(ast.literal_eval(alias.slice), zelkcrypt.CIPHERS)

    def test_version_is_the_projects(self):
        cmake = (HERE.parents[1] / "CMakeLists.txt").read_text()
        self.assertIn(f"project(zelkcrypt VERSION {zelkcrypt.__version__} ", cmake)


if __name__ == "__main__":
    unittest.main()
