"""The PostgreSQL extension in a throwaway cluster against the library's
exports: every function and its bytea form on a table of texts and
passphrases, NULLs, the catalogue's flags, decrypted bytes that are not
text, passphrases that change from row to row, parallel workers, long texts
in pieces, cancels and statement timeouts inside a call, creation by a
database owner, and the forms of docs/sql.md that keep passphrases out of
the server's log, its migration recipe among them."""
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

import doc_snippets
from exports import DECRYPTING, FUNCTIONS, RAW_HIGH, TEXTS, Exports
from pg_cluster import PG_BINDIR, Cluster

try:
    import psycopg
except ImportError:  # CI installs python3-psycopg
    if os.environ.get("CI") == "true":
        raise
    psycopg = None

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


# The bytes of one piece of a long call (TextPieces, service/text_job.h):
# 48 KiB to encrypt, 64 KiB of Base64 to decrypt.
PIECE = 3 * 16 * 1024
PIECE_CHARS = PIECE // 3 * 4


def plaintext_sql(size):
    return f"left(repeat('0123456789abcdef', {size // 16 + 1}), {size})"


def plaintext(size):
    return (b"0123456789abcdef" * (size // 16 + 1))[:size]


class Pieces(unittest.TestCase):
    """A long text runs in pieces, with a check for a cancel between two:
    the pieces together must give the bytes of the export's one call."""

    SIZES = (PIECE - 1, PIECE, PIECE + 1, PIECE + 2, 2 * PIECE, 2 * PIECE + 1, 3 * PIECE + 2)

    def test_pieced_encryption_and_decryption_give_the_exports_bytes(self):
        expressions, expected = [], []
        for size in self.SIZES:
            text = plaintext(size)
            for name, iv in (("aesencstr", None), ("blowfishencstriv", 7), ("des3encstr", None)):
                args = [plaintext_sql(size), "'pw'"] + ([str(iv)] if iv is not None else [])
                expressions.append(f"encode(convert_to({name}({', '.join(args)}), 'UTF8'), 'hex')")
                expected.append(EXPORTS.call(name, text, b"pw", iv))
                sealed = expected[-1].decode()
                twin = name.replace("enc", "dec") + "_bytea"
                args = [f"'{sealed}'", "'pw'"] + ([str(iv)] if iv is not None else [])
                expressions.append(f"encode({twin}({', '.join(args)}), 'hex')")
                expected.append(text)
        got = values(expressions)
        for i, (want, have) in enumerate(zip(expected, got)):
            with self.subTest(case=i, size=self.SIZES[i // 6]):
                self.assertEqual(have, want)

    def test_text_outside_base64_at_a_piece_boundary_decodes_as_in_one_call(self):
        # The lenient decoder reads a character outside the alphabet as the
        # value of the same position in the group before, which may lie in
        # the piece before.
        cut = PIECE_CHARS
        junk = {
            "junk group": lambda sealed: sealed[:cut] + "!!!!" + sealed[cut:],
            "junk in a group": lambda sealed: sealed[:cut] + "!" + sealed[cut + 1:],
            "pad group": lambda sealed: sealed[:cut] + "QQ==" + sealed[cut:],
            "junk after a pad group": lambda sealed: sealed[:cut - 4] + "QQ==" + "!!!=" +
            sealed[cut:],
            "junk across the boundary": lambda sealed: sealed[:cut - 8] + "!" * 12 +
            sealed[cut + 4:],
        }
        # The exports end their result at a zero byte, which the few bytes
        # that the junk garbles may hold: each passphrase seals and opens its
        # own text, and the first whose result holds none is compared whole.
        passphrases = ("pw", "pw 2", "pw 3", "pw 4")
        sealed = {p: EXPORTS.call("aesencstr", plaintext(2 * PIECE), p.encode()).decode()
                  for p in passphrases}
        for label, make in junk.items():
            texts = {p: make(sealed[p]) for p in passphrases}
            got = values([f"encode(aesdecstr_bytea('{texts[p]}', '{p}'), 'hex')"
                          for p in passphrases])
            with self.subTest(text=label):
                for passphrase, have in zip(passphrases, got):
                    want = EXPORTS.call("aesdecstr", texts[passphrase].encode(),
                                        passphrase.encode())
                    if len(want) == len(have):
                        self.assertEqual(have, want)
                        break
                else:
                    self.fail("no passphrase gives a result without a zero byte")


class Interrupts(unittest.TestCase):
    """A cancel and a statement timeout end one long call, and the session
    goes on. Each call is 200 MB of Triple DES to encrypt or 300 MB to
    decrypt, in 8-bit cipher feedback: most of a minute of work or more,
    so a call that took no interrupt would outlast LIMIT by far."""

    LIMIT = 15  # seconds for the whole session
    CALLS = {
        "encrypt": "SELECT length(des3encstr(repeat('a', 200000000), 'p'))",
        "decrypt": "SELECT length(des3decstr_bytea(repeat('QUJD', 100000000), 'p'))",
    }
    sessions = 0

    def session(self, setup, call, interrupt=None):
        """Runs |setup|, then |call|, then a statement that shows the backend
        still works, in one psql session; |interrupt| (a backend id) is run
        while the call is under way. Returns (stdout lines, stderr)."""
        Interrupts.sessions += 1
        name = f"zelkcrypt-long-{Interrupts.sessions}"
        script = (f"SET application_name = '{name}'; {setup}\n"
                  f"SELECT pg_backend_pid();\n{call};\n"
                  "SELECT pg_backend_pid(), aesdecstr(aesencstr('still usable', 'p'), 'p');\n")
        with tempfile.NamedTemporaryFile("w", suffix=".sql") as file:
            file.write(script)
            file.flush()
            os.chmod(file.name, 0o644)
            # Without ON_ERROR_STOP: the session goes on after the call's error.
            session = subprocess.Popen(CLUSTER.psql_command(args=["-f", file.name]),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            try:
                if interrupt is not None:
                    interrupt(self.wait_for_call(name))
                out, err = session.communicate(timeout=self.LIMIT)
            finally:
                if session.poll() is None:
                    session.kill()
                    session.communicate()
                # A backend outlives its client while it computes.
                query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                      f"WHERE application_name = '{name}'")
        return out.decode().splitlines(), err.decode()

    def wait_for_call(self, name):
        deadline = time.monotonic() + self.LIMIT
        while time.monotonic() < deadline:
            pid = query("SELECT pid FROM pg_stat_activity WHERE application_name = "
                        f"'{name}' AND state = 'active' AND query LIKE '%des3%'").strip()
            if pid:
                # The argument is made in a fraction of this; then the call
                # is under way.
                time.sleep(1)
                return int(pid)
            time.sleep(0.05)
        self.fail("the long call did not start")

    def check(self, lines, error, message):
        self.assertIn(message, error)
        self.assertEqual(len(lines), 2, lines)
        pid = lines[0]
        self.assertEqual(lines[1], f"{pid}|still usable")

    def test_a_cancel_ends_the_call_and_the_backend_stays_usable(self):
        cancel = lambda pid: query(f"SELECT pg_cancel_backend({pid})")
        for label, call in self.CALLS.items():
            with self.subTest(call=label):
                lines, error = self.session("", call, cancel)
                self.check(lines, error, "canceling statement due to user request")

    def test_a_statement_timeout_ends_the_call_and_the_backend_stays_usable(self):
        for label, call in self.CALLS.items():
            with self.subTest(call=label):
                lines, error = self.session("SET statement_timeout = '2s';", call)
                self.check(lines, error, "canceling statement due to statement timeout")


    def test_a_cancelled_call_leaves_no_memory_behind(self):
        # The result's room (266 MB here) goes with the cancelled call; what
        # the call site keeps is its small keyed cipher state.
        sql = ("SET statement_timeout = '2s'; DO $$ DECLARE before bigint; BEGIN "
               "PERFORM des3encstr('warm', 'p'); "
               "SELECT sum(total_bytes) INTO before FROM pg_backend_memory_contexts; "
               "BEGIN PERFORM des3encstr(repeat('a', 200000000), 'p'); "
               "EXCEPTION WHEN query_canceled THEN RAISE NOTICE 'cancelled'; END; "
               "RAISE NOTICE 'kept %', "
               "(SELECT sum(total_bytes) FROM pg_backend_memory_contexts) - before; END $$")
        notices = re.findall(r"NOTICE:  (.*)", CLUSTER.psql(sql, timeout=self.LIMIT).stderr.decode())
        self.assertEqual(notices[0], "cancelled", notices)
        self.assertLess(int(notices[1].split()[1]), 4 << 20, notices)

    def test_a_call_site_whose_call_was_cancelled_works_again(self):
        # A handler that catches the timeout calls the same call site again.
        sql = ("SET statement_timeout = '2s'; DO $$ BEGIN FOR i IN 1..2 LOOP BEGIN "
               "RAISE NOTICE 'length %', length(des3encstr(repeat('a', "
               "CASE i WHEN 1 THEN 200000000 ELSE 6 END), 'p')); "
               "EXCEPTION WHEN query_canceled THEN RAISE NOTICE 'cancelled'; END; END LOOP; END $$")
        run = CLUSTER.psql(sql, timeout=self.LIMIT)
        self.assertEqual(re.findall(r"NOTICE:  (.*)", run.stderr.decode()),
                         ["cancelled", "length 8"])


class Trusted(unittest.TestCase):
    def test_a_database_owner_without_superuser_creates_the_extension(self):
        query("CREATE ROLE app_owner LOGIN NOSUPERUSER; CREATE ROLE app_user LOGIN; "
              "CREATE DATABASE app OWNER app_owner TEMPLATE template0")
        CLUSTER.psql("CREATE EXTENSION zelkcrypt", database="app", user="app_owner")
        self.assertEqual(query("SELECT extowner::regrole FROM pg_extension "
                               "WHERE extname = 'zelkcrypt'", "app"), "app_owner\n")
        run = CLUSTER.psql("SELECT aesdecstr(aesencstr('for anyone', 'p'), 'p')", database="app",
                           user="app_user")
        self.assertEqual(run.stdout, b"for anyone\n")


class Logs(unittest.TestCase):
    """With every statement logged, the forms that docs/sql.md recommends
    keep the passphrase out of the server's log and pg_stat_statements; a
    passphrase written as a literal is there."""

    @classmethod
    def setUpClass(cls):
        query("ALTER SYSTEM SET log_statement = 'all'")
        query(doc_snippets.snippet("postgresql-log-settings"))
        query("CREATE DATABASE logs TEMPLATE template0")
        query("CREATE EXTENSION zelkcrypt; CREATE EXTENSION pg_stat_statements; "
              "CREATE ROLE notes_reader LOGIN; CREATE TABLE notes (id int, secret text); "
              "GRANT SELECT ON notes TO notes_reader; INSERT INTO notes VALUES "
              f"(1, '{EXPORTS.call('aesencstr', b'first note', b'bound secret 1').decode()}')",
              "logs")

    @classmethod
    def tearDownClass(cls):
        query("ALTER SYSTEM RESET ALL")
        query("SELECT pg_reload_conf()")

    def assertLoggedWithout(self, passphrase, statement):
        log = CLUSTER.server_log()
        self.assertIn(statement, log)  # the log records statements
        self.assertNotIn(passphrase, log)
        stats = query("SELECT string_agg(query, ' ') FROM pg_stat_statements", "logs")
        self.assertFalse(passphrase in stats, "pg_stat_statements holds the passphrase")

    def test_bind_parameters_from_a_driver(self):
        if psycopg is None:
            self.skipTest("no psycopg (python3-psycopg)")
        namespace = {}
        exec(doc_snippets.snippet("postgresql-bind"), namespace)
        conninfo = f"host={CLUSTER.socket_dir} user=notes_reader dbname=logs"
        self.assertEqual(namespace["read_notes"](conninfo, "bound secret 1"), [(1, "first note")])
        # A failing call logs its statement, with the parameter's place only.
        with self.assertRaises(psycopg.errors.CharacterNotInRepertoire):
            namespace["read_notes"](conninfo, "bound secret 2")
        self.assertIn("ERROR:  aesdecstr: the decrypted bytes are not valid text",
                      CLUSTER.server_log())
        for passphrase in ("bound secret 1", "bound secret 2"):
            self.assertLoggedWithout(passphrase, "aesdecstr(secret, $1)")

    def test_a_security_definer_function_with_the_passphrase_in_its_table(self):
        with tempfile.NamedTemporaryFile("w", suffix=".sql") as script:
            script.write(doc_snippets.snippet("postgresql-definer"))
            script.flush()
            os.chmod(script.name, 0o644)
            # The passphrase comes on standard input, as from a secret store.
            run = CLUSTER.psql(database="logs", args=["-f", script.name],
                               input=b"bound secret 1\n")
        self.assertEqual(run.stdout.decode(), "1|first note\n")
        run = CLUSTER.psql("SELECT id, notes_secret(secret) FROM notes", database="logs",
                           user="notes_reader")
        self.assertEqual(run.stdout.decode(), "1|first note\n")
        denied = CLUSTER.psql("SELECT * FROM notes_key", database="logs", user="notes_reader",
                              check=False)
        self.assertIn(b"permission denied for table notes_key", denied.stderr)
        self.assertLoggedWithout("bound secret 1", "notes_secret(secret)")

    def test_a_literal_is_in_the_log_and_in_pg_stat_statements_for_a_utility_statement(self):
        query("SELECT aesencstr('x', 'literal secret 1'); "
              "DO $$ BEGIN PERFORM aesencstr('x', 'literal secret 2'); END $$", "logs")
        log = CLUSTER.server_log()
        stats = query("SELECT string_agg(query, ' ') FROM pg_stat_statements", "logs")
        self.assertIn("literal secret 1", log)
        self.assertIn("literal secret 2", log)
        # A constant becomes $1; a utility statement is kept as written.
        self.assertEqual(("literal secret 1" in stats, "literal secret 2" in stats), (False, True))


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


class Migration(unittest.TestCase):
    def test_the_recipe_moves_a_column_to_pgp_sym_encrypt_and_logs_no_passphrase(self):
        recipe = doc_snippets.snippet("postgresql-migration")
        notes = {i: ("note %d ✓" % i).encode() for i in range(1, 6)}
        inserts = ",".join(f"({i}, '{EXPORTS.call('aesencstr', n, b'old pass').decode()}')"
                           for i, n in notes.items())
        query("CREATE DATABASE migration")
        query(f"CREATE TABLE notes (id int, secret text); INSERT INTO notes VALUES {inserts}; "
              "ALTER DATABASE migration SET log_statement = 'all'", "migration")
        with tempfile.NamedTemporaryFile("w", suffix=".sql") as script:
            script.write(recipe)
            script.flush()
            os.chmod(script.name, 0o644)
            run = CLUSTER.psql(database="migration", args=["-f", script.name],
                               input=b"old pass,new pass\n")
        want = "".join(f"{i}|{n.decode()}\n" for i, n in notes.items())
        self.assertEqual(run.stdout.decode(), want)
        log = CLUSTER.server_log()
        self.assertIn("UPDATE notes", log)
        self.assertNotIn("old pass", log)
        self.assertNotIn("new pass", log)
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
                 os.path.join(source, "zelkcrypt--1.0.sql"),
                 ["shared_preload_libraries=pg_stat_statements"]) as cluster:
        CLUSTER = cluster
        query("CREATE DATABASE ascii ENCODING 'SQL_ASCII' TEMPLATE template0")
        for database in ("postgres", "ascii", "template1"):
            query("CREATE EXTENSION zelkcrypt", database)
        result = unittest.main(exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
