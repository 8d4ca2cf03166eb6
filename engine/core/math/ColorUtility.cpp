#include "engine/core/math/ColorUtility.h"

#include <algorithm>

namespace
{
struct NamedColor
{
    const char* name;
    ColorRGBA32 color;
};

const NamedColor kNamedColors[] = {
    {"red", {255, 0, 0, 255}},       {"cyan", {0, 255, 255, 255}},     {"blue", {0, 0, 255, 255}},
    {"darkblue", {0, 0, 160, 255}},  {"lightblue", {173, 216, 230, 255}}, {"purple", {128, 0, 128, 255}},
    {"yellow", {255, 255, 0, 255}},  {"lime", {0, 255, 0, 255}},      {"fuchsia", {255, 0, 255, 255}},
    {"white", {255, 255, 255, 255}}, {"silver", {192, 192, 192, 255}}, {"grey", {128, 128, 128, 255}},
    {"black", {0, 0, 0, 255}},       {"orange", {255, 165, 0, 255}},   {"brown", {165, 42, 42, 255}},
    {"maroon", {128, 0, 0, 255}},    {"green", {0, 128, 0, 255}},      {"olive", {128, 128, 0, 255}},
    {"navy", {0, 0, 128, 255}},      {"teal", {0, 128, 128, 255}},     {"aqua", {0, 255, 255, 255}},
    {"magenta", {255, 0, 255, 255}},
};

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

char ToLowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoreCase(const char* text, size_t length, const char* name)
{
    size_t i = 0;
    for (; i < length; ++i)
    {
        if (name[i] == '\0' || ToLowerAscii(text[i]) != ToLowerAscii(name[i]))
            return false;
    }
    return name[i] == '\0';
}
} // namespace

bool ParseColorString(const char* text, size_t length, ColorRGBA32& out)
{
    out = ColorRGBA32(255, 255, 255, 255);
    if (text == nullptr || length == 0)
        return false;

    if (text[0] == '#')
    {
        if (length > 9)
            return false;
        for (size_t i = 1; i < length; ++i)
            if (HexValue(text[i]) < 0)
                return false;

        char digits[8];
        int byteCount;
        if (length == 4 || length == 5)
        {
            // Short forms: each digit stands for itself twice.
            for (size_t i = 1; i < length; ++i)
                digits[2 * (i - 1)] = digits[2 * (i - 1) + 1] = text[i];
            byteCount = static_cast<int>(length - 1);
        }
        else if (length == 7 || length == 9)
        {
            for (size_t i = 1; i < length; ++i)
                digits[i - 1] = text[i];
            byteCount = static_cast<int>((length - 1) / 2);
        }
        else
            return false;

        uint8_t bytes[4] = {255, 255, 255, 255};
        for (int i = 0; i < byteCount; ++i)
            bytes[i] = static_cast<uint8_t>(HexValue(digits[2 * i]) * 16 + HexValue(digits[2 * i + 1]));
        out = ColorRGBA32(bytes[0], bytes[1], bytes[2], bytes[3]);
        return true;
    }

    for (const NamedColor& named : kNamedColors)
    {
        if (EqualsIgnoreCase(text, length, named.name))
        {
            out = named.color;
            return true;
        }
    }
    return false;
}

ColorRGBAf KelvinToColor(float kelvin)
{
    const float k = kelvin < 1000.0f ? 1.0f : std::min(kelvin, 40000.0f) / 1000.0f;
    const float k2 = k * k;
    float r, g, b;
    if (k < 6.57f)
    {
        r = 1.0f;
        g = (414.271f * k - 399.809f + 111.543f * k2) / (164.143f * k + 2779.24f + 84.7356f * k2);
    }
    else
    {
        r = (0.216422f * k + 1.35651f + 0.000633715f * k2) / (0.918711f * k - 3.24223f);
        g = (734.616f * k + 1370.38f + 0.689955f * k2) / (1699.87f * k - 4625.69f);
    }
    if (k > 6.57f)
        b = 1.0f;
    else
        b = (348.963f - 523.53f * k + 183.62f * k2) / (2848.82f - 214.52f * k + 78.8614f * k2);

    auto limit = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
    return ColorRGBAf(limit(r), limit(g), limit(b), 1.0f);
}
