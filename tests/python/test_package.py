"""The package as users and type checkers see it: py.typed, a stub that
names what the module has, and a docstring on everything public."""
import ast
import importlib.util
import inspect
import os
import pathlib
import subprocess
import sys
import unittest

import zelkcrypt
from zelkcrypt import _zelkcrypt

PACKAGE = pathlib.Path(zelkcrypt.__file__).parent
HERE = pathlib.Path(__file__).resolve().parent

# Where the stub says more than pybind11 can: a with block never swallows
# an exception, __enter__ returns the Cipher itself, name is one of CIPHERS.
NARROWED = {
    ("Cipher.__exit__", "exc_type"), ("Cipher.__exit__", "exc"),
    ("Cipher.__exit__", "traceback"), ("Cipher.__exit__", "return"),
    ("Cipher.__enter__", "return"), ("Cipher.name", "return"),
}


def _stub():
    return ast.parse((PACKAGE / "_zelkcrypt.pyi").read_text())


def _expand_aliases(stub):
    """The stub's annotations with its private aliases written out."""
    aliases = {node.targets[0].id: node.value for node in stub.body
               if isinstance(node, ast.Assign) and node.targets[0].id.startswith("_")}

    class Expand(ast.NodeTransformer):
        def visit_Name(self, node):
            return aliases.get(node.id, node)

    return lambda node: None if node is None else ast.unparse(Expand().visit(node))


def _parameters(function, unparse):
    """(name, kind, annotation, default) of each parameter, and the return."""
    args = function.args
    defaults = [None] * (len(args.args) - len(args.defaults)) + list(args.defaults)
    rows = [(a.arg, "positional", unparse(a.annotation), unparse(d))
            for a, d in zip(args.args, defaults)]
    rows += [(a.arg, "keyword", unparse(a.annotation), unparse(d))
             for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    return rows, unparse(function.returns)


def _runtime_signature(obj):
    """pybind11's signature line of |obj|'s docstring, as a def."""
    line = obj.__doc__.splitlines()[0]
    name = getattr(obj, "__name__", "") or "fget"
    if line.startswith("("):
        line = name + line
    return ast.parse(f"def {line}: ...").body[0]


class Package(unittest.TestCase):
    def test_typed_and_stub_matches_the_module(self):
        self.assertTrue((PACKAGE / "py.typed").is_file())
        stub = ast.parse((PACKAGE / "_zelkcrypt.pyi").read_text())
        top = {node.name for node in stub.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
        top |= {node.target.id for node in stub.body if isinstance(node, ast.AnnAssign)}
        self.assertEqual(top, set(zelkcrypt.__all__))
        cipher = next(n for n in stub.body if isinstance(n, ast.ClassDef) and n.name == "Cipher")
        stub_members = {n.name for n in cipher.body if isinstance(n, ast.FunctionDef)}
        runtime_members = {name for name in dir(zelkcrypt.Cipher)
                           if not name.startswith("_") or name in ("__enter__", "__exit__")}
        self.assertEqual(stub_members - {"__init__"}, runtime_members)

    def test_stub_signatures_match_the_module(self):
        stub = _stub()
        unparse = _expand_aliases(stub)
        plain = lambda node: None if node is None else ast.unparse(node)  # noqa: E731
        checked = []
        for node in stub.body:
            members = [(node.name, node, getattr(_zelkcrypt, node.name, None))] \
                if isinstance(node, ast.FunctionDef) else []
            if isinstance(node, ast.ClassDef):
                for member in node.body:
                    if isinstance(member, ast.FunctionDef):
                        runtime = getattr(_zelkcrypt.Cipher, member.name)
                        if isinstance(runtime, property):
                            runtime = runtime.fget
                        members.append((f"{node.name}.{member.name}", member, runtime))
            for name, declared, runtime in members:
                with self.subTest(name=name):
                    self.assertIsNotNone(runtime)
                    stub_params, stub_return = _parameters(declared, unparse)
                    params, returns = _parameters(_runtime_signature(runtime), plain)
                    if stub_params and stub_params[0][0] == "self":
                        params[0] = ("self",) + params[0][1:]  # a property's is arg0
                    # Names, kinds and defaults; then the annotations.
                    self.assertEqual([row[:2] + row[3:] for row in stub_params],
                                     [row[:2] + row[3:] for row in params])
                    for stub_row, row in zip(stub_params, params):
                        if stub_row[0] != "self" and (name, row[0]) not in NARROWED:
                            self.assertEqual(stub_row[2], row[2], (name, row[0]))
                    if (name, "return") not in NARROWED:
                        self.assertEqual(stub_return, returns, name)
                    checked.append(name)
        self.assertIn("Cipher.__init__", checked)
        self.assertIn("encrypt_file", checked)

    @unittest.skipUnless(importlib.util.find_spec("mypy"), "mypy is not installed")
    def test_stubtest(self):
        env = dict(os.environ, MYPYPATH=str(PACKAGE.parent))
        result = subprocess.run(
            [sys.executable, "-m", "mypy.stubtest", "zelkcrypt._zelkcrypt",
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

    def test_signatures_in_the_docstrings(self):
        self.assertTrue(zelkcrypt.encrypt_text.__doc__.startswith(
            "encrypt_text(text: Union[str, bytes, bytearray, memoryview], passphrase: "
            "Union[str, bytes, bytearray, memoryview], cipher: Literal['blowfish', 'des', "
            "'des3', 'aes'] = 'aes', *, iv: Optional[int] = None) -> str"))
        self.assertTrue(zelkcrypt.encrypt_file.__doc__.startswith(
            "encrypt_file(source: Union[str, bytes, os.PathLike[str], os.PathLike[bytes]], "
            "dest: Union[str, bytes, os.PathLike[str], os.PathLike[bytes]], passphrase: "
            "Union[str, bytes, bytearray, memoryview], *, "
            "progress: Optional[Callable[[int, int], object]] = None) -> None"))


if __name__ == "__main__":
    unittest.main()
