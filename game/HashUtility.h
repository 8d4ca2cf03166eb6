#pragma once
// HashUtility: MD5 (RFC 1321, through nettle) for the game scripts: a 32-bit number from the
// digest of a text's UTF-8 bytes or of a file's whole content (the first four digest bytes,
// little-endian, as a signed value), and the full digest of a text as 32 lowercase hex digits.
#include <cstddef>
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class String;
class Class;
} // namespace managed

namespace VelmoraGame
{
class HashUtility : public managed::Object
{
    MANAGED_OBJECT(HashUtility)
public:
    // A null text raises ArgumentNullException.
    static int32_t TextHash32(const managed::String* text);
    static managed::Ref<managed::String> TextHashHex(const managed::String* text);
    // Any failure (null or illegal path, missing file, no access, not a regular file: a pipe,
    // a device, a folder; read error) raises a
    // System.Exception whose message is kFilePrefix followed by the cause's message; the
    // cause is its inner exception.
    static int32_t FileHash32(const managed::String* path);

    // The same over bytes and a UTF-8 path, for C++ callers.
    static int32_t BytesHash32(const void* bytes, size_t count);
    static int32_t FileHash32(const char* utf8Path);
    // The fold: digest bytes 0..3 as b0 | b1 << 8 | b2 << 16 | b3 << 24.
    static int32_t Fold(const uint8_t digest[16]);

    static const char* const kFilePrefix;

private:
    HashUtility() = delete;
};

// The class record in "VelmoraGame.dll" (once).
managed::Class* RegisterHashUtilityClass();
} // namespace VelmoraGame
