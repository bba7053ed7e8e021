"""The SQLite extension against the library's exports: every function on a
table of texts and passphrases, NULLs, the deterministic flag, decrypted
bytes that are not text, passphrases that change from row to row, and the
sqlite3 shell's .load."""
import os
import re
import sqlite3
import subprocess
import threading
import unittest

import doc_snippets
from exports import DECRYPTING, FUNCTIONS, RAW_HIGH, TEXTS, Exports

EXTENSION = os.environ["ZELKCRYPT_SQLITE_EXTENSION"]  # the module's path
EXPORTS = Exports(os.environ["ZELKCRYPT_LIB"])


def connect():
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(EXTENSION)  # no entry point: SQLite derives it from the name
    db.enable_load_extension(False)
    return db


def call_sql(db, name, *args):
    marks = ", ".join("?" * len(args))
    return db.execute(f"SELECT {name}({marks})", args).fetchone()[0]


def as_bytes(value):
    return value.encode() if isinstance(value, str) else value


class Functions(unittest.TestCase):
    def setUp(self):
        self.db = connect()

    def tearDown(self):
        self.db.close()

    def test_every_function_gives_the_exports_result_for_text_and_blob_arguments(self):
        for name, text_name, passphrase, iv, argument, expected in EXPORTS.cases():
            ivs = () if iv is None else (iv,)
            with self.subTest(function=name, text=text_name, passphrase=passphrase, iv=iv):
                as_blobs = call_sql(self.db, name, argument, passphrase, *ivs)
                as_texts = call_sql(self.db, name, argument.decode(), passphrase.decode(), *ivs)
                self.assertEqual(as_bytes(as_blobs), expected)
                self.assertEqual(as_texts, expected.decode())

    def test_bytes_that_are_not_utf8_encrypt_as_the_export_does_and_decrypt_to_a_blob(self):
        for name in DECRYPTING:
            iv = 7 if name.endswith("iv") else None
            ivs = () if iv is None else (iv,)
            with self.subTest(function=name):
                sealed = EXPORTS.call(EXPORTS.encrypting_twin(name), RAW_HIGH, b"pw", iv)
                encrypted = call_sql(self.db, EXPORTS.encrypting_twin(name), RAW_HIGH, b"pw", *ivs)
                self.assertEqual(encrypted, sealed.decode())
                self.assertEqual(call_sql(self.db, name, sealed, b"pw", *ivs), RAW_HIGH)

    def test_a_decrypted_zero_byte_makes_a_blob_and_texts_are_taken_whole(self):
        # The C exports stop at a zero byte; an SQL value has a length.
        sealed = call_sql(self.db, "aesencstr", b"a\0b", b"pw")
        self.assertEqual(call_sql(self.db, "aesdecstr", sealed, b"pw"), b"a\0b")

    def test_a_passphrase_with_a_zero_byte_is_refused(self):
        # Keyed from the whole value, such data could be read by no other
        # surface: the C functions stop at the zero byte, Python refuses it.
        for name, _, takes_iv in FUNCTIONS:
            ivs = [1] if takes_iv else []
            for passphrase in (b"p\0w", b"\0", "p\0w"):
                with self.subTest(function=name, passphrase=passphrase), self.assertRaisesRegex(
                        sqlite3.OperationalError,
                        f"^{name}: passphrase must not contain a zero byte$"):
                    call_sql(self.db, name, "x", passphrase, *ivs)

    def test_an_interrupt_during_a_long_call_ends_the_statement_with_no_row(self):
        # With sqlite3_is_interrupted (SQLite 3.41 and later) the call ends
        # between two pieces; without it, after its last: either way the
        # statement fails as interrupted. bench/sql_sqlite.py --interrupt
        # measures how soon.
        text = b"x" * (2 << 20)
        for name in ("des3encstr", "des3decstr"):
            with self.subTest(function=name):
                argument = text if name.endswith("encstr") else EXPORTS.call(
                    "des3encstr", text, b"pw")
                # An interrupt before the statement starts is forgotten: it
                # is sent again until the statement has ended.
                ended = threading.Event()
                interrupter = threading.Thread(target=lambda: [
                    self.db.interrupt() for _ in iter(lambda: ended.wait(0.02), True)])
                interrupter.start()
                try:
                    with self.assertRaisesRegex(sqlite3.OperationalError, "^interrupted$"):
                        self.db.execute(f"SELECT length({name}(?, 'pw'))", (argument,)).fetchall()
                finally:
                    ended.set()
                    interrupter.join()
                # The connection goes on.
                self.assertEqual(call_sql(self.db, "aesencstr", "Attack at dawn", "correct horse"),
                                 "0M6PAjJIkSv1nlFryvY=")

    def test_null_in_any_argument_gives_null(self):
        for name, _, takes_iv in FUNCTIONS:
            args = ["x", "pw"] + ([1] if takes_iv else [])
            for i in range(len(args)):
                with self.subTest(function=name, argument=i):
                    self.assertIsNone(call_sql(self.db, name, *args[:i], None, *args[i + 1:]))

    def test_the_iv_must_be_a_32_bit_integer(self):
        text = "sixteen bytes or more of text"
        sealed = EXPORTS.call("blowfishencstriv", text.encode(), b"pw", 0xFFFFFFFF).decode()
        for iv in (-1, 0xFFFFFFFF, "4294967295"):
            with self.subTest(iv=iv):
                self.assertEqual(call_sql(self.db, "blowfishencstriv", text, "pw", iv), sealed)
        for iv in (2**32, -(2**31) - 1, 1.5, "one", b"\x01"):
            with self.subTest(iv=iv), self.assertRaisesRegex(sqlite3.OperationalError,
                                                             "blowfishencstriv: iv must be"):
                call_sql(self.db, "blowfishencstriv", text, "pw", iv)

    def test_functions_are_deterministic_in_indexes_and_generated_columns(self):
        db = self.db
        # Without a trusted schema only innocuous functions may run there.
        db.execute("PRAGMA trusted_schema = OFF")
        db.execute("CREATE TABLE t (secret TEXT, plain TEXT GENERATED ALWAYS AS "
                   "(aesdecstr(secret, 'pw')) STORED)")
        db.execute("CREATE INDEX t_plain ON t (blowfishdecstr(secret, 'pw'))")
        rows = [(EXPORTS.call("aesencstr", b"row %d" % i, b"pw").decode(),) for i in range(50)]
        db.executemany("INSERT INTO t (secret) VALUES (?)", rows)
        self.assertEqual(db.execute("SELECT plain FROM t WHERE rowid = 3").fetchone(), ("row 2",))
        query = "SELECT count(*) FROM t WHERE blowfishdecstr(secret, 'pw') = ?"
        plan = " ".join(str(row) for row in db.execute("EXPLAIN QUERY PLAN " + query, ("x",)))
        self.assertIn("t_plain", plan)

    def test_a_passphrase_that_changes_between_rows_keys_the_cipher_again(self):
        rows = [(i, b"pass %d" % (i % 3)) for i in range(12)]
        self.db.execute("CREATE TABLE t (id INTEGER, passphrase BLOB, secret TEXT)")
        self.db.executemany("INSERT INTO t VALUES (?, ?, ?)", [
            (i, p, EXPORTS.call("blowfishencstr", b"text %d" % i, p).decode()) for i, p in rows])
        got = self.db.execute("SELECT blowfishdecstr(secret, passphrase) FROM t ORDER BY id")
        self.assertEqual([r[0] for r in got], ["text %d" % i for i, _ in rows])
        # One statement, the passphrase a bound parameter that changes.
        statement = "SELECT aesdecstr(?, ?)"
        for i, p in rows:
            sealed = EXPORTS.call("aesencstr", b"text %d" % i, p)
            self.assertEqual(self.db.execute(statement, (sealed, p)).fetchone()[0], "text %d" % i)


class Shell(unittest.TestCase):
    def test_the_sqlite3_shell_loads_the_extension_by_its_path_alone(self):
        path = os.path.splitext(EXTENSION)[0]  # .load adds the suffix itself
        sql = "SELECT aesencstr('Attack at dawn', 'correct horse');"
        run = subprocess.run(["sqlite3", ":memory:", f".load {path}", sql], capture_output=True,
                             timeout=60)
        self.assertEqual(run.stdout, EXPORTS.call("aesencstr", b"Attack at dawn",
                                                  b"correct horse") + b"\n", run.stderr)

    def test_the_readme_example_prints_what_its_comments_say(self):
        example = doc_snippets.snippet("sqlite-example")
        # The example loads the installed module; the test, the one built.
        script = re.sub(r"^\.load \S+", ".load " + os.path.splitext(EXTENSION)[0], example,
                        flags=re.M)
        want = "".join(line[3:] + "\n" for line in example.splitlines() if line.startswith("-- "))
        run = subprocess.run(["sqlite3", ":memory:"], input=script.encode(), capture_output=True,
                             timeout=60)
        self.assertEqual(run.stdout.decode(), want, run.stderr)


if __name__ == "__main__":
    unittest.main()
