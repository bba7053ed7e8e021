"""The PostgreSQL extension in a throwaway cluster against the library's
exports: every function and its bytea form on a table of texts and
passphrases, NULLs, the catalogue's flags, decrypted bytes that are not
text, passphrases that change from row to row, parallel workers, and the
migration recipe of docs/sql.md."""
import os
import sys
import tempfile
import unittest

import doc_snippets
from exports import DECRYPTING, FUNCTIONS, RAW_HIGH, TEXTS, Exports
from pg_cluster import PG_BINDIR, Cluster

EXPORTS = Exports(os.environ["ZELKCRYPT_LIB"])
CLUSTER = None  # set by main() for the whole run


def literal(data):
    """|data| as a text value of the database's encoding, whatever its bytes."""
    return f"convert_from('\\x{data.hex()}'::bytea, getdatabaseencoding())"


def call(name, *args):
    """An SQL expression of function |name| that yields its result's bytes
    in hex (a text result as the bytes of the database encoding)."""
    sql_args = [literal(a) if isinstance(a, bytes) else str(a) for a in args]
    expression = f"{name}({', '.join(sql_args)})"
    if not name.endswith("_bytea"):
        expression = f"convert_to({expression}, getdatabaseencoding())"
    return f"encode({expression}, 'hex')"


def query(sql, database="postgres"):
    return CLUSTER.psql(sql, database=database).stdout.decode()


def values(expressions, database="postgres"):
    """The bytes of each expression made by call(), in one statement."""
    sql = "SELECT " + ",\n".join(f"coalesce({e}, 'null')" for e in expressions)
    fields = query(sql, database).rstrip("\n").split("|")
    return [None if f == "null" else bytes.fromhex(f) for f in fields]


def args_of(argument, passphrase, iv):
    return (argument, passphrase) + (() if iv is None else (iv,))


class Functions(unittest.TestCase):
    def test_every_function_and_bytea_form_gives_the_exports_result(self):
        cases = list(EXPORTS.cases())
        expressions = [call(name, *args_of(a, p, iv)) for name, _, p, iv, a, _ in cases]
        expressions += [call(name + "_bytea", *args_of(a, p, iv))
                        for name, _, p, iv, a, _ in cases if name in DECRYPTING]
        expected = [e for *_, e in cases] + [e for name, *_, e in cases if name in DECRYPTING]
        got = values(expressions)
        labels = [c[:4] for c in cases] + [c[:4] for c in cases if c[0] in DECRYPTING]
        for label, want, have in zip(labels, expected, got):
            with self.subTest(case=label):
                self.assertEqual(have, want)

    def test_bytes_above_ascii_in_a_sql_ascii_database(self):
        cases = list(EXPORTS.cases({"raw": RAW_HIGH}))
        got = values([call(name, *args_of(a, p, iv)) for name, _, p, iv, a, _ in cases], "ascii")
        for (name, _, p, iv, _, want), have in zip(cases, got):
            with self.subTest(function=name, passphrase=p, iv=iv):
                self.assertEqual(have, want)

    def test_null_in_any_argument_gives_null(self):
        expressions = []
        for name, direction, takes_iv in FUNCTIONS:
            forms = [name] + ([name + "_bytea"] if direction == "dec" else [])
            args = ["'x'::text", "'pw'::text"] + (["1::bigint"] if takes_iv else [])
            for form in forms:
                for i in range(len(args)):
                    null_args = args[:i] + ["NULL" + args[i][args[i].index("::"):]] + args[i + 1:]
                    expressions.append(f"({form}({', '.join(null_args)}) IS NULL)")
        self.assertEqual(set(query("SELECT " + ", ".join(expressions)).strip().split("|")),
                         {"t"})

    def test_the_catalogue_shows_immutable_strict_parallel_safe(self):
        rows = query("SELECT proname, provolatile, proisstrict, proparallel FROM pg_proc "
                     "WHERE pronamespace = 'public'::regnamespace ORDER BY proname").split()
        names = sorted([n for n, _, _ in FUNCTIONS] + [n + "_bytea" for n in DECRYPTING])
        self.assertEqual(rows, [f"{n}|i|t|s" for n in names])

    def test_the_iv_must_be_a_32_bit_integer(self):
        text = b"sixteen bytes or more of text"
        want = EXPORTS.call("blowfishencstriv", text, b"pw", 0xFFFFFFFF)
        self.assertEqual(values([call("blowfishencstriv", text, b"pw", -1),
                                 call("blowfishencstriv", text, b"pw", 0xFFFFFFFF)]), [want] * 2)
        for iv in (2**32, -(2**31) - 1):
            with self.subTest(iv=iv):
                run = CLUSTER.psql(f"SELECT blowfishencstriv('x', 'pw', {iv})", check=False)
                self.assertIn(b"blowfishencstriv: iv must lie", run.stderr)


class NotText(unittest.TestCase):
    def test_a_decrypt_that_is_no_text_names_the_problem_and_the_bytea_form_reads_it(self):
        for name in DECRYPTING:
            iv = 5 if name.endswith("iv") else None
            sealed = EXPORTS.call(EXPORTS.encrypting_twin(name), RAW_HIGH, b"pw", iv)
            with self.subTest(function=name):
                run = CLUSTER.psql(f"SELECT {call(name, *args_of(sealed, b'pw', iv))}",
                                   check=False)
                self.assertNotEqual(run.returncode, 0)
                error = run.stderr.decode()
                self.assertIn(f'{name}: the decrypted bytes are not valid text in encoding "UTF8"',
                              error)
                self.assertIn("offset 0", error)
                self.assertNotIn(RAW_HIGH[:4].hex(), error)
                self.assertEqual(values([call(name + "_bytea", *args_of(sealed, b"pw", iv))]),
                                 [RAW_HIGH])


class Rows(unittest.TestCase):
    """Many rows through one call site: the cached cipher must follow the
    passphrase (and the vector) of every row."""

    @classmethod
    def setUpClass(cls):
        cls.rows = [(i, b"pass %d" % (i % 3 if i < 20 else 0), 1000 + i % 2) for i in range(60)]
        inserts = ",".join(
            f"({i}, '{p.decode()}', {iv}, '{EXPORTS.call('aesencstr', b'row %d' % i, p).decode()}',"
            f" '{EXPORTS.call('blowfishencstriv', b'row %d' % i, p, iv).decode()}')"
            for i, p, iv in cls.rows)
        query("DROP TABLE IF EXISTS t; CREATE TABLE t (id int, passphrase text, iv bigint, "
              f"aes text, bf text); INSERT INTO t VALUES {inserts}; ANALYZE t")

    def expected(self):
        return "".join(f"row {i}|row {i}\n" for i, _, _ in self.rows)

    def test_a_passphrase_that_changes_between_rows_keys_the_cipher_again(self):
        got = query("SELECT aesdecstr(aes, passphrase), blowfishdecstriv(bf, passphrase, iv) "
                    "FROM t ORDER BY id")
        self.assertEqual(got, self.expected())

    def test_parallel_workers_run_the_functions(self):
        settings = ("SET max_parallel_workers_per_gather = 4; SET parallel_setup_cost = 0; "
                    "SET parallel_tuple_cost = 0; SET min_parallel_table_scan_size = 0; "
                    "SET force_parallel_mode = on; ALTER TABLE t SET (parallel_workers = 4); ")
        sql = ("SELECT aesdecstr(aes, passphrase), blowfishdecstriv(bf, passphrase, iv) "
               "FROM t ORDER BY id")
        plan = query(settings + "EXPLAIN (VERBOSE, COSTS OFF) " + sql)
        self.assertIn("Gather", plan)
        self.assertIn("aesdecstr", plan[plan.index("Gather"):])
        self.assertEqual(query(settings + sql), self.expected())


class ReadmeMigration(unittest.TestCase):
    def test_the_readme_recipe_moves_a_column_to_pgp_sym_encrypt(self):
        recipe = doc_snippets.snippet("postgresql-migration")
        notes = {i: ("note %d ✓" % i).encode() for i in range(1, 6)}
        inserts = ",".join(f"({i}, '{EXPORTS.call('aesencstr', n, b'old pass').decode()}')"
                           for i, n in notes.items())
        query("CREATE DATABASE migration")
        query(f"CREATE TABLE notes (id int, secret text); INSERT INTO notes VALUES {inserts}",
              "migration")
        with tempfile.NamedTemporaryFile("w", suffix=".sql") as script:
            script.write(recipe)
            script.flush()
            os.chmod(script.name, 0o644)
            run = CLUSTER.psql(database="migration", args=["-v", "old=old pass", "-v",
                                                           "new=new pass", "-f", script.name])
        want = "".join(f"{i}|{n.decode()}\n" for i, n in notes.items())
        self.assertEqual(run.stdout.decode(), want)
        columns = query("SELECT string_agg(column_name, ',' ORDER BY column_name) FROM "
                        "information_schema.columns WHERE table_name = 'notes'", "migration")
        self.assertEqual(columns, "id,sealed\n")
        wrong = CLUSTER.psql("SELECT pgp_sym_decrypt(sealed, 'old pass') FROM notes",
                             database="migration", check=False)
        self.assertIn(b"Wrong key", wrong.stderr)


def main():
    global CLUSTER
    if not os.path.exists(os.path.join(PG_BINDIR, "postgres")):
        print(f"no PostgreSQL server in {PG_BINDIR} (postgresql-15)")
        # Skipped on a developer's machine; CI installs the server.
        return 1 if os.environ.get("CI") == "true" else 77
    build = os.environ["ZELKCRYPT_PG_MODULE"]
    source = os.environ["ZELKCRYPT_PG_SOURCE"]
    with Cluster(build, os.path.join(source, "zelkcrypt.control"),
                 os.path.join(source, "zelkcrypt--1.0.sql")) as cluster:
        CLUSTER = cluster
        query("CREATE DATABASE ascii ENCODING 'SQL_ASCII' TEMPLATE template0")
        for database in ("postgres", "ascii", "template1"):
            query("CREATE EXTENSION zelkcrypt", database)
        result = unittest.main(exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
