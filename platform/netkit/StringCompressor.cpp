#include "platform/netkit/StringCompressor.h"

#include <cstring>
#include "platform/netkit/BitStream.h"

namespace netkit
{
namespace stringcompressor_detail
{
// Relative frequencies of bytes in identifiers and short English text; every byte value has
// at least weight 1, so every byte has a code.
uint32_t FrequencyOf(int c)
{
    if (c == ' ')
        return 1800;
    if (c >= 'a' && c <= 'z')
    {
        static const uint16_t letters[26] = {820, 150, 280, 430, 1270, 220, 200, 610, 700, 15, 77, 400, 240,
                                             670, 750, 190, 10,  600, 630, 910, 280, 98,  240, 15,  200, 7};
        return letters[c - 'a'];
    }
    if (c >= 'A' && c <= 'Z')
        return 60;
    if (c >= '0' && c <= '9')
        return 90;
    if (c == '_' || c == '.' || c == ',' || c == '/' || c == '-' || c == ':')
        return 40;
    if (c > 32 && c < 127)
        return 8;
    return 1;
}
} // namespace stringcompressor_detail

StringCompressor& StringCompressor::Instance()
{
    static StringCompressor instance;
    return instance;
}

StringCompressor::StringCompressor()
{
    // Huffman tree by repeated merging of the two lightest nodes; ties go to the lower node
    // index, so the codes are the same in every build.
    uint32_t weight[511];
    bool live[511];
    int count = 256;
    for (int i = 0; i < 256; ++i)
    {
        weight[i] = stringcompressor_detail::FrequencyOf(i);
        live[i] = true;
        m_Nodes[i] = Node{{-1, -1}, int16_t(i)};
    }
    for (int liveCount = 256; liveCount > 1; --liveCount)
    {
        int a = -1, b = -1;
        for (int i = 0; i < count; ++i)
        {
            if (!live[i])
                continue;
            if (a < 0 || weight[i] < weight[a])
            {
                b = a;
                a = i;
            }
            else if (b < 0 || weight[i] < weight[b])
                b = i;
        }
        live[a] = live[b] = false;
        m_Nodes[count] = Node{{int16_t(a), int16_t(b)}, -1};
        weight[count] = weight[a] + weight[b];
        live[count] = true;
        ++count;
    }
    m_Root = int16_t(count - 1);
    // Codes by walking the tree (depth stays below 32 with these weights).
    struct Item
    {
        int16_t node;
        uint32_t code;
        uint8_t length;
    };
    Item stack[512];
    int top = 0;
    stack[top++] = Item{m_Root, 0, 0};
    while (top > 0)
    {
        Item item = stack[--top];
        const Node& node = m_Nodes[item.node];
        if (node.symbol >= 0)
        {
            m_Codes[node.symbol] = item.code;
            m_CodeLengths[node.symbol] = item.length;
            continue;
        }
        stack[top++] = Item{node.child[0], item.code << 1, uint8_t(item.length + 1)};
        stack[top++] = Item{node.child[1], (item.code << 1) | 1u, uint8_t(item.length + 1)};
    }
}

void StringCompressor::EncodeString(const char* input, uint32_t maxCharsToWrite, BitStream* output, uint8_t languageId)
{
    if (languageId != 0 || output == nullptr)
        return;
    size_t length = input != nullptr ? std::strlen(input) : 0;
    if (maxCharsToWrite != 0 && length >= maxCharsToWrite)
        length = maxCharsToWrite - 1;
    uint32_t bits = 0;
    for (size_t i = 0; i < length; ++i)
        bits += m_CodeLengths[uint8_t(input[i])];
    output->Write(bits);
    for (size_t i = 0; i < length; ++i)
    {
        uint8_t symbol = uint8_t(input[i]);
        uint32_t code = m_Codes[symbol];
        for (int b = m_CodeLengths[symbol] - 1; b >= 0; --b)
            output->WriteBit(((code >> b) & 1u) != 0);
    }
}

bool StringCompressor::DecodeString(char* output, uint32_t maxCharsToWrite, BitStream* input, uint8_t languageId)
{
    if (output == nullptr || maxCharsToWrite == 0)
        return false;
    output[0] = 0;
    if (languageId != 0 || input == nullptr)
        return false;
    uint32_t bits = 0;
    uint32_t start = input->GetReadOffset();
    if (!input->Read(bits))
        return false;
    if (bits > input->GetNumberOfUnreadBits())
    {
        input->SetReadOffset(start);
        return false;
    }
    uint32_t written = 0;
    int16_t node = m_Root;
    for (uint32_t i = 0; i < bits; ++i)
    {
        bool bit = false;
        input->ReadBit(bit);
        node = m_Nodes[node].child[bit ? 1 : 0];
        if (m_Nodes[node].symbol >= 0)
        {
            if (written + 1 < maxCharsToWrite)
                output[written++] = char(m_Nodes[node].symbol);
            node = m_Root;
        }
    }
    output[written] = 0;
    return true;
}
} // namespace netkit
