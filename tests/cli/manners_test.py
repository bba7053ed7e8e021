"""What a user meets at a terminal: help for every command, the nearest name
for a mistyped one, decrypted bytes kept from driving the terminal, the hint
for ending typed input, the manual page, bash completion, and the docs'
command examples run as written."""
import os
import pty
import re
import select
import shutil
import subprocess
import tempfile
import unittest

import doc_snippets
from support import CLI, Library, Terminal, child_env, run

PASS = b"my passphrase"
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
COMMANDS = ("enc", "dec", "encfile", "decfile", "selftest", "demo", "help")


def read_until_closed(master):
    shown = b""
    while True:
        ready, _, _ = select.select([master], [], [], 20)
        if not ready:
            raise AssertionError("the command showed nothing more; so far: %r" % shown)
        try:
            data = os.read(master, 4096)
        except OSError:  # EIO: the command has closed the terminal
            return shown
        if not data:
            return shown
        shown += data


def run_with_terminal(args, stdout_tty=False, stdin_tty=False, typed=b"", stdin=b"", env=None):
    """Runs the command with a pseudo-terminal as its standard output or its
    standard input; returns the status, what the terminal showed, standard
    output (when it is a pipe) and standard error."""
    master, slave = pty.openpty()
    try:
        proc = subprocess.Popen([CLI, *args], stdin=slave if stdin_tty else subprocess.PIPE,
                                stdout=slave if stdout_tty else subprocess.PIPE,
                                stderr=subprocess.PIPE, env=child_env(env), start_new_session=True)
        os.close(slave)
        slave = None
        if stdin_tty:
            os.write(master, typed)
        else:
            proc.stdin.write(stdin)
            proc.stdin.close()
        shown = read_until_closed(master)
        out = b"" if stdout_tty else proc.stdout.read()
        err = proc.stderr.read()
        for pipe in (proc.stdout, proc.stderr):
            if pipe:
                pipe.close()
        return proc.wait(timeout=20), shown, out, err
    finally:
        os.close(master)
        if slave is not None:
            os.close(slave)


class Help(unittest.TestCase):
    def test_help_of_every_command_every_way(self):
        general = run(["help"])
        self.assertEqual(general.returncode, 0)
        self.assertTrue(general.stdout.startswith(b"Usage: zelkcrypt COMMAND"))
        for args in (["--help"], ["-h"]):
            with self.subTest(args=args):
                self.assertEqual(run(args).stdout, general.stdout)
        for command in COMMANDS:
            ways = (["help", command], [command, "--help"], [command, "-h"], ["-h", command])
            first = run(ways[0])
            for args in ways:
                with self.subTest(args=args):
                    result = run(args)
                    self.assertEqual((result.returncode, result.stdout), (0, first.stdout))
            self.assertTrue(first.stdout.startswith(b"Usage: zelkcrypt " + command.encode()),
                            first.stdout)
        # Help wins over everything else on the line, even over a bad option.
        self.assertEqual(run(["enc", "--frob", "-h"]).stdout, run(["help", "enc"]).stdout)

    def test_a_mistyped_name_suggests_the_nearest(self):
        cases = (
            (["encfil", "a", "b"], "unknown command 'encfil'; did you mean encfile?"),
            (["ecn"], "did you mean enc?"),
            (["decrypt"], "did you mean dec?"),
            (["slftest"], "did you mean selftest?"),
            (["help", "decfiel"], "did you mean decfile?"),
            (["enc", "--ciphr", "aes"], "unknown option '--ciphr'; did you mean --cipher?"),
            (["enc", "--passphrase=hunter2"], "did you mean --pass?"),
            (["enc", "-C", "aes"], "did you mean -c?"),
            (["dec", "--rwa"], "did you mean --raw?"),
            (["enc", "--empty-pass"], "did you mean --empty-passphrase?"),
            (["frobnicate"], "unknown command 'frobnicate'\n"),
            (["selftest", "--zzz"], "unknown option '--zzz'\n"),
            (["version"], "unknown command 'version'; did you mean --version?"),
            (["-v"], "unknown option '-v'; did you mean --version?"),
            (["enc", "-V"], "did you mean --version?"),
            (["--v"], "unknown option '--v'; did you mean --version?"),
            (["Version"], "unknown command 'Version'; did you mean --version?"),
            (["ENC", "x"], "unknown command 'ENC'; did you mean enc?"),
            (["-help"], "-h takes no value; did you mean --help?"),
            (["-?"], "did you mean --help?"),
            (["enc", "-c", "blowfsh", "x"], "unknown cipher 'blowfsh'; did you mean blowfish?"),
            (["enc", "-c", "rot13", "x"], "unknown cipher 'rot13' (blowfish|des|des3|aes)"),
            # Other tools' names of a cipher: Triple DES is never taken for DES.
            (["enc", "-c", "3des", "x"], "unknown cipher '3des'; did you mean des3?"),
            (["enc", "-c", "Triple DES", "x"], "did you mean des3?"),
            (["enc", "-c", "des-ede3-cfb8", "x"], "did you mean des3?"),
            (["enc", "-c", "AES-256-CFB8", "x"], "did you mean aes?"),
            (["enc", "-c", "rijndael", "x"], "did you mean aes?"),
            (["enc", "-c", "bf-cfb", "x"], "did you mean blowfish?"),
            (["enc", "-c", "des-cfb8", "x"], "did you mean des?"),
            (["--help=enc"], "--help takes no value"),
            (["enc", "--version=1"], "--version takes no value"),
            (["dec", "-c", "aes", "--raw", "--escape", "x"], "--raw and --escape exclude each other"),
        )
        for args, message in cases:
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(message.encode(), result.stderr)
                self.assertNotIn(b"hunter2", result.stderr)

    def test_a_text_that_starts_with_a_dash_gets_the_way_to_give_it(self):
        hint = b"a TEXT that starts with '-' goes after '--': zelkcrypt %s -c CIPHER -- TEXT"
        for args in (["enc", "-c", "aes", "-p", "pass:x", "-hi"],
                     ["dec", "-p", "pass:x", "-c", "aes", "-5 degrees"],
                     ["enc", "-c", "aes", "--zzz"]):
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(hint % args[0].encode(), result.stderr)
                self.assertNotIn(b"degrees", result.stderr)
        # A file's name the same way, or as ./NAME.
        for args in (["encfile", "-p", "pass:x", "-weird", "out"],
                     ["decfile", "-p", "pass:x", "in", "-out"]):
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"a file whose name starts with '-' goes after '--', or as ./NAME",
                              result.stderr)
        # As the hint says, it works.
        result = run(["enc", "-c", "aes", "-p", "pass:x", "--", "-5 degrees"])
        self.assertEqual(result.stdout, Library().text("enc", "aes", b"-5 degrees", b"x") + b"\n")

    def test_cipher_names_in_any_case(self):
        lib = Library()
        for typed, cipher in (("AES", "aes"), ("Blowfish", "blowfish"), ("DES3", "des3")):
            with self.subTest(typed=typed):
                result = run(["enc", "-c", typed, "-p", "pass:x", "t"])
                self.assertEqual((result.returncode, result.stdout),
                                 (0, lib.text("enc", cipher, b"t", b"x") + b"\n"), result.stderr)


class Terminal_(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = Library()

    def test_decrypted_bytes_that_are_not_text_are_escaped_on_a_terminal(self):
        cases = (
            # plaintext, as a terminal shows it without --raw
            (b"plain words, caf\xc3\xa9", b"plain words, caf\xc3\xa9"),
            (b"bell\x07 esc\x1b[31m back\\slash", b"bell\\x07 esc\\x1b[31m back\\\\slash"),
            (b"\xff\xfe broken \xc3", b"\\xff\\xfe broken \\xc3"),
        )
        for plain, shown in cases:
            sealed = self.lib.text("enc", "aes", plain, PASS)
            args = ["dec", "-c", "aes", "-p", "pass:" + PASS.decode()]
            with self.subTest(plain=plain):
                for operand_args, stdin in (([sealed], b""), ([], sealed + b"\n")):
                    status, on_tty, _, err = run_with_terminal(args + operand_args, stdout_tty=True,
                                                           stdin=stdin, env={"LC_ALL": "C.UTF-8"})
                    self.assertEqual(status, 0, err)
                    self.assertEqual(on_tty, shown + b"\r\n")
                    self.assertEqual(b"--raw" in err, shown != plain, err)
                    status, on_tty, _, _ = run_with_terminal(args + ["--raw", sealed], stdout_tty=True)
                    self.assertEqual(on_tty.replace(b"\r\n", b"\n"), plain + b"\n")
                # Into a pipe or a file the bytes go as they are.
                self.assertEqual(run(args + [sealed]).stdout, plain + b"\n")

    def test_line_mode_answers_each_typed_line_at_once(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        proc = subprocess.Popen([CLI, "enc", "-c", "des", "-p", "pass:x"], stdin=slave,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=child_env(),
                                start_new_session=True)
        os.close(slave)
        for line in (b"first", b"second"):
            os.write(master, line + b"\n")
            ready, _, _ = select.select([proc.stdout], [], [], 20)
            self.assertTrue(ready, "no result before the next line was typed")
            self.assertEqual(os.read(proc.stdout.fileno(), 4096),
                             self.lib.text("enc", "des", line, b"x") + b"\n")
        os.write(master, b"\x04")
        self.assertEqual(proc.wait(timeout=20), 0)
        proc.stdout.close()
        proc.stderr.close()

    def test_line_mode_on_a_terminal_says_how_to_end_input(self):
        sealed = self.lib.text("enc", "aes", b"typed line", PASS)
        status, _, out, err = run_with_terminal(
            ["enc", "-c", "aes", "-p", "pass:" + PASS.decode()], stdin_tty=True,
            typed=b"typed line\n\x04")
        self.assertEqual((status, out), (0, sealed + b"\n"), err)
        self.assertIn(b"end the input with Ctrl-D", err)
        self.assertNotIn(b"Ctrl-D", run(["enc", "-c", "aes", "-p", "pass:x"], stdin=b"x\n").stderr)


class Documentation(unittest.TestCase):
    def test_manual_page_renders(self):
        page = subprocess.run(["man", "-l", os.environ["ZELKCRYPT_MAN"]], capture_output=True,
                              env=child_env({"MANPAGER": "cat", "MANWIDTH": "100"}), check=True)
        text = re.sub(rb".\x08", b"", page.stdout)  # drop the overstrike of bold type
        for wanted in (b"ZELKCRYPT(1)", b"SYNOPSIS", b"encfile SRC DST", b"--empty-passphrase",
                       b"EXAMPLES", b"file:\"$HOME/.zkpass\"", b"Exit status"):
            self.assertIn(wanted, text)
        # The security note is the help's own, word for word, and SEE ALSO
        # names the way off the format.
        help_text = run(["help"]).stdout
        start = help_text.index(b"Security note:")
        note = help_text[start:help_text.index(b"\n\n", start)]
        self.assertIn(b"legacy cryptography", note)
        self.assertIn(b"| age -r", note)
        words = b" ".join(re.sub(rb"\xe2\x80\x90\s+", b"", text).split())  # no hyphenation
        self.assertIn(b" ".join(note.split()), words)
        self.assertRegex(text, rb"SEE ALSO\s+age\(1\)")

    def completion_folder(self):
        """A folder with a file and a folder, for paths to complete."""
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        open(os.path.join(folder, "pass.txt"), "w").close()
        os.mkdir(os.path.join(folder, "keys"))
        return folder

    def test_fish_completion(self):
        cases = (
            ("zelkcrypt en", {"enc", "encfile"}),
            ("zelkcrypt enc -c ", {"blowfish", "des", "des3", "aes"}),
            ("zelkcrypt dec --r", {"--raw"}),
            ("zelkcrypt encfile --f", {"--force"}),
            ("zelkcrypt help dec", {"dec", "decfile"}),
            ("zelkcrypt enc -p f", {"file:", "fd:"}),
            ("zelkcrypt enc -p file:", {"file:keys/", "file:pass.txt"}),
            ("zelkcrypt encfile p", {"pass.txt"}),
        )
        folder = self.completion_folder()
        for line, expected in cases:
            with self.subTest(line=line):
                result = subprocess.run(
                    ["fish", "--no-config", "-c", 'source $argv[1]; complete -C $argv[2]',
                     os.path.join(SOURCE, "cli", "zelkcrypt.fish"), line], capture_output=True,
                    text=True, timeout=20, env=child_env(), cwd=folder)
                got = {candidate.split("\t")[0] for candidate in result.stdout.splitlines()}
                self.assertEqual(got, expected, result.stderr)

    def test_zsh_completion(self):
        # compinit registers the file for the command, and zsh reads it whole.
        functions = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, functions)
        shutil.copy(os.path.join(SOURCE, "cli", "zelkcrypt.zsh"),
                    os.path.join(functions, "_zelkcrypt"))
        loaded = subprocess.run(["zsh", "-f", "-c", 'fpath=($1 $fpath); autoload -Uz compinit; '
                                 'compinit -u -D; print -r -- $_comps[zelkcrypt]; autoload +X _zelkcrypt',
                                 "zsh", functions], capture_output=True, text=True, timeout=20)
        self.assertEqual((loaded.returncode, loaded.stdout, loaded.stderr), (0, "_zelkcrypt\n", ""))
        # Its lists, as an interactive zsh on a pseudo-terminal shows them:
        # each key is typed once the shell has shown what comes before it.
        script = r"""
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PS1='%% '; fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D; unsetopt beep; LISTMAX=1000"
zpty -r z out '*LISTMAX=1000*% *'
zpty -w -n z "$2"$'\t'
zpty -w -n z $'\C-d\C-u'
zpty -w z 'print END''-OF-LIST'
zpty -r z out '*END-OF-LIST*'
print -r -- "$out"
zpty -d z
"""
        cases = (
            ("zelkcrypt enc -c ", {"blowfish", "des", "des3", "aes"}),
            ("zelkcrypt enc -p ", {"pass:", "env:", "file:", "fd:", "stdin"}),
            ("zelkcrypt encfile -p file:", {"keys/", "pass.txt"}),
            ("zelkcrypt decfile --", {"--force", "--pass", "--in-place", "--no-sync"}),
            ("zelkcrypt dec --", {"--raw", "--escape", "--jobs"}),
        )
        folder = self.completion_folder()
        for line, expected in cases:
            with self.subTest(line=line):
                result = subprocess.run(["zsh", "-f", "-c", script, "zsh", functions, line],
                                        capture_output=True, timeout=20, cwd=folder,
                                        env=child_env())
                shown = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", result.stdout).decode()
                listed = set(shown.split(line.rstrip(), 1)[-1].split())
                self.assertTrue(expected <= listed, (expected, shown))
    def test_bash_quotes_a_completed_path(self):
        # Readline inserts what the completion gives: a blank in a path after
        # file: must come quoted, or the word splits in two. An interactive
        # bash on zsh's pseudo-terminal completes the line; printf then shows
        # its words.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        open(os.path.join(folder, "my pass.txt"), "w").close()
        script = r"""
zmodload zsh/zpty
zpty z bash --norc --noprofile -i
zpty -w z "source /usr/share/bash-completion/bash_completion; source '$1'; echo REA''DY"
zpty -r z out '*READY*'
zpty -w -n z "$2"$'\t'
zpty -w z $'\C-aprintf "<%s>" \C-e; echo; echo END''-OF-LINE'
zpty -r z out '*END-OF-LINE*'
print -r -- "$out"
zpty -d z
"""
        result = subprocess.run(["zsh", "-f", "-c", script, "zsh", os.environ["ZELKCRYPT_COMPLETION"],
                                 "zelkcrypt enc -p file:my"], capture_output=True, timeout=20,
                                cwd=folder, env=child_env())
        self.assertIn(b"<zelkcrypt><enc><-p><file:my pass.txt>", result.stdout, result.stdout)

    def test_bash_completion(self):
        cases = (
            ("zelkcrypt en", {"enc", "encfile"}),
            ("zelkcrypt ", set(COMMANDS) | {"--help", "--version"}),
            ("zelkcrypt enc -c ", {"blowfish", "des", "des3", "aes"}),
            ("zelkcrypt dec -c aes --r", {"--raw"}),
            ("zelkcrypt encfile --", {"--help", "--force", "--in-place", "--no-sync", "--pass",
                                      "--empty-passphrase"}),
            ("zelkcrypt help dec", {"dec", "decfile"}),
            ("zelkcrypt enc -p f", {"file:", "fd:"}),
            # Readline completes the word after the ':'.
            ("zelkcrypt enc -p file:", {"keys/", "pass.txt"}),
            ("zelkcrypt encfile -p file:k", {"keys/"}),
            ("zelkcrypt dec --e", {"--escape", "--empty-passphrase"}),
        )
        script = ('source /usr/share/bash-completion/bash_completion; source "$1"; '
                  'COMP_LINE=$2; COMP_POINT=${#COMP_LINE}; read -ra COMP_WORDS <<< "$2"; '
                  '[[ $2 == *" " ]] && COMP_WORDS+=(""); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); '
                  '_zelkcrypt zelkcrypt "${COMP_WORDS[COMP_CWORD]}"; printf "%s\\n" "${COMPREPLY[@]}"')
        for line, expected in cases:
            with self.subTest(line=line):
                result = subprocess.run(["bash", "-c", script, "bash", os.environ["ZELKCRYPT_COMPLETION"],
                                         line], capture_output=True, text=True, timeout=20, env=child_env(),
                                        cwd=self.completion_folder())
                self.assertEqual(set(result.stdout.split()), expected, result.stderr)


class DocsCommands(unittest.TestCase):
    """The command examples of README.md and docs/command.md, run as written
    in a fresh home with the command on the PATH."""

    def home(self):
        home = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, home)
        with open(os.path.join(home, ".zkpass"), "wb") as f:
            f.write(PASS + b"\n")
        with open(os.path.join(home, "lines.txt"), "wb") as f:
            f.write(b"first line\nsecond line\n")
        with open(os.path.join(home, "report.pdf"), "wb") as f:
            f.write(bytes(range(256)) * 33)
        bin_dir = os.path.join(home, "bin")
        os.mkdir(bin_dir)
        os.symlink(CLI, os.path.join(bin_dir, "zelkcrypt"))
        return home, {"HOME": home, "PATH": bin_dir + ":" + os.environ["PATH"]}

    def assert_report_copied(self, home):
        with open(os.path.join(home, "report-copy.pdf"), "rb") as f:
            self.assertEqual(f.read(), bytes(range(256)) * 33)

    def test_the_readme_example_prints_what_its_comments_say(self):
        block = doc_snippets.snippet("command-intro")
        home, env = self.home()
        result = subprocess.run(["bash", "-euc", block], cwd=home, env=env, capture_output=True,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        said = re.findall(r"^zelkcrypt (?:enc|dec) .*# (.+)$", block, re.M)
        self.assertEqual(said, [Library().text("enc", "aes", b"Hello, world", PASS).decode(),
                                "Hello, world"])
        self.assertEqual(result.stdout.decode().splitlines(), said)
        self.assert_report_copied(home)

    def test_the_command_page_examples_run(self):
        block = doc_snippets.snippet("zelkcrypt-commands")
        lib = Library()
        home, env = self.home()
        script = os.path.join(home, "readme.sh")
        with open(script, "w") as f:
            f.write("set -eu\n" + block)
        env["ZK_PASS"] = PASS.decode()
        terminal = Terminal()
        self.addCleanup(terminal.close)
        status, out, err = terminal.run([], [(b"Passphrase: ", PASS)], command=["bash", script],
                                        cwd=home, env=env)
        self.assertEqual(status, 0, err)
        lines = out.decode().splitlines()
        self.assertIn(lib.text("enc", "aes", b"Hello, world", PASS).decode(), lines)
        self.assertIn("Hello, world", lines)
        self.assertIn(lib.text("enc", "blowfish", b"text", PASS, 0x1234ABCD).decode(), lines)
        self.assertIn("second line", lines)
        self.assert_report_copied(home)


if __name__ == "__main__":
    unittest.main(verbosity=2)
