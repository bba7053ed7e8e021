/* zelkcrypt: passphrase-based encryption of texts and files.
 *
 * Every function keys a fresh cipher with the SHA-256 digest of the
 * passphrase. Texts are encrypted in 8-bit cipher feedback and returned as
 * Base64; files are encrypted with Blowfish in cipher-block chaining, keep
 * their length and carry no header. Texts and paths are zero-terminated 8-bit
 * strings; a null pointer counts as the empty string.
 *
 * A returned text is owned by the library. It stays valid until the same
 * thread calls a text function of this library again; never free it. */
#ifndef ZELKCRYPT_H_
#define ZELKCRYPT_H_

#include <stdint.h>

/* ZELKCRYPT_CALL is the calling convention: stdcall on 32-bit Windows, the
 * platform's C convention elsewhere. 32-bit Windows callers promise only a
 * 4-byte aligned stack, so the library's own definitions realign it on entry
 * before any SSE code can spill to it. */
#if defined(_WIN32) && !defined(_WIN64) && defined(ZELKCRYPT_BUILDING)
#define ZELKCRYPT_CALL __stdcall __attribute__((force_align_arg_pointer))
#elif defined(_WIN32) && !defined(_WIN64)
#define ZELKCRYPT_CALL __stdcall
#else
#define ZELKCRYPT_CALL
#endif

#if defined(ZELKCRYPT_BUILDING) && !defined(_WIN32)
#define ZELKCRYPT_API __attribute__((visibility("default")))
#else
#define ZELKCRYPT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* blowfishencfile encrypts the file at |sourcePath| into |destPath| with
 * Blowfish in cipher-block chaining (256-bit key, vector E(0)); the result has
 * the source's length and no header. Returns 1 on success. On any failure it
 * shows the error box "File IO error !" and returns 0. The source is opened
 * first, so a missing source creates nothing; the destination is created or
 * truncated and may not be the source. */
ZELKCRYPT_API unsigned char ZELKCRYPT_CALL blowfishencfile(const char* sourcePath,
                                                           const char* destPath,
                                                           const char* passphrase);
/* blowfishdecfile decrypts what blowfishencfile wrote; a wrong passphrase
 * gives other bytes of the same length, and 1. */
ZELKCRYPT_API unsigned char ZELKCRYPT_CALL blowfishdecfile(const char* sourcePath,
                                                           const char* destPath,
                                                           const char* passphrase);

/* blowfishencstr returns the Base64 text of |text| encrypted with Blowfish
 * (256-bit key, vector E(0)); as many cipher bytes as |text| has. */
ZELKCRYPT_API const char* ZELKCRYPT_CALL blowfishencstr(const char* text, const char* passphrase);
/* blowfishdecstr decrypts what blowfishencstr returned. */
ZELKCRYPT_API const char* ZELKCRYPT_CALL blowfishdecstr(const char* text, const char* passphrase);
/* blowfishencstriv is blowfishencstr with the vector made from |iv|: its four
 * bytes, least significant first, then four zero bytes. */
ZELKCRYPT_API const char* ZELKCRYPT_CALL blowfishencstriv(const char* text, const char* passphrase,
                                                          uint32_t iv);
/* blowfishdecstriv decrypts what blowfishencstriv returned for the same |iv|. */
ZELKCRYPT_API const char* ZELKCRYPT_CALL blowfishdecstriv(const char* text, const char* passphrase,
                                                          uint32_t iv);
/* desencstr and desdecstr: single DES, key = digest bytes 0 to 7. */
ZELKCRYPT_API const char* ZELKCRYPT_CALL desencstr(const char* text, const char* passphrase);
ZELKCRYPT_API const char* ZELKCRYPT_CALL desdecstr(const char* text, const char* passphrase);
/* des3encstr and des3decstr: three-key Triple DES, keys = digest bytes 0 to 23. */
ZELKCRYPT_API const char* ZELKCRYPT_CALL des3encstr(const char* text, const char* passphrase);
ZELKCRYPT_API const char* ZELKCRYPT_CALL des3decstr(const char* text, const char* passphrase);
/* aesencstr and aesdecstr: AES-256, key = the whole digest. */
ZELKCRYPT_API const char* ZELKCRYPT_CALL aesencstr(const char* text, const char* passphrase);
ZELKCRYPT_API const char* ZELKCRYPT_CALL aesdecstr(const char* text, const char* passphrase);

#ifdef __cplusplus
}
#endif

#endif /* ZELKCRYPT_H_ */
