#!/usr/bin/python3
"""Benchmark of the PostgreSQL extension in a throwaway cluster: decrypting
1,000,000 rows of 32-byte Blowfish ciphertexts under one passphrase, with the
call site's keyed cipher against keying for every row, and with 8 parallel
workers against none.

  bench/sql_postgresql.py [BUILD_DIR] [--rows N]      (default build/release)
  bench/sql_postgresql.py [BUILD_DIR] --checks
  bench/sql_postgresql.py [BUILD_DIR] --cancel [--megabytes N] [--after SECONDS]

--checks measures instead what the interrupt checks of long calls cost: AES
on rows of 16 bytes and of 1 MiB, each way, through the module and through
its twin that runs every call whole without checks (sql/postgresql/whole/),
in two clusters at once, the queries taking turns.

--cancel measures how soon a cancel (pg_cancel_backend) and a statement
timeout end one long call: every cipher, each way, on a text of 400 MB
(default), interrupted after --after seconds of work (LONG_CALL_SECONDS by
default; later in a call more of the result has been written, which the
server then releases) or at the end of the timeout; the time is from the cancel sent (or the timeout's end) to
the client's error, best and worst of three.

Keying for every row is what an uncached function does; here it is made by
two passphrases taking turns from row to row, which has the cached cipher key
afresh each row. Both runs use the bytea form, so the wrong passphrase's
bytes need not be text."""
import argparse
import os
import re
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "sql"))
from pg_cluster import Cluster  # noqa: E402

PARALLEL = ("SET max_parallel_workers_per_gather = {workers}; SET parallel_setup_cost = 0; "
            "SET parallel_tuple_cost = 0; SET min_parallel_table_scan_size = 0; "
            "SET max_parallel_workers = {workers}; ")


def execution_ms(cluster, sql, workers):
    """The server's execution time of |sql|, best of three, and the number
    of workers it launched."""
    best, launched = None, 0
    for _ in range(3):
        plan = cluster.psql(PARALLEL.format(workers=workers) + "EXPLAIN (ANALYZE, TIMING OFF) " +
                            sql, timeout=1800).stdout.decode()
        ms = float(re.search(r"Execution Time: ([\d.]+) ms", plan)[1])
        launched = sum(int(n) for n in re.findall(r"Workers Launched: (\d+)", plan))
        best = ms if best is None else min(best, ms)
    return best, launched


CHECKS_SETUP = (
    "CREATE EXTENSION zelkcrypt; "
    "CREATE TABLE short (t text, sealed text); "
    "INSERT INTO short SELECT t, aesencstr(t, 'p') FROM "
    "(SELECT lpad(i::text, 16, '*') t FROM generate_series(1, 200000) i) s; "
    "CREATE TABLE long (t text, sealed text); "
    "ALTER TABLE long ALTER t SET STORAGE EXTERNAL, ALTER sealed SET STORAGE EXTERNAL; "
    "INSERT INTO long SELECT t, aesencstr(t, 'p') FROM "
    "(SELECT repeat(md5(i::text), 32768) t FROM generate_series(1, 16) i) s; VACUUM ANALYZE")
CHECKS_QUERIES = {
    "16 B, encrypt": ("SELECT sum(length(aesencstr(t, 'p'))) FROM short", 200000),
    "16 B, decrypt": ("SELECT sum(length(aesdecstr_bytea(sealed, 'p'))) FROM short", 200000),
    "1 MiB, encrypt": ("SELECT sum(length(aesencstr(t, 'p'))) FROM long", 16),
    "1 MiB, decrypt": ("SELECT sum(length(aesdecstr_bytea(sealed, 'p'))) FROM long", 16),
}


def interrupt_checks(build, source, settings):
    files = (os.path.join(source, "zelkcrypt.control"), os.path.join(source, "zelkcrypt--1.0.sql"))
    module = os.path.join(build, "sql", "postgresql", "zelkcrypt.so")
    whole = os.path.join(build, "sql", "postgresql", "whole", "zelkcrypt.so")
    if not os.path.exists(whole):
        sys.exit(f"{whole} is missing: build with ZELKCRYPT_BUILD_BENCH=ON")
    with Cluster(module, *files, settings) as pieced, Cluster(whole, *files, settings) as plain:
        for cluster in (pieced, plain):
            cluster.psql(CHECKS_SETUP, timeout=1800)
        best = {}
        for round_ in range(6):
            # Which goes first changes from round to round: the first is
            # often the slower.
            pair = (("pieced", pieced), ("whole", plain))[::1 if round_ % 2 else -1]
            for name, (sql, _) in CHECKS_QUERIES.items():
                for label, cluster in pair:
                    ms, _ = execution_ms(cluster, sql, 0)
                    best[name, label] = min(ms, best.get((name, label), ms))
    print("PostgreSQL: AES through the functions with interrupt checks (pieced) and without")
    for name, (_, rows) in CHECKS_QUERIES.items():
        pieced_ms, whole_ms = best[name, "pieced"], best[name, "whole"]
        print(f"  {name:16} {rows:7,} rows  pieced {pieced_ms:9.1f} ms  whole {whole_ms:9.1f} ms"
              f"  pieced/whole {pieced_ms / whole_ms:.3f}")


LONG_CALL_SECONDS = 0.4
CANCEL_CIPHERS = ("blowfish", "des", "des3", "aes")


def cancel_calls(megabytes):
    """The long calls of --cancel: (label, statement) for every cipher,
    each way. A decryption's argument is Base64 of the same size."""
    # A megabyte repeated: repeat() of a short string takes seconds at 400 MB,
    # and takes the cancel itself. octet_length, not length, which would
    # count the characters of the result: a part of a second more of the
    # server's own work, which no cancel interrupts.
    for cipher in CANCEL_CIPHERS:
        yield (f"{cipher} encrypt",
               f"SELECT octet_length({cipher}encstr(repeat(repeat('a', 1000000), {megabytes}), "
               "'p'))")
        yield (f"{cipher} decrypt", f"SELECT length({cipher}decstr_bytea("
               f"repeat(repeat('QUJD', 250000), {megabytes}), 'p'))")
    # The server's own part: a statement holding a text of that size,
    # cancelled in pg_sleep.
    yield ("no function", f"SELECT length(r), pg_sleep(60) FROM "
           f"(SELECT repeat(repeat('a', 1000000), {megabytes}) r OFFSET 0) s")


def cancel_latency(cluster, megabytes, after=LONG_CALL_SECONDS):
    import threading

    import psycopg

    conninfo = f"host={cluster.socket_dir} user=postgres dbname=postgres"
    print(f"PostgreSQL: a long call of {megabytes} MB ended by a cancel and by a statement "
          f"timeout {after} s into it, ms from the interrupt to the client's error "
          "(best / worst of 3)")
    with psycopg.connect(conninfo, autocommit=True) as control:
        for label, call in cancel_calls(megabytes):
            cancels, timeouts = [], []
            for _ in range(3):
                with psycopg.connect(conninfo, autocommit=True) as session:
                    pid = session.info.backend_pid
                    ended = {}

                    def run():
                        try:
                            session.execute(call)
                        except psycopg.errors.QueryCanceled:
                            ended["at"] = time.monotonic()

                    worker = threading.Thread(target=run)
                    worker.start()
                    time.sleep(after)
                    sent = time.monotonic()
                    control.execute("SELECT pg_cancel_backend(%s)", (pid,))
                    worker.join()
                    if "at" not in ended:
                        break
                    cancels.append((ended["at"] - sent) * 1000)
                    session.execute(f"SET statement_timeout = {int(after * 1000)}")
                    start = time.monotonic()
                    try:
                        session.execute(call)
                        break
                    except psycopg.errors.QueryCanceled:
                        timeouts.append((time.monotonic() - start - after) * 1000)
            if len(timeouts) < 3:
                print(f"  {label:16}  ended before {after} s: give more --megabytes or less --after")
                continue
            print(f"  {label:16}  cancel {min(cancels):6.1f} / {max(cancels):6.1f}"
                  f"  timeout {min(timeouts):6.1f} / {max(timeouts):6.1f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--checks", action="store_true")
    parser.add_argument("--cancel", action="store_true")
    parser.add_argument("--megabytes", type=int, default=400)
    parser.add_argument("--after", type=float, default=LONG_CALL_SECONDS)
    args = parser.parse_args()
    source = os.path.join(ROOT, "sql", "postgresql")
    if args.checks:
        interrupt_checks(args.build, source, ["jit=off", "max_parallel_workers_per_gather=0"])
        return
    if args.cancel:
        with Cluster(os.path.join(args.build, "sql", "postgresql", "zelkcrypt.so"),
                     os.path.join(source, "zelkcrypt.control"),
                     os.path.join(source, "zelkcrypt--1.0.sql"), ["jit=off"]) as cluster:
            cluster.psql("CREATE EXTENSION zelkcrypt")
            cancel_latency(cluster, args.megabytes, args.after)
        return
    settings = ["max_worker_processes=16", "max_parallel_workers=8", "shared_buffers=512MB",
                "jit=off"]
    with Cluster(os.path.join(args.build, "sql", "postgresql", "zelkcrypt.so"),
                 os.path.join(source, "zelkcrypt.control"),
                 os.path.join(source, "zelkcrypt--1.0.sql"), settings) as cluster:
        cluster.psql(
            "CREATE EXTENSION zelkcrypt; "
            "CREATE TABLE t (id int, passphrase text, secret text) WITH (parallel_workers = 8); "
            "INSERT INTO t SELECT i, CASE i % 2 WHEN 0 THEN 'one passphrase' ELSE 'another' END, "
            f"blowfishencstr(lpad(i::text, 32, '*'), 'one passphrase') "
            f"FROM generate_series(1, {args.rows}) i; VACUUM ANALYZE t", timeout=1800)
        length = cluster.psql("SELECT DISTINCT length(blowfishdecstr(secret, 'one passphrase')) "
                              "FROM t").stdout.decode().split()
        assert length == ["32"], length
        cached = "SELECT sum(length(blowfishdecstr_bytea(secret, 'one passphrase'))) FROM t"
        per_row = "SELECT sum(length(blowfishdecstr_bytea(secret, passphrase))) FROM t"
        results = {
            "cached, no workers": execution_ms(cluster, cached, 0),
            "keyed per row, no workers": execution_ms(cluster, per_row, 0),
            "cached, 8 workers": execution_ms(cluster, cached, 8),
        }
    print(f"PostgreSQL: Blowfish decryption of {args.rows:,} rows of 32 bytes, one passphrase")
    for name, (ms, launched) in results.items():
        print(f"  {name:28} {ms:10.1f} ms  {args.rows / ms * 1000:12,.0f} rows/s"
              f"  (workers launched: {launched})")
    cache_ratio = results["keyed per row, no workers"][0] / results["cached, no workers"][0]
    parallel_ratio = results["cached, no workers"][0] / results["cached, 8 workers"][0]
    print(f"  cache: {cache_ratio:.1f}x faster than keying per row (goal 15x)")
    print(f"  8 workers: {parallel_ratio:.1f}x faster than none (goal 5x)")


if __name__ == "__main__":
    main()
