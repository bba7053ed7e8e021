#!/usr/bin/python3
"""Benchmark of the SQLite extension: rows per second decrypting 32-byte
Blowfish ciphertexts under one passphrase, in SQL and in a loop through the
C export over the same values (ctypes; the loop costs ~1 us of each call).

  bench/sql_sqlite.py [BUILD_DIR] [--rows N] [--slow-rows M]
  bench/sql_sqlite.py [BUILD_DIR] --interrupt [--megabytes N]

SQLite keeps the call site's keyed cipher while the passphrase is a constant
or a bound parameter; a passphrase read from a column keys it every row, as
the export does every call. Those two slower loops run over the first M
rows (default 100,000).

--interrupt measures how soon Connection.interrupt() ends one long call
(every cipher, each way, on a text of 100 MB by default) sent 0.2 s into it:
within a piece where the SQLite library has sqlite3_is_interrupted (3.41
and later), at the call's end where it has not."""
import argparse
import ctypes
import os
import sqlite3
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def rate(rows, run):
    start = time.perf_counter()
    run()
    return rows / (time.perf_counter() - start)


def connect(build):
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(os.path.join(build, "sql", "sqlite", "zelkcrypt"))
    return db


def interrupt_latency(build, megabytes):
    db = connect(build)
    plain = b"a" * (megabytes * 1_000_000)
    print(f"SQLite {sqlite3.sqlite_version}: one call on {megabytes} MB interrupted 0.2 s in, "
          "ms from the interrupt to the error")
    for cipher in ("blowfish", "des", "des3", "aes"):
        sealed = db.execute(f"SELECT {cipher}encstr(?, 'p')", (plain,)).fetchone()[0]
        for label, name, argument in (("encrypt", f"{cipher}encstr", plain),
                                      ("decrypt", f"{cipher}decstr", sealed)):
            sent = {}

            def interrupt():
                sent["at"] = time.perf_counter()
                db.interrupt()

            timer = threading.Timer(0.2, interrupt)
            timer.start()
            try:
                db.execute(f"SELECT length({name}(?, 'p'))", (argument,)).fetchone()
                outcome = "ended before the interrupt"
            except sqlite3.OperationalError as error:
                outcome = f"{(time.perf_counter() - sent['at']) * 1000:8.1f} ms ({error})"
            timer.join()
            print(f"  {cipher:8} {label:7}  {outcome}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--slow-rows", type=int, default=100_000)
    parser.add_argument("--interrupt", action="store_true")
    parser.add_argument("--megabytes", type=int, default=100)
    args = parser.parse_args()
    if args.interrupt:
        interrupt_latency(args.build, args.megabytes)
        return
    lib = ctypes.CDLL(os.path.join(args.build, "libzelkcrypt.so"))
    lib.blowfishdecstr.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    lib.blowfishdecstr.restype = ctypes.c_char_p

    db = connect(args.build)
    db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, passphrase TEXT, secret TEXT)")
    db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
               "INSERT INTO t SELECT i, 'one passphrase', "
               "blowfishencstr(printf('%032d', i), 'one passphrase') FROM n", (args.rows,))
    secrets = [row[0].encode() for row in
               db.execute("SELECT secret FROM t WHERE id <= ? ORDER BY id", (args.slow_rows,))]
    slow = len(secrets)

    def sql(query, *params):
        return lambda: db.execute(query, params).fetchone()

    results = {
        "SQLite, constant passphrase": rate(args.rows, sql(
            "SELECT sum(length(blowfishdecstr(secret, 'one passphrase'))) FROM t")),
        "SQLite, passphrase column": rate(slow, sql(
            "SELECT sum(length(blowfishdecstr(secret, passphrase))) FROM t WHERE id <= ?",
            args.slow_rows)),
        "C export loop (ctypes)": rate(slow, lambda: [lib.blowfishdecstr(s, b"one passphrase")
                                                      for s in secrets]),
    }
    print(f"SQLite: Blowfish decryption of 32-byte texts, one passphrase "
          f"({args.rows:,} rows; {slow:,} for the slower two)")
    for name, rows_per_s in results.items():
        print(f"  {name:30} {rows_per_s:12,.0f} rows/s")
    ratio = results["SQLite, constant passphrase"] / results["C export loop (ctypes)"]
    print(f"  SQLite with its cached key: {ratio:.1f}x the export loop")


if __name__ == "__main__":
    main()
