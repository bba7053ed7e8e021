// Types of the zelkcrypt package.

declare global {
  // As TypeScript 5.2's lib (esnext.disposable) and @types/node declare it,
  // for the compilers before them.
  interface SymbolConstructor {
    readonly dispose: unique symbol;
  }
}

/** The ciphers of the text functions (the build writes the library's table here). */
export type CipherName = @CIPHER_NAMES@;

/** The cipher names, in the library's order. */
export declare const CIPHERS: readonly CipherName[];

/** A string is taken as its UTF-8 bytes, a Uint8Array as it stands. */
export type Bytes = string | Uint8Array;

export interface TextOptions {
  /** For cipher "blowfish" only: the 32-bit value the vector is made from. */
  iv?: number | null;
}

/**
 * The Base64 text of `text` encrypted in 8-bit cipher feedback with a key made
 * from the SHA-256 digest of `passphrase`. The whole text is encrypted, zero
 * bytes included. A passphrase with a zero byte throws RangeError.
 */
export declare function encryptText(
  text: Bytes, passphrase: Bytes, cipher?: CipherName, options?: TextOptions): string;

/**
 * The bytes that `text`, a Base64 text made by encryptText (or the C
 * functions), decrypts to. Nothing is verified: a wrong passphrase gives other
 * bytes of the same length.
 */
export declare function decryptText(
  text: Bytes, passphrase: Bytes, cipher?: CipherName, options?: TextOptions): Uint8Array;

/**
 * A text cipher keyed once, for many texts under one passphrase. Every call
 * gives what the one-shot function gives. close() wipes the key.
 */
export declare class Cipher {
  constructor(cipher: CipherName, passphrase: Bytes, options?: TextOptions);
  encryptText(text: Bytes): string;
  decryptText(text: Bytes): Uint8Array;
  /** Wipes the key; later calls throw. Closing again does nothing. */
  close(): void;
  readonly closed: boolean;
  readonly name: CipherName;
  [Symbol.dispose](): void;
}

/** A path as fs takes it; a Uint8Array (a Buffer) must hold UTF-8. */
export type FilePath = string | Uint8Array | URL;

export interface FileOptions {
  /**
   * Called with (bytesDone, bytesTotal) about every MiB and at the end; once
   * with (0, 0) for an empty source. An exception thrown by it stops the job
   * before the destination is touched, and rejects the promise with it.
   */
  onProgress?: ((done: number, total: number) => void) | null;
  /** Ends the job before its commit; the promise rejects with the signal's reason. */
  signal?: AbortSignal | null;
  /**
   * Where the destination's folder takes no new file but the existing
   * destination is writable, write it in place (an interruption then leaves
   * it part-written) instead of refusing.
   */
  inPlace?: boolean;
}

/**
 * Node only. Encrypts the regular file `source` into `dest` with Blowfish in
 * cipher-block chaining; `dest` gets as many bytes as `source` and replaces
 * an existing file only once it is whole. Rejects with Node's Error (code,
 * errno, syscall, path) on failure.
 */
export declare function encryptFile(
  source: FilePath, dest: FilePath, passphrase: Bytes, options?: FileOptions): Promise<void>;

/** Node only. Decrypts a file made by encryptFile; the rules of encryptFile. */
export declare function decryptFile(
  source: FilePath, dest: FilePath, passphrase: Bytes, options?: FileOptions): Promise<void>;
