#!/usr/bin/python3
"""Benchmark of the PostgreSQL extension in a throwaway cluster: decrypting
1,000,000 rows of 32-byte Blowfish ciphertexts under one passphrase, with the
call site's keyed cipher against keying for every row, and with 8 parallel
workers against none.

  bench/sql_postgresql.py [BUILD_DIR] [--rows N]      (default build/release)

Keying for every row is what an uncached function does; here it is made by
two passphrases taking turns from row to row, which has the cached cipher key
afresh each row. Both runs use the bytea form, so the wrong passphrase's
bytes need not be text."""
import argparse
import os
import re
import sys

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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--rows", type=int, default=1_000_000)
    args = parser.parse_args()
    source = os.path.join(ROOT, "sql", "postgresql")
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
