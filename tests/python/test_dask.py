"""docs/python.md's Dask recipe, run as written on a LocalCluster of two
worker processes: a column of texts decrypted, a folder of files encrypted
anew, the source folder left as it was."""
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

import zelkcrypt

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import doc_snippets  # noqa: E402


try:
    import distributed  # noqa: F401
except ImportError:
    distributed = None


@unittest.skipIf(distributed is None, "Dask's distributed is not installed")
class DaskRecipe(unittest.TestCase):
    def test_module_functions_map_over_worker_processes(self):
        from distributed import Client, LocalCluster

        texts = [os.urandom(n) for n in range(40)]
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            secrets = client.gather(client.map(zelkcrypt.encrypt_text, texts,
                                               passphrase="pw", cipher="blowfish"))
            plain = client.gather(client.map(zelkcrypt.decrypt_text, secrets,
                                             passphrase="pw", cipher="blowfish"))
        self.assertEqual(secrets, [zelkcrypt.encrypt_text(t, "pw", "blowfish") for t in texts])
        self.assertEqual(plain, texts)

    def test_recipe_on_a_local_cluster(self):
        texts = [f"row {i}".encode() for i in range(2500)]
        contents = {f"file{i}": os.urandom(n) for i, n in enumerate((0, 1, 8192, 100000))}
        with tempfile.TemporaryDirectory() as work:
            root = pathlib.Path(work)
            (root / "column.txt").write_text(
                "\n".join(zelkcrypt.encrypt_text(t, "old pw") for t in texts))
            for name in ("plain", "folder", "out"):
                (root / name).mkdir()
            for name, data in contents.items():
                (root / "plain" / name).write_bytes(data)
                zelkcrypt.encrypt_file(root / "plain" / name, root / "folder" / name, "old pw")
            before = {p.name: p.read_bytes() for p in (root / "folder").iterdir()}
            (root / "recipe.py").write_text(doc_snippets.snippet("python-dask"))
            result = subprocess.run(
                [sys.executable, "recipe.py", "column.txt", "folder", "out"], cwd=root,
                env=dict(os.environ, OLD_PASSPHRASE="old pw", NEW_PASSPHRASE="new pw"),
                capture_output=True, text=True, timeout=240)
            self.assertEqual(result.returncode, 0, result.stderr)
            lines = result.stdout.splitlines()
            self.assertEqual(lines[0], "2500 texts decrypted, 4 files encrypted anew")
            self.assertEqual(lines[1:], [t.decode() for t in texts])
            self.assertEqual({p.name: p.read_bytes() for p in (root / "folder").iterdir()},
                             before)
            for name, data in contents.items():
                with self.subTest(file=name):
                    zelkcrypt.decrypt_file(root / "out" / name, root / "check", "new pw")
                    self.assertEqual((root / "check").read_bytes(), data)


if __name__ == "__main__":
    unittest.main()
