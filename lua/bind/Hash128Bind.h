#pragma once
// QuarnEngine.Hash128 for scripts: the text form read back into the four words. The engine's
// text is 32 hexadecimal digits, the 16 bytes of the four words in memory order with each word
// little-endian; Parse is its inverse, so scripts can key hashes by text and turn them back.
#include <cstdint>

namespace managed
{
class String;
}

namespace QuarnEngine
{
struct Hash128;
}

namespace VelmoraLua
{
struct Hash128Bind
{
    // 32 hexadecimal digits (either case) -> the hash. Null raises
    // System.ArgumentNullException; any other text (another length, a non-digit, spaces)
    // raises System.FormatException quoting it, rather than yielding a partial hash.
    static QuarnEngine::Hash128 Parse(const managed::String* text);
};
} // namespace VelmoraLua
