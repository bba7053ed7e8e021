"""The package as users and type checkers see it: py.typed, a stub that
names what the module has, and a docstring on everything public."""
import ast
import inspect
import pathlib
import unittest

import zelkcrypt
from zelkcrypt import _zelkcrypt

PACKAGE = pathlib.Path(zelkcrypt.__file__).parent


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
