#!/usr/bin/env python3
"""Every code block of README.md and docs/ is run by a test, is a tested file
quoted verbatim, or is an excerpt of such a block. The blocks that cannot run
here (the C declarations, VBA and AutoIt) are checked against the header:
every function they name is an export, with its number of arguments, and a
text function's result is taken the way that language must take it."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doc_snippets  # noqa: E402

ROOT = doc_snippets.ROOT


def header_declarations():
    """{name: (normalised declaration, number of arguments)} from the header."""
    with open(os.path.join(ROOT, "exports", "zelkcrypt.h"), encoding="utf-8") as f:
        text = re.sub(r"/\*.*?\*/", "", f.read(), flags=re.S)
    found = {}
    for match in re.finditer(r"^ZELKCRYPT_API\s+(.*?)\s*ZELKCRYPT_CALL\s+(\w+)\s*\((.*?)\);", text,
                             re.S | re.M):
        result, name, arguments = match.groups()
        declaration = " ".join(f"{result} {name}({arguments});".split())
        found[name] = (declaration, len(arguments.split(",")))
    return found


EXPORTS = header_declarations()


def is_text_function(name):
    return not name.endswith("file")


def split_arguments(text):
    """Top-level comma-separated parts of TEXT, quotes respected."""
    parts, depth, quoted, current = [], 0, False, ""
    for ch in text:
        if ch == '"':
            quoted = not quoted
        elif not quoted and ch == "(":
            depth += 1
        elif not quoted and ch == ")":
            if depth == 0:
                break
            depth -= 1
        elif not quoted and depth == 0 and ch == ",":
            parts.append(current.strip())
            current = ""
            continue
        current += ch
    return parts + [current.strip()]


class Coverage(unittest.TestCase):
    def test_every_block_is_accounted_for(self):
        seen = set()
        for page, marker, language, code in doc_snippets.blocks():
            where = f"{os.path.relpath(page, ROOT)}: a {language or 'plain'} block"
            with self.subTest(block=where, marker=marker):
                self.assertIsNotNone(marker, "has no marker on the line before it")
                kind, _, argument = marker.partition(": ")
                if kind == "file":
                    with open(os.path.join(ROOT, argument), encoding="utf-8") as f:
                        self.assertEqual(code, f.read(), f"is not {argument} as it stands")
                elif kind == "excerpt":
                    lines = iter(doc_snippets.snippet(argument).splitlines())
                    missing = [line for line in code.splitlines() if line not in lines]
                    self.assertEqual(missing, [], f"holds lines that {argument!r} does not, in order")
                else:
                    self.assertIn(marker, doc_snippets.SNIPPETS, "names no test")
                    seen.add(marker)
        for name, test in doc_snippets.SNIPPETS.items():
            with self.subTest(snippet=name):
                self.assertIn(name, seen, "is registered but stands on no page")
                with open(os.path.join(ROOT, test), encoding="utf-8") as f:
                    named = re.search(rf"(?<![\w-]){re.escape(name)}(?![\w-])", f.read())
                    self.assertTrue(named, f"{test} does not read it")


def anchors(page):
    """The anchors of PAGE's headings, as the Markdown renderers make them."""
    with open(page, encoding="utf-8") as f:
        text = re.sub(r"^```.*?^```$", "", f.read(), flags=re.M | re.S)
    return {re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")
            for heading in re.findall(r"^#+ (.*)$", text, re.M)}


class Links(unittest.TestCase):
    def test_every_link_inside_the_tree_leads_somewhere(self):
        for page in doc_snippets.pages():
            with open(page, encoding="utf-8") as f:
                text = re.sub(r"^```.*?^```$", "", f.read(), flags=re.M | re.S)
            for target in re.findall(r"\]\(([^)\s]+)\)", text):
                if re.match(r"\w+:", target):
                    continue
                path, _, anchor = target.partition("#")
                linked = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
                with self.subTest(page=os.path.relpath(page, ROOT), link=target):
                    self.assertTrue(os.path.exists(linked), "no such file")
                    if anchor:
                        self.assertIn(anchor, anchors(linked), "no such heading")


class Shapes(unittest.TestCase):
    def test_the_c_declarations_are_the_headers(self):
        code = doc_snippets.snippet("c-prototypes")
        declared = [" ".join(line.split()) for line in code.splitlines() if line.endswith(";")]
        self.assertEqual(sorted(declared), sorted(d for d, _ in EXPORTS.values()))

    def test_vba_declarations_match_the_exports(self):
        code = doc_snippets.snippet("vba-declarations").replace(" _\n", " ")
        declarations = re.findall(r'Declare (?:PtrSafe )?Function (\w+) Lib "zelkcrypt.dll"\s*'
                                  r'\((.*?)\) As (\w+)', code)
        self.assertTrue(declarations)
        for name, arguments, result in declarations:
            with self.subTest(function=name):
                self.assertIn(name, EXPORTS)
                self.assertEqual(len(arguments.split(",")), EXPORTS[name][1])
                # A String result would make VB free the library's text.
                self.assertEqual(result in ("Long", "LongPtr"), is_text_function(name), result)
                self.assertEqual(result == "Byte", not is_text_function(name), result)

    def test_autoit_calls_match_the_exports(self):
        for marker in ("autoit-calls", "autoit-short"):
            calls = re.split(r"\bDllCall\(", doc_snippets.snippet(marker))[1:]
            self.assertTrue(calls, marker)
            for call in calls:
                parts = split_arguments(call)
                name = parts[2].strip('"')
                with self.subTest(snippet=marker, function=name):
                    self.assertIn(name, EXPORTS)
                    self.assertEqual(len(parts) - 3, 2 * EXPORTS[name][1], parts)
                    # "str" copies the library's text; a file function returns one byte.
                    self.assertEqual(parts[1], '"str"' if is_text_function(name) else '"byte"')


if __name__ == "__main__":
    unittest.main(verbosity=2)
