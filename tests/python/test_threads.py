"""Four threads at once, with the GIL released in every call, get the
results that lone calls give: one-shot calls, a shared Cipher, files."""
import os
import pathlib
import tempfile
import threading
import unittest
from concurrent.futures import ThreadPoolExecutor

import zelkcrypt

THREADS = 4
ROUNDS = 50
TEXTS = [os.urandom(n) for n in (0, 1, 15, 16, 17, 1000, 1 << 16)]


def _run_together(work):
    """Runs work(index) on THREADS threads released at the same moment."""
    barrier = threading.Barrier(THREADS, timeout=60)

    def start(index):
        barrier.wait()
        return work(index)

    with ThreadPoolExecutor(THREADS) as pool:
        futures = [pool.submit(start, i) for i in range(THREADS)]
        return [future.result(timeout=240) for future in futures]


class Threads(unittest.TestCase):
    def test_one_shot_calls(self):
        jobs = [(cipher, text, f"pass{i}") for i, cipher in enumerate(zelkcrypt.CIPHERS)
                for text in TEXTS]
        lone = {job: zelkcrypt.encrypt_text(job[1], job[2], job[0]) for job in jobs}

        def work(index):
            wrong = 0
            for round_ in range(ROUNDS // 10):
                for job in jobs[index::THREADS] + jobs[round_ % THREADS::THREADS]:
                    cipher, text, passphrase = job
                    encrypted = zelkcrypt.encrypt_text(text, passphrase, cipher)
                    wrong += encrypted != lone[job]
                    wrong += zelkcrypt.decrypt_text(encrypted, passphrase, cipher) != text
            return wrong

        self.assertEqual(_run_together(work), [0] * THREADS)

    def test_a_shared_cipher(self):
        with zelkcrypt.Cipher("blowfish", "shared", iv=99) as shared:
            lone = [zelkcrypt.encrypt_text(t, "shared", "blowfish", iv=99) for t in TEXTS]

            def work(index):
                wrong = 0
                for _ in range(ROUNDS):
                    for text, expected in zip(TEXTS, lone):
                        encrypted = shared.encrypt_text(text)
                        wrong += encrypted != expected
                        wrong += shared.decrypt_text(encrypted) != text
                return wrong

            self.assertEqual(_run_together(work), [0] * THREADS)

    def test_files(self):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            data = [os.urandom(300000 + i) for i in range(THREADS)]
            for i, d in enumerate(data):
                (root / f"in{i}").write_bytes(d)
                zelkcrypt.encrypt_file(root / f"in{i}", root / f"lone{i}", f"pw{i}")

            def work(i):
                for _ in range(5):
                    zelkcrypt.encrypt_file(root / f"in{i}", root / f"enc{i}", f"pw{i}")
                    zelkcrypt.decrypt_file(root / f"enc{i}", root / f"dec{i}", f"pw{i}")
                return ((root / f"enc{i}").read_bytes() == (root / f"lone{i}").read_bytes(),
                        (root / f"dec{i}").read_bytes() == data[i])

            self.assertEqual(_run_together(work), [(True, True)] * THREADS)


if __name__ == "__main__":
    unittest.main()
