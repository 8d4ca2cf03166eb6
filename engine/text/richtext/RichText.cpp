#include "engine/text/richtext/RichText.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include "engine/core/math/ColorUtility.h"

namespace richtext_detail
{
// Tag and attribute names; the position is the tag id.
const char* const kTagNames[] = {"b", "i", "color", "size", "material", "quad", "x", "y", "width", "height"};
const int kTagCount = 10;
enum
{
    kTagBold = 0,
    kTagItalic = 1,
    kTagColor = 2,
    kTagSize = 3,
    kTagMaterial = 4,
    kTagQuad = 5,
    kTagX = 6,
    kTagY = 7,
    kTagWidth = 8,
    kTagHeight = 9,
};

inline char LowByte(uint16_t unit)
{
    return char(unit & 0xFF);
}

inline char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// Whether the name's letters start at `pos` (case-insensitively); `pos` + the name's length may
// equal `n` (the caller checks the unit after it).
bool NameAt(const uint16_t* text, int32_t n, int32_t pos, const char* name, int32_t& after)
{
    int32_t i = pos;
    for (const char* c = name; *c != 0; ++c, ++i)
    {
        if (i >= n || AsciiLower(LowByte(text[i])) != *c)
            return false;
    }
    after = i;
    return true;
}

// A tag at `p`: its id, whether it closes, and the position after its name. False when none.
bool RecognizeTag(const uint16_t* text, int32_t n, int32_t p, int& id, bool& closing, int32_t& pos)
{
    if (LowByte(text[p]) != '<' || p + 1 >= n)
        return false;
    closing = LowByte(text[p + 1]) == '/';
    int32_t nameStart = closing ? p + 2 : p + 1;
    for (int t = 0; t < kTagCount; ++t)
    {
        int32_t after;
        if (!NameAt(text, n, nameStart, kTagNames[t], after) || after >= n)
            continue;
        char next = LowByte(text[after]);
        if ((next == '=' && !closing) || next == '>' || (next == ' ' && t == kTagQuad))
        {
            id = t;
            pos = after;
            return true;
        }
    }
    return false;
}

// The value after a name, `pos` on the "=" (none: empty). Ends with `pos` on the ">", the
// space (image attributes) or the end of the text.
std::string ReadValue(const uint16_t* text, int32_t n, int32_t& pos, bool imageAttribute)
{
    std::string value;
    if (pos >= n || LowByte(text[pos]) != '=')
        return value;
    ++pos;
    while (pos < n)
    {
        char c = LowByte(text[pos]);
        if (c == '>' || (imageAttribute && c == ' '))
            break;
        value.push_back(c);
        ++pos;
    }
    if (value.size() > 2 && value.front() == value.back() && (value.front() == '\'' || value.front() == '"'))
        value = value.substr(1, value.size() - 2);
    return value;
}

ColorRGBA32 ParseColorOrWhite(const std::string& value)
{
    ColorRGBA32 color(255, 255, 255, 255);
    if (!ParseColorString(value.c_str(), value.size(), color))
        color = ColorRGBA32(255, 255, 255, 255);
    return color;
}

// The C library's atol reading, kept as 32 bits (wrapping instead of overflowing).
int32_t ReadInteger(const std::string& value)
{
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-'))
        negative = value[i++] == '-';
    uint32_t result = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        result = result * 10u + uint32_t(value[i] - '0');
    return int32_t(negative ? 0u - result : result);
}

void ReadFloat(const std::string& value, float& out)
{
    const char* begin = value.c_str();
    char* end = nullptr;
    float f = std::strtof(begin, &end);
    if (end != begin)
        out = f;
}

void ReadQuadAttributes(const uint16_t* text, int32_t n, int32_t& pos, TextRendering::TextFormatChange& change)
{
    using namespace TextRendering;
    while (pos < n && LowByte(text[pos]) != '>')
    {
        int found = -1;
        int32_t after = pos;
        for (int t = 0; t < kTagCount && found < 0; ++t)
        {
            if (NameAt(text, n, pos, kTagNames[t], after) && after < n && LowByte(text[after]) == '=')
                found = t;
        }
        if (found < 0)
        {
            ++pos;
            continue;
        }
        pos = after;
        std::string value = ReadValue(text, n, pos, true);
        switch (found)
        {
        case kTagColor:
            change.flags |= kFormatColor;
            change.color = ParseColorOrWhite(value);
            break;
        case kTagSize:
            change.flags |= kFormatSize;
            change.size = ReadInteger(value);
            break;
        case kTagMaterial:
            change.flags |= kFormatMaterial;
            change.material = ReadInteger(value);
            break;
        case kTagX: ReadFloat(value, change.imageX); break;
        case kTagY: ReadFloat(value, change.imageY); break;
        case kTagWidth: ReadFloat(value, change.imageWidth); break;
        case kTagHeight: ReadFloat(value, change.imageHeight); break;
        default: break; // "b", "i" and "quad" are not attributes
        }
    }
}

bool IsBalanced(const std::vector<TextRendering::TextFormatChange>& changes)
{
    std::vector<uint32_t> stack;
    for (const TextRendering::TextFormatChange& c : changes)
    {
        if ((c.flags & TextRendering::kFormatPop) == 0)
        {
            stack.push_back(c.flags);
            continue;
        }
        if (stack.empty() || stack.back() != (c.flags & ~uint32_t(TextRendering::kFormatPop)))
            return false;
        stack.pop_back();
    }
    return stack.empty();
}
} // namespace richtext_detail

namespace TextRendering
{
void ParseRichText(const uint16_t* text, int32_t length, std::vector<TextFormatChange>& changes)
{
    namespace d = richtext_detail;
    changes.clear();
    if (text == nullptr || length <= 0)
        return;
    int32_t n = length;
    int32_t pos = 0;
    while (pos < n)
    {
        int id = 0;
        bool closing = false;
        int32_t after = 0;
        if (!d::RecognizeTag(text, n, pos, id, closing, after))
        {
            ++pos;
            continue;
        }
        TextFormatChange change;
        change.start = pos;
        if (id <= d::kTagQuad)
            change.flags = closing ? (kFormatPop | (1u << id)) : (1u << id);
        else
            change.flags = kFormatPop;
        int32_t end = after;
        if (!closing)
        {
            if (id == d::kTagQuad)
                d::ReadQuadAttributes(text, n, end, change);
            else
            {
                std::string value = d::ReadValue(text, n, end, false);
                if (id == d::kTagColor && end > after)
                    change.color = d::ParseColorOrWhite(value);
                else if (id == d::kTagSize && end > after)
                    change.size = d::ReadInteger(value);
                else if (id == d::kTagMaterial && end > after)
                    change.material = d::ReadInteger(value);
            }
        }
        // A tag cut off by the end of the text runs to its last unit, never past it.
        if (end >= n)
            end = n - 1;
        change.length = end - change.start + 1;
        changes.push_back(change);
        if (id == d::kTagQuad)
        {
            TextFormatChange pop = change;
            pop.length = 0;
            pop.flags |= kFormatPop;
            changes.push_back(pop);
        }
        pos = end + 1;
    }
    if (!d::IsBalanced(changes))
        changes.clear();
}

void ApplyFormatChange(std::vector<TextFormat>& stack, const TextFormatChange& change)
{
    if ((change.flags & kFormatPop) != 0)
    {
        if (stack.size() > 1)
            stack.pop_back();
        return;
    }
    TextFormat top = stack.empty() ? TextFormat() : stack.back();
    if ((change.flags & kFormatBold) != 0)
        top.style |= kFormatBold;
    if ((change.flags & kFormatItalic) != 0)
        top.style |= kFormatItalic;
    if ((change.flags & kFormatColor) != 0)
        top.color = change.color;
    if ((change.flags & kFormatSize) != 0)
        top.size = change.size;
    if ((change.flags & kFormatMaterial) != 0)
        top.material = change.material;
    stack.push_back(top);
}

float ImageQuadWidth(float height, float imageWidth, float imageHeight)
{
    if (imageHeight == 0.0f)
        return 0.0f;
    float w = height * imageWidth / imageHeight;
    return std::isfinite(w) ? w : 0.0f;
}
} // namespace TextRendering
