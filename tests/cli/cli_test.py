"""The zelkcrypt command against the library's exports: every command, every
passphrase source, the errors, and the terminal-only behaviour."""
import os
import re
import subprocess
import sys
import unittest

from support import CLI, Fixture, Library, Terminal, child_env, run

PASS = b"correct horse"
CIPHERS = ("blowfish", "des", "des3", "aes")
# Empty, one byte, a partial and a full Base64 group, bytes of 0x80 and above.
TEXTS = (b"", b"a", b"ab", b"abc", b"Hello, world", bytes(range(0x80, 0xC0)))


class TextCommands(Fixture):
    def test_each_cipher_prints_the_export_result(self):
        for cipher in CIPHERS:
            for text in TEXTS:
                with self.subTest(cipher=cipher, text=text):
                    sealed = self.lib.text("enc", cipher, text, PASS)
                    args = ["-c", cipher, "-p", "pass:" + PASS.decode()]
                    self.expect(run(["enc", *args, "--", text]), sealed + b"\n")
                    self.expect(run(["dec", *args, sealed]), self.lib.text("dec", cipher, sealed, PASS) + b"\n")

    def test_iv_selects_the_iv_exports(self):
        text = b"sixteen bytes or more of text"
        for written, value in (("0", 0), ("305419896", 0x12345678), ("0x89abcdef", 0x89ABCDEF),
                               ("0XFFFFFFFF", 0xFFFFFFFF)):
            with self.subTest(iv=written):
                sealed = self.lib.text("enc", "blowfish", text, PASS, value)
                self.assertNotEqual(sealed, self.lib.text("enc", "blowfish", text, PASS))
                args = ["-c", "blowfish", "--iv", written, "-p", "pass:" + PASS.decode()]
                self.expect(run(["enc", *args, text]), sealed + b"\n")
                self.expect(run(["dec", *args, sealed]), text + b"\n")
        self.expect(run(["enc", "-cblowfish", "--iv=7", "-ppass:x", "t"]),
                    self.lib.text("enc", "blowfish", b"t", b"x", 7) + b"\n")

    def test_stdin_batch_is_one_result_per_line(self):
        # CRLF endings, an empty line, and a last line with no newline.
        lines = [b"first", b"", b"second line", bytes(range(0xE0, 0xF0)), b"last"]
        batch = b"first\r\n\nsecond line\n" + bytes(range(0xE0, 0xF0)) + b"\r\nlast"
        for cipher in CIPHERS:
            with self.subTest(cipher=cipher):
                sealed = [self.lib.text("enc", cipher, line, PASS) for line in lines]
                args = ["-c", cipher, "-p", "env:ZK_PASS"]
                env = {"ZK_PASS": PASS.decode()}
                self.expect(run(["enc", *args], stdin=batch, env=env), b"".join(s + b"\n" for s in sealed))
                self.expect(run(["dec", *args], stdin=b"\n".join(sealed) + b"\n", env=env),
                            b"".join(line + b"\n" for line in lines))
        self.expect(run(["enc", "-c", "aes", "-p", "pass:x"], stdin=b""), b"")


class PassphraseSources(Fixture):
    def test_every_source_gives_the_same_key(self):
        expected = self.lib.text("enc", "aes", b"text", PASS) + b"\n"
        # Only the first line of a file or descriptor counts, without CR.
        pass_file = self.path("pass", PASS + b"\r\nsecond line\n")
        read_end, write_end = os.pipe()
        os.write(write_end, PASS + b"\nnot this\n")
        os.close(write_end)
        cases = (
            (["-p", "pass:" + PASS.decode()], {}, b""),
            (["--pass=env:ZK_PASS"], {"env": {"ZK_PASS": PASS.decode()}}, b""),
            (["-p", "file:" + pass_file], {}, b""),
            (["-p", "fd:%d" % read_end], {"pass_fds": (read_end,)}, b""),
            (["-p", "stdin"], {}, PASS + b"\nignored\n"),
        )
        for args, extra, stdin in cases:
            with self.subTest(source=args[-1]):
                self.expect(run(["enc", "-c", "aes", *args, "text"], stdin=stdin, **extra), expected)
        os.close(read_end)

    def test_pass_source_failures_name_what_is_missing(self):
        missing = self.path("no-such-file")
        for source, message in (("env:ZK_UNSET", "ZK_UNSET"), ("file:" + missing, missing),
                                ("fd:97", "descriptor 97")):
            with self.subTest(source=source):
                result = run(["enc", "-c", "aes", "-p", source, "t"])
                self.assertEqual(result.returncode, 1)
                self.assertIn(message.encode(), result.stderr)

    def test_prompt_asks_twice_for_encryption_without_echo(self):
        terminal = Terminal()
        self.addCleanup(terminal.close)
        status, out, _ = terminal.run(["enc", "-c", "des3", "text"],
                                      [(b"Passphrase: ", PASS), (b"again: ", PASS)])
        self.assertEqual((status, out), (0, self.lib.text("enc", "des3", b"text", PASS) + b"\n"))
        self.assertNotIn(PASS, terminal.shown)

    def test_prompt_asks_once_for_decryption_and_leaves_stdin_to_the_batch(self):
        terminal = Terminal()
        self.addCleanup(terminal.close)
        sealed = self.lib.text("enc", "aes", b"batch line", PASS)
        status, out, _ = terminal.run(["dec", "-c", "aes"], [(b"Passphrase: ", PASS)],
                                      stdin=sealed + b"\n")
        self.assertEqual((status, out), (0, b"batch line\n"))
        self.assertNotIn(b"again", terminal.shown)

    def test_prompt_entries_that_differ_fail(self):
        terminal = Terminal()
        self.addCleanup(terminal.close)
        status, out, err = terminal.run(["encfile", self.path("src", b"x"), self.path("dst")],
                                        [(b"Passphrase: ", PASS), (b"again: ", PASS + b"!")])
        self.assertEqual((status, out), (1, b""))
        self.assertIn(b"differ", err)
        self.assertFalse(os.path.exists(self.path("dst")))


class FileCommands(Fixture):
    def test_output_is_the_file_export_output(self):
        # Empty, a partial block, and more than one 8192-byte chunk.
        for size in (0, 5, 8193):
            with self.subTest(size=size):
                plain = bytes((i * 31 + 7) % 256 for i in range(size))
                src = self.path("plain", plain)
                self.assertEqual(self.lib.file("enc", src, self.path("by-lib"), PASS), 1)
                self.expect(run(["encfile", "-f", "-p", "pass:" + PASS.decode(), src, self.path("by-cli")]), b"")
                self.assertEqual(self.read("by-cli"), self.read("by-lib"))
                self.expect(run(["decfile", "--force", self.path("by-cli"), self.path("back"), "-p", "pass:" + PASS.decode()]), b"")
                self.assertEqual(self.read("back"), plain)

    def test_failures_name_the_path_and_the_reason(self):
        src = self.path("src", b"source bytes")
        missing = self.path("missing")
        no_dir = os.path.join(self.dir, "no-dir", "out")
        for args, named in (([missing, self.path("dst")], missing), ([src, no_dir], no_dir),
                            ([src, src], src)):
            with self.subTest(args=args):
                result = run(["encfile", "-p", "pass:x", *args])
                self.assertEqual(result.returncode, 1)
                self.assertRegex(result.stderr, re.escape(named.encode()) + b": .+")
        self.assertFalse(os.path.exists(self.path("dst")))
        self.assertEqual(self.read("src"), b"source bytes")
        self.assertIn(b"No such file", run(["decfile", "-p", "pass:x", missing, self.path("d")]).stderr)

    def test_progress_bar_only_on_a_terminal_and_output_unchanged(self):
        plain = bytes(i % 251 for i in range(5 * 8192 + 3))
        src = self.path("plain", plain)
        self.expect(run(["encfile", "-p", "pass:x", src, self.path("quiet")]), b"")
        self.assertEqual(run(["encfile", "-f", "-p", "pass:x", src, self.path("quiet")]).stderr, b"")
        terminal = Terminal()
        self.addCleanup(terminal.close)
        status, _, _ = terminal.run(["encfile", "-p", "pass:x", src, self.path("shown")],
                                    controlling=False)
        self.assertEqual(status, 0)
        self.assertIn(b"100%", terminal.shown)
        self.assertRegex(terminal.shown, rb"\r\w+ \[#+\]")
        # The rate and the time left, from the first figures on.
        self.assertRegex(terminal.shown, rb"100%  0\.0 of 0\.0 MiB  \d+\.\d [KMG]?i?B/s  0:00 left")
        self.assertEqual(self.read("shown"), self.read("quiet"))
        # An empty file has no chunk, and still its bar at the end.
        before = len(terminal.shown)
        status, _, _ = terminal.run(["encfile", "-p", "pass:x", self.path("empty", b""),
                                     self.path("empty.enc")], controlling=False)
        self.assertEqual(status, 0)
        self.assertTrue(terminal.shown[before:].endswith(b"100%  0.0 of 0.0 MiB  -- B/s  0:00 left\r\n"),
                        terminal.shown[before:])


class Usage(Fixture):
    def test_bad_usage_exits_2_with_a_message(self):
        cases = (
            ([], "no command"),
            (["frobnicate"], "unknown command"),
            (["enc", "text"], "-c"),
            (["enc", "-c", "rot13", "t"], "unknown cipher"),
            (["enc", "-c"], "needs a value"),
            (["enc", "-c", "aes", "-c", "des", "t"], "twice"),
            (["enc", "-c", "des", "--iv", "1", "t"], "blowfish only"),
            (["enc", "-c", "aes", "-p", "pass:x", "one", "two"], "at most one"),
            (["encfile", "-p", "pass:x", "only-source"], "SRC DST"),
            (["encfile", "-c", "aes", "-p", "pass:x", "a", "b"], "always Blowfish"),
            (["selftest", "-p", "pass:x"], "-p applies"),
            (["demo", "extra"], "unexpected argument"),
            (["enc", "-c", "aes", "--frob", "t"], "unknown option"),
            (["enc", "-c", "aes", "-p", "fd:three", "t"], "fd:"),
            (["enc", "-c", "aes", "-p", "stdin"], "TEXT as an argument"),
            (["dec", "-c", "aes", "-p", "fd:0"], "TEXT as an argument"),
            (["enc", "-c", "aes", "t"], "no terminal"),
            (["encfile", "a", "b"], "no terminal"),
        )
        for args, message in cases:
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertIn(message.encode(), result.stderr)
        for value in ("-1", "4294967296", "0x100000000", "", "0x", "12abc", " 1", "+1"):
            with self.subTest(iv=value):
                self.assertEqual(run(["enc", "-c", "blowfish", "--iv", value, "-p", "pass:x", "t"]).returncode, 2)

    def test_a_mistyped_passphrase_is_not_shown(self):
        for args in (["-p", "hunter2"], ["-Phunter2"], ["--passphrase=hunter2"]):
            with self.subTest(args=args):
                result = run(["enc", "-c", "aes", *args, "t"])
                self.assertEqual(result.returncode, 2)
                self.assertNotIn(b"hunter2", result.stderr)

    def test_help_and_version(self):
        result = run(["--help"])
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"Other users can see", result.stdout)
        self.assertTrue(run(["enc", "--help"]).stdout.startswith(b"Usage: zelkcrypt enc "))
        self.assertRegex(run(["--version"]).stdout, rb"^zelkcrypt \d+\.\d+\.\d+\n$")


class SelfTestAndDemo(Fixture):
    def test_selftest_passes_every_check(self):
        result = run(["selftest"])
        lines = result.stdout.decode().splitlines()
        self.assertTrue(all(line.startswith("ok ") for line in lines[:-1]), result.stdout)
        self.assertEqual(len(lines), 12)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_demo_shows_the_exports_results(self):
        result = run(["demo"])
        self.assertEqual(result.returncode, 0, result.stdout)
        out = result.stdout.decode()
        sample = re.search(r'Text: "(.*)"', out).group(1).encode()
        passphrase = re.search(r'Passphrase: "(.*)" \(a demo value', out).group(1).encode()
        shown = re.findall(r"encrypted  (\S+)", out)
        expected = [self.lib.text("enc", c, sample, passphrase) for c in ("blowfish",)]
        expected.append(self.lib.text("enc", "blowfish", sample, passphrase, 0x1234ABCD))
        expected += [self.lib.text("enc", c, sample, passphrase) for c in ("des", "des3", "aes")]
        self.assertEqual([s.encode() for s in shown], expected)
        self.assertEqual(out.count("[same as the text]"), 5)
        self.assertIn("[same as the sample]", out)
        self.assertIn("Self-test: all 11 checks passed", out)
        # Its last line names the command as it was run: by its path, or by
        # its name from the PATH.
        self.assertEqual(out.splitlines()[-1].split()[:2], ["Try:", CLI])
        folder = os.path.dirname(CLI)
        on_path = subprocess.run(["zelkcrypt", "demo"], capture_output=True, text=True,
                                 env=child_env({"PATH": folder + os.pathsep + os.environ["PATH"]}))
        self.assertEqual(on_path.stdout.splitlines()[-1].split()[:2], ["Try:", "zelkcrypt"])


class ReadmeSnippet(Fixture):
    def test_the_ctypes_snippet_runs(self):
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "readme_ctypes.py")) as f:
            snippet = f.read().replace("build/release/libzelkcrypt.so", Library().lib._name)
        script = self.path("snippet.py", snippet.encode())
        out = subprocess.run([sys.executable, script], capture_output=True, check=True).stdout
        expected = self.lib.text("enc", "aes", b"Hello, world", b"my passphrase")
        self.assertEqual(out, expected + b"\nHello, world\n")
        cli = run(["enc", "-c", "aes", "-p", "pass:my passphrase", "Hello, world"]).stdout
        self.assertEqual(cli, expected + b"\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
