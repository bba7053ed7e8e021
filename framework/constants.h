// Algorithm identifiers and the fixed messages of the framework's errors.
#pragma once

namespace zelkcrypt {

// Algorithm identifiers, as the class-level GetId operations report them.
inline constexpr int kIdBlowfish = 5;
inline constexpr int kIdRijndael = 9;
inline constexpr int kIdDes = 23;
inline constexpr int kIdTripleDes = 24;
inline constexpr int kIdSha256 = 28;

// The messages of the framework's errors, as their what() returns them; the
// tests and the fuzz targets compare against these constants.
inline constexpr char kMsgInvalidKeySize[] = "Invalid key size";
inline constexpr char kMsgHashAllocFailed[] =
    "Unable to allocate sufficient memory for hash digest";
inline constexpr char kMsgCipherNotInitialized[] = "Cipher not initialized";
inline constexpr char kMsgHashNotInitialized[] = "Hash not initialized";

}  // namespace zelkcrypt
