#pragma once
// Compressed strings of the networking kit: a 32-bit bit count, then the bytes' Huffman codes
// over a fixed frequency table (language 0, the only one). Decoding writes at most the given
// buffer size, always NUL-terminated, and never reads past the stream's end.
#include <cstdint>

namespace netkit
{
class BitStream;

class StringCompressor
{
public:
    static StringCompressor& Instance();

    // Writes the string's first maxCharsToWrite - 1 bytes at most (0: the whole string).
    void EncodeString(const char* input, uint32_t maxCharsToWrite, BitStream* output, uint8_t languageId = 0);
    // False when the stream does not hold the string (count missing, or more bits than remain)
    // or the language is unknown; the output is then the empty string. A decoded string
    // longer than the buffer is cut to maxCharsToWrite - 1 bytes (its bits still consumed).
    bool DecodeString(char* output, uint32_t maxCharsToWrite, BitStream* input, uint8_t languageId = 0);

private:
    StringCompressor();
    struct Node
    {
        int16_t child[2];
        int16_t symbol; // -1 for inner nodes
    };
    Node m_Nodes[511];
    int16_t m_Root;
    uint32_t m_Codes[256];
    uint8_t m_CodeLengths[256];
};
} // namespace netkit
