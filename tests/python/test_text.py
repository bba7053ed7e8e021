"""The one-shot text functions against the C exports: every cipher, texts of
every kind, str and bytes arguments, and the argument rules."""
import base64
import unittest

import zelkcrypt
from support import c_decrypt, c_encrypt

PASSPHRASE = "pässphrase"  # not ASCII: str arguments are taken as UTF-8

# Texts of every length the feedback and Base64 padding distinguish, high
# bytes, and a long one that goes past every short-text buffer.
TEXTS = [b""] + [bytes(range(65, 65 + n)) for n in range(1, 41)] + [
    bytes(range(128, 256)),
    "Grüße, 東京".encode(),
    bytes((i * 7 + 1) % 255 + 1 for i in range(1 << 20)),  # 1 MiB, no zero
]


class TextTable(unittest.TestCase):
    def test_every_cipher_and_text_matches_the_c_exports(self):
        key = PASSPHRASE.encode()
        for cipher in zelkcrypt.CIPHERS:
            for text in TEXTS:
                expected = c_encrypt(cipher, text, key).decode("ascii")
                as_str = text.decode("utf-8", "strict") if _is_utf8(text) else None
                with self.subTest(cipher=cipher, length=len(text)):
                    self.assertEqual(zelkcrypt.encrypt_text(text, key, cipher), expected)
                    self.assertEqual(zelkcrypt.encrypt_text(text, PASSPHRASE, cipher), expected)
                    if as_str is not None:
                        self.assertEqual(zelkcrypt.encrypt_text(as_str, key, cipher), expected)
                    self.assertEqual(zelkcrypt.decrypt_text(expected, key, cipher), text)
                    self.assertEqual(
                        zelkcrypt.decrypt_text(expected.encode(), PASSPHRASE, cipher), text)
                    self.assertEqual(c_decrypt(cipher, expected.encode(), key), text)

    def test_bytes_like_arguments(self):
        expected = zelkcrypt.encrypt_text(b"Attack at dawn", b"pw")
        for text in (bytearray(b"Attack at dawn"), memoryview(b"Attack at dawn")):
            with self.subTest(type=type(text).__name__):
                self.assertEqual(zelkcrypt.encrypt_text(text, bytearray(b"pw")), expected)
                self.assertEqual(zelkcrypt.decrypt_text(expected, memoryview(b"pw")),
                                 b"Attack at dawn")

    def test_a_zero_byte_is_part_of_the_text(self):
        # The C exports stop at the zero byte; in 8-bit feedback the cipher
        # text of a prefix is the prefix of the cipher text.
        text = b"before\x00after\x00"
        for cipher in zelkcrypt.CIPHERS:
            with self.subTest(cipher=cipher):
                whole = zelkcrypt.encrypt_text(text, b"pw", cipher)
                prefix = base64.b64decode(c_encrypt(cipher, text, b"pw"))
                self.assertEqual(base64.b64decode(whole)[:len(prefix)], prefix)
                self.assertEqual(len(base64.b64decode(whole)), len(text))
                self.assertEqual(zelkcrypt.decrypt_text(whole, b"pw", cipher), text)

    def test_default_cipher_is_aes(self):
        self.assertEqual(zelkcrypt.encrypt_text(b"x", b"pw"),
                         zelkcrypt.encrypt_text(b"x", b"pw", "aes"))
        self.assertEqual(zelkcrypt.CIPHERS, ("blowfish", "des", "des3", "aes"))

    def test_wrong_arguments(self):
        cases = [
            ((1, "pw"), {}, TypeError, "text"),
            (("x", None), {}, TypeError, "passphrase"),
            (("x", "pw", 3), {}, TypeError, "cipher"),
            (("x", "pw", "AES"), {}, ValueError, "cipher"),
            (("x", "p\0w"), {}, ValueError, "passphrase"),
            (("x", b"p\0w"), {}, ValueError, "passphrase"),
            # A lone surrogate has no UTF-8 form; a strided view is no run of bytes.
            (("\udc80", "pw"), {}, ValueError, "text must be valid Unicode"),
            (("x", "pw\udcff"), {}, ValueError, "passphrase must be valid Unicode"),
            ((memoryview(b"abcd")[::2], "pw"), {}, ValueError, "text must be a contiguous"),
            (("x", memoryview(b"abcd")[::2]), {}, ValueError, "passphrase must be a contiguous"),
            (("x", "pw", "aes"), {"iv": None, "ivs": 1}, TypeError, "ivs"),
            (("x",), {}, TypeError, "passphrase"),
            (("x", "pw"), {"text": "y"}, TypeError, "text"),
        ]
        for function in (zelkcrypt.encrypt_text, zelkcrypt.decrypt_text):
            for args, kwargs, error, word in cases:
                with self.subTest(function=function.__name__, args=args):
                    with self.assertRaisesRegex(error, word):
                        function(*args, **kwargs)


class IvRules(unittest.TestCase):
    TEXT = b"sixteen bytes or more of text"

    def test_values_match_the_iv_exports(self):
        for iv in (0, 1, 12345, 2**31, 2**32 - 1):
            with self.subTest(iv=iv):
                expected = c_encrypt("blowfish", self.TEXT, b"pw", iv).decode()
                self.assertEqual(zelkcrypt.encrypt_text(self.TEXT, b"pw", "blowfish", iv=iv),
                                 expected)
                self.assertEqual(
                    zelkcrypt.decrypt_text(expected, b"pw", "blowfish", iv=iv), self.TEXT)

    def test_no_iv_is_the_key_derived_vector(self):
        self.assertEqual(zelkcrypt.encrypt_text(self.TEXT, b"pw", "blowfish", iv=None),
                         c_encrypt("blowfish", self.TEXT, b"pw").decode())
        self.assertNotEqual(zelkcrypt.encrypt_text(self.TEXT, b"pw", "blowfish", iv=0),
                            zelkcrypt.encrypt_text(self.TEXT, b"pw", "blowfish"))

    def test_refused_values(self):
        cases = [
            ({"iv": -1}, ValueError, "0..4294967295"),
            ({"iv": 2**32}, ValueError, "0..4294967295"),
            ({"iv": 2**70}, ValueError, "0..4294967295"),
            ({"iv": True}, TypeError, "iv"),
            ({"iv": 1.0}, TypeError, "iv"),
            ({"iv": "1"}, TypeError, "iv"),
        ]
        for kwargs, error, word in cases:
            with self.subTest(kwargs=kwargs):
                with self.assertRaisesRegex(error, word):
                    zelkcrypt.encrypt_text(self.TEXT, b"pw", "blowfish", **kwargs)
        for cipher in ("des", "des3", "aes"):
            with self.subTest(cipher=cipher):
                with self.assertRaisesRegex(ValueError, "blowfish"):
                    zelkcrypt.encrypt_text(self.TEXT, b"pw", cipher, iv=1)
                with self.assertRaisesRegex(ValueError, "blowfish"):
                    zelkcrypt.Cipher(cipher, b"pw", iv=1)

    def test_iv_is_keyword_only(self):
        with self.assertRaises(TypeError):
            zelkcrypt.encrypt_text(self.TEXT, b"pw", "blowfish", 1)


def _is_utf8(data):
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


if __name__ == "__main__":
    unittest.main()
