#include "engine/graphics/textures/GfxFormat.h"

namespace gfxformat_detail
{
// One row as written in the table: swizzle as four letters (R, G, B, A, 0, 1).
struct Row
{
    uint32_t id;
    uint8_t blockSize, blockWidth, blockHeight, blockDepth;
    uint8_t colorComponents, alphaComponents;
    const char* swizzle;
    uint32_t flags;
    uint32_t fallback, alphaFormat, textureFormat, renderTextureFormat;
    const char* name;
};

// Id 0 and ids 53 to 141; ids 1 to 52 are generated from their thirteen groups.
const Row kRows[] = {
    {0, 0, 0, 0, 0, 0, 0, "0001", 0x0, 0, 0, 0, 26, "None"},
    {53, 2, 1, 1, 1, 3, 0, "RGB1", 0x1a, 8, 55, 7, 4, "R5G6B5"},
    {54, 2, 1, 1, 1, 3, 1, "RGBA", 0x1a, 8, 55, 0, 6, "RGB5A1"},
    {55, 2, 1, 1, 1, 3, 1, "RGBA", 0x1a, 8, 55, 13, 5, "RGBA4"},
    {56, 4, 1, 1, 1, 3, 1, "RGBA", 0x1a, 0, 56, 0, 8, "RGB10A2"},
    {57, 4, 1, 1, 1, 3, 1, "RGBA", 0x52, 0, 57, 0, 26, "RGB10A2"},
    {58, 4, 1, 1, 1, 3, 1, "RGBA", 0x62, 0, 58, 0, 26, "RGB10A2"},
    {59, 4, 1, 1, 1, 3, 0, "RGB1", 0x92, 47, 48, 22, 26, "RGB9E5"},
    {60, 4, 1, 1, 1, 3, 0, "RGB1", 0x92, 47, 48, 0, 22, "RG11B10"},
    {61, 1, 1, 1, 1, 0, 1, "000R", 0x18, 8, 61, 1, 26, ""},
    {62, 2, 1, 1, 1, 0, 1, "000R", 0x18, 61, 62, 9, 26, ""},
    {63, 3, 1, 1, 1, 3, 0, "BGR1", 0x1c, 3, 64, 8, 26, ""},
    {64, 4, 1, 1, 1, 3, 1, "BGRA", 0x1c, 4, 64, 14, 20, ""},
    {65, 3, 1, 1, 1, 3, 0, "BGR1", 0x18, 7, 66, 8, 26, ""},
    {66, 4, 1, 1, 1, 3, 1, "BGRA", 0x18, 8, 66, 14, 20, ""},
    {67, 3, 1, 1, 1, 3, 0, "BGR1", 0x28, 11, 68, 0, 26, ""},
    {68, 4, 1, 1, 1, 3, 1, "BGRA", 0x28, 12, 68, 0, 26, ""},
    {69, 3, 1, 1, 1, 3, 0, "BGR1", 0x50, 15, 70, 0, 26, ""},
    {70, 4, 1, 1, 1, 3, 1, "BGRA", 0x50, 16, 70, 0, 26, ""},
    {71, 3, 1, 1, 1, 3, 0, "BGR1", 0x60, 19, 72, 0, 26, ""},
    {72, 4, 1, 1, 1, 3, 1, "BGRA", 0x60, 20, 72, 0, 26, ""},
    {73, 2, 1, 1, 1, 3, 0, "BGR1", 0x1a, 53, 75, 0, 26, "B5G6B5"},
    {74, 2, 1, 1, 1, 3, 1, "BGRA", 0x1a, 54, 75, 0, 26, "BGR5A1"},
    {75, 2, 1, 1, 1, 3, 1, "BGRA", 0x1a, 55, 75, 2, 26, "BGRA4"},
    {76, 4, 1, 1, 1, 3, 1, "BGRA", 0x1a, 56, 76, 0, 26, "BGR10A2"},
    {77, 4, 1, 1, 1, 3, 1, "BGRA", 0x52, 57, 77, 0, 26, "BGR10A2"},
    {78, 4, 1, 1, 1, 3, 1, "BGRA", 0x1e, 0, 78, 0, 26, "BGR10A2XR"},
    {79, 4, 1, 1, 1, 3, 1, "BGRA", 0x1a, 0, 79, 0, 26, "BGR10A2XR"},
    {80, 4, 1, 1, 1, 3, 1, "ARGB", 0x1c, 4, 80, 5, 26, ""},
    {81, 4, 1, 1, 1, 3, 1, "ARGB", 0x18, 8, 81, 5, 26, ""},
    {82, 16, 1, 1, 1, 3, 1, "ARGB", 0xa0, 52, 82, 6, 26, ""},
    {83, 2, 1, 1, 1, 1, 0, "RGBA", 0x142, 0, 0, 0, 26, "D16 UInt"},
    {84, 3, 1, 1, 1, 1, 0, "RGBA", 0x142, 0, 0, 0, 26, "D24 UInt"},
    {85, 4, 1, 1, 1, 2, 0, "RGBA", 0x342, 0, 0, 0, 26, "D24 UInt S8 UInt"},
    {86, 4, 1, 1, 1, 1, 0, "RGBA", 0x182, 0, 0, 0, 26, "D32 SFloat"},
    {87, 8, 1, 1, 1, 2, 0, "RGBA", 0x382, 0, 0, 0, 26, "D32 SFloat S8 UInt"},
    {88, 1, 1, 1, 1, 1, 0, "RGBA", 0x242, 0, 0, 0, 26, "S8 UInt"},
    {89, 8, 4, 4, 1, 3, 0, "RGB1", 0x1d, 4, 93, 10, 26, "DXT1"},
    {90, 8, 4, 4, 1, 3, 0, "RGB1", 0x19, 8, 94, 10, 26, "DXT1"},
    {91, 16, 4, 4, 1, 3, 1, "RGBA", 0x1d, 4, 91, 11, 26, "DXT3"},
    {92, 16, 4, 4, 1, 3, 1, "RGBA", 0x19, 8, 92, 11, 26, "DXT3"},
    {93, 16, 4, 4, 1, 3, 1, "RGBA", 0x1d, 4, 93, 12, 26, "DXT5"},
    {94, 16, 4, 4, 1, 3, 1, "RGBA", 0x19, 8, 94, 12, 26, "DXT5"},
    {95, 8, 4, 4, 1, 1, 0, "R001", 0x19, 5, 0, 26, 26, "BC4"},
    {96, 8, 4, 4, 1, 1, 0, "R001", 0x29, 10, 0, 0, 26, "BC4"},
    {97, 16, 4, 4, 1, 2, 0, "RG01", 0x19, 6, 0, 27, 26, "BC5"},
    {98, 16, 4, 4, 1, 2, 0, "RG01", 0x29, 10, 0, 0, 26, "BC5"},
    {99, 16, 4, 4, 1, 3, 0, "RGB1", 0x91, 48, 0, 24, 26, "BC6H"},
    {100, 16, 4, 4, 1, 3, 0, "RGB1", 0xa1, 48, 0, 0, 26, "BC6H"},
    {101, 16, 4, 4, 1, 3, 1, "RGBA", 0x1d, 4, 101, 25, 26, "BC7"},
    {102, 16, 4, 4, 1, 3, 1, "RGBA", 0x19, 8, 102, 25, 26, "BC7"},
    {103, 32, 16, 8, 1, 3, 0, "RGB1", 0x41d, 4, 107, 30, 26, "PVRTC 2BPP"},
    {104, 32, 16, 8, 1, 3, 0, "RGB1", 0x419, 8, 108, 30, 26, "PVRTC 2BPP"},
    {105, 32, 8, 8, 1, 3, 0, "RGB1", 0x41d, 4, 109, 32, 26, "PVRTC 4BPP"},
    {106, 32, 8, 8, 1, 3, 0, "RGB1", 0x419, 8, 110, 32, 26, "PVRTC 4BPP"},
    {107, 32, 16, 8, 1, 3, 1, "RGBA", 0x41d, 4, 107, 31, 26, "PVRTC 2BPP"},
    {108, 32, 16, 8, 1, 3, 1, "RGBA", 0x419, 8, 108, 31, 26, "PVRTC 2BPP"},
    {109, 32, 8, 8, 1, 3, 1, "RGBA", 0x41d, 4, 109, 33, 26, "PVRTC 4BPP"},
    {110, 32, 8, 8, 1, 3, 1, "RGBA", 0x419, 8, 110, 33, 26, "PVRTC 4BPP"},
    {111, 8, 4, 4, 1, 3, 0, "RGB1", 0x19, 8, 112, 35, 26, "ATC"},
    {112, 16, 4, 4, 1, 3, 1, "RGBA", 0x19, 8, 112, 36, 26, "ATC"},
    {113, 8, 4, 4, 1, 3, 0, "RGB1", 0x419, 8, 119, 34, 26, "ETC"},
    {114, 8, 4, 4, 1, 3, 0, "RGB1", 0x41d, 4, 118, 45, 26, "ETC2"},
    {115, 8, 4, 4, 1, 3, 0, "RGB1", 0x419, 8, 119, 45, 26, "ETC2"},
    {116, 8, 4, 4, 1, 3, 1, "RGBA", 0x41d, 4, 118, 46, 26, "ETC2 punchthrough"},
    {117, 8, 4, 4, 1, 3, 1, "RGBA", 0x419, 8, 119, 46, 26, "ETC2 punchthrough"},
    {118, 16, 4, 4, 1, 3, 1, "RGBA", 0x41d, 4, 118, 47, 26, "ETC2"},
    {119, 16, 4, 4, 1, 3, 1, "RGBA", 0x419, 8, 119, 47, 26, "ETC2"},
    {120, 8, 4, 4, 1, 1, 0, "R001", 0x419, 5, 0, 41, 26, "EAC"},
    {121, 8, 4, 4, 1, 1, 0, "R001", 0x429, 10, 0, 42, 26, "EAC"},
    {122, 16, 4, 4, 1, 2, 0, "RG01", 0x419, 6, 0, 43, 26, "EAC"},
    {123, 16, 4, 4, 1, 2, 0, "RG01", 0x429, 10, 0, 44, 26, "EAC"},
    {124, 16, 4, 4, 1, 3, 1, "RGBA", 0x1d, 4, 124, 48, 26, "ASTC4X4"},
    {125, 16, 4, 4, 1, 3, 1, "RGBA", 0x19, 8, 125, 48, 26, "ASTC4X4"},
    {126, 16, 5, 5, 1, 3, 1, "RGBA", 0x1d, 4, 126, 49, 26, "ASTC5X5"},
    {127, 16, 5, 5, 1, 3, 1, "RGBA", 0x19, 8, 127, 49, 26, "ASTC5X5"},
    {128, 16, 6, 6, 1, 3, 1, "RGBA", 0x1d, 4, 128, 50, 26, "ASTC6X6"},
    {129, 16, 6, 6, 1, 3, 1, "RGBA", 0x19, 8, 129, 50, 26, "ASTC6X6"},
    {130, 16, 8, 8, 1, 3, 1, "RGBA", 0x1d, 4, 130, 51, 26, "ASTC8X8"},
    {131, 16, 8, 8, 1, 3, 1, "RGBA", 0x19, 8, 131, 51, 26, "ASTC8X8"},
    {132, 16, 10, 10, 1, 3, 1, "RGBA", 0x1d, 4, 132, 52, 26, "ASTC10X10"},
    {133, 16, 10, 10, 1, 3, 1, "RGBA", 0x19, 8, 133, 52, 26, "ASTC10X10"},
    {134, 16, 12, 12, 1, 3, 1, "RGBA", 0x1d, 4, 134, 53, 26, "ASTC12X12"},
    {135, 16, 12, 12, 1, 3, 1, "RGBA", 0x19, 8, 135, 53, 26, "ASTC12X12"},
    {136, 2, 2, 2, 2, 3, 0, "0001", 0x0, 0, 0, 21, 26, "YUV"},
    {137, 2, 1, 1, 1, 3, 1, "RGBA", 0x1a, 55, 137, 13, 7, "RGBA4"},
    {138, 2, 1, 1, 1, 3, 1, "RGBA", 0x1a, 55, 138, 13, 9, "RGBA4"},
    {139, 2, 1, 1, 1, 3, 1, "RGBA", 0x11a, 55, 0, 13, 1, "RGBA4"},
    {140, 2, 1, 1, 1, 3, 1, "RGBA", 0x11a, 55, 0, 13, 3, "RGBA4"},
    {141, 2, 2, 2, 2, 3, 0, "0001", 0x0, 0, 0, 0, 21, "Video"},
};

// The thirteen groups of four (ids 1 to 52): per member fallback, texture format and
// render-texture format.
struct Group
{
    uint8_t bytesPerComponent;
    uint32_t flags;
    uint32_t fallback[4];
    uint32_t textureFormat[4];
    uint32_t renderTextureFormat[4];
};

const Group kGroups[13] = {
    {1, 0x1c, {4, 4, 4, 0}, {0, 0, 3, 4}, {26, 26, 26, 0}},
    {1, 0x18, {8, 8, 8, 0}, {63, 62, 3, 4}, {16, 25, 26, 0}},
    {1, 0x28, {12, 12, 12, 0}, {0, 0, 0, 0}, {26, 26, 26, 26}},
    {1, 0x50, {16, 16, 16, 0}, {0, 0, 0, 0}, {26, 26, 26, 26}},
    {1, 0x60, {20, 20, 20, 0}, {0, 0, 0, 0}, {26, 26, 26, 26}},
    {2, 0x18, {24, 24, 24, 0}, {0, 0, 0, 0}, {26, 23, 26, 10}},
    {2, 0x28, {28, 28, 28, 0}, {0, 0, 0, 0}, {26, 26, 26, 26}},
    {2, 0x50, {32, 32, 32, 0}, {0, 0, 0, 0}, {26, 26, 26, 24}},
    {2, 0x60, {36, 36, 36, 0}, {0, 0, 0, 0}, {26, 26, 26, 26}},
    {4, 0x50, {0, 0, 0, 0}, {0, 0, 0, 0}, {26, 26, 26, 26}},
    {4, 0x60, {0, 0, 0, 0}, {0, 0, 0, 0}, {19, 18, 26, 17}},
    {2, 0xa0, {48, 48, 48, 52}, {15, 16, 0, 17}, {15, 13, 26, 2}},
    {4, 0xa0, {52, 52, 52, 0}, {18, 19, 23, 20}, {14, 12, 26, 11}},
};

const char* const kGroupSwizzles[4] = {"R001", "RG01", "RGB1", "RGBA"};

// {linear, sRGB} per texture format 0..63.
const uint32_t kTextureFormatMapping[kTextureFormatMappingCount][2] = {
    {0, 0},     {61, 0},    {75, 0},    {7, 3},     {8, 4},     {81, 80},   {82, 0},    {53, 0},
    {65, 63},   {62, 0},    {90, 89},   {92, 91},   {94, 93},   {55, 0},    {66, 64},   {45, 0},
    {46, 0},    {48, 0},    {49, 0},    {50, 0},    {52, 0},    {136, 0},   {59, 0},    {51, 0},
    {99, 0},    {102, 101}, {95, 0},    {97, 0},    {90, 89},   {94, 93},   {104, 103}, {108, 107},
    {106, 105}, {110, 109}, {113, 114}, {111, 0},   {112, 0},   {0, 0},     {0, 0},     {0, 0},
    {0, 0},     {120, 0},   {121, 0},   {122, 0},   {123, 0},   {115, 114}, {117, 116}, {119, 118},
    {125, 124}, {127, 126}, {129, 128}, {131, 130}, {133, 132}, {135, 134}, {125, 124}, {127, 126},
    {129, 128}, {131, 130}, {133, 132}, {135, 134}, {113, 0},   {119, 0},   {6, 2},     {5, 1},
};

uint32_t SwizzleFromLetter(char c)
{
    switch (c)
    {
    case 'R': return kGfxFormatSwizzleR;
    case 'G': return kGfxFormatSwizzleG;
    case 'B': return kGfxFormatSwizzleB;
    case 'A': return kGfxFormatSwizzleA;
    case '0': return kGfxFormatSwizzle0;
    default: return kGfxFormatSwizzle1;
    }
}

void SetSwizzle(GfxFormatDesc& desc, const char* letters)
{
    for (int i = 0; i < 4; ++i)
        desc.swizzle[i] = SwizzleFromLetter(letters[i]);
}

struct Table
{
    GfxFormatDesc records[kGfxFormatCount];

    Table()
    {
        for (uint32_t g = 0; g < 13; ++g)
        {
            const Group& group = kGroups[g];
            for (uint32_t m = 0; m < 4; ++m)
            {
                GfxFormatDesc& d = records[1 + g * 4 + m];
                d.blockSize = uint8_t(group.bytesPerComponent * (m + 1));
                d.blockWidth = d.blockHeight = d.blockDepth = 1;
                SetSwizzle(d, kGroupSwizzles[m]);
                d.fallbackFormat = group.fallback[m];
                d.alphaFormat = 1 + g * 4 + 3;
                d.textureFormat = group.textureFormat[m];
                d.renderTextureFormat = group.renderTextureFormat[m];
                d.colorComponents = uint8_t(m < 3 ? m + 1 : 3);
                d.alphaComponents = uint8_t(m == 3 ? 1 : 0);
                d.name = "";
                d.flags = group.flags;
            }
        }
        for (const Row& row : kRows)
        {
            GfxFormatDesc& d = records[row.id];
            d.blockSize = row.blockSize;
            d.blockWidth = row.blockWidth;
            d.blockHeight = row.blockHeight;
            d.blockDepth = row.blockDepth;
            SetSwizzle(d, row.swizzle);
            d.fallbackFormat = row.fallback;
            d.alphaFormat = row.alphaFormat;
            d.textureFormat = row.textureFormat;
            d.renderTextureFormat = row.renderTextureFormat;
            d.colorComponents = row.colorComponents;
            d.alphaComponents = row.alphaComponents;
            d.name = row.name;
            d.flags = row.flags;
        }
    }
};

const Table& GetTable()
{
    // Built once on first use; concurrent first callers wait for the one fill.
    static const Table table;
    return table;
}

// floor(log2(v)) of a 32-bit value, -1 for 0.
int HighestBit(uint32_t v)
{
    static const int kNibble[16] = {-1, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
    int base = 0;
    if (v >> 16)
    {
        v >>= 16;
        base += 16;
    }
    if (v >> 8)
    {
        v >>= 8;
        base += 8;
    }
    if (v >> 4)
    {
        v >>= 4;
        base += 4;
    }
    return kNibble[v] < 0 ? -1 : base + kNibble[v];
}
} // namespace gfxformat_detail

bool IsValidGfxFormat(GfxFormat format)
{
    return format < kGfxFormatCount;
}

const GfxFormatDesc& GetGfxFormatDesc(GfxFormat format)
{
    const gfxformat_detail::Table& table = gfxformat_detail::GetTable();
    return table.records[format < kGfxFormatCount ? format : kGfxFormatNone];
}

uint32_t GetGfxFormatBlockSize(GfxFormat format)
{
    return GetGfxFormatDesc(format).blockSize;
}

uint32_t GetGfxFormatColorComponents(GfxFormat format)
{
    return GetGfxFormatDesc(format).colorComponents;
}

uint32_t GetGfxFormatAlphaComponents(GfxFormat format)
{
    return GetGfxFormatDesc(format).alphaComponents;
}

bool IsCompressedGfxFormat(GfxFormat format)
{
    return (GetGfxFormatDesc(format).flags & kGfxFormatFlagCompressed) != 0;
}

bool IsSRGBGfxFormat(GfxFormat format)
{
    return (GetGfxFormatDesc(format).flags & kGfxFormatFlagSRGB) != 0;
}

bool IsFloatGfxFormat(GfxFormat format)
{
    return (GetGfxFormatDesc(format).flags & kGfxFormatFlagFloat) != 0;
}

bool IsDepthGfxFormat(GfxFormat format)
{
    return (GetGfxFormatDesc(format).flags & kGfxFormatFlagDepth) != 0;
}

bool IsStencilGfxFormat(GfxFormat format)
{
    return (GetGfxFormatDesc(format).flags & kGfxFormatFlagStencil) != 0;
}

bool IsAlphaOnlyGfxFormat(GfxFormat format)
{
    const GfxFormatDesc& d = GetGfxFormatDesc(format);
    return d.alphaComponents == 1 && d.colorComponents == 0;
}

namespace gfxformat_detail
{
bool FloatOfWidth(GfxFormat format, uint32_t bytes)
{
    const GfxFormatDesc& d = GetGfxFormatDesc(format);
    if ((d.flags & kGfxFormatFlagFloat) == 0)
        return false;
    const uint32_t components = uint32_t(d.colorComponents) + d.alphaComponents;
    return components != 0 && d.blockSize / components == bytes;
}
} // namespace gfxformat_detail

bool IsFloat32GfxFormat(GfxFormat format)
{
    return gfxformat_detail::FloatOfWidth(format, 4);
}

bool IsHalfFloatGfxFormat(GfxFormat format)
{
    return gfxformat_detail::FloatOfWidth(format, 2);
}

bool IsUnnormalizedGfxFormat(GfxFormat format)
{
    const uint32_t flags = GetGfxFormatDesc(format).flags;
    return (flags & kGfxFormatFlagNormalized) == 0 || (flags & kGfxFormatFlagInteger) != 0;
}

uint32_t GetGfxFormatMinimumSize(GfxFormat format)
{
    const GfxFormatDesc& d = GetGfxFormatDesc(format);
    if ((d.flags & kGfxFormatFlagMinimumSize) == 0)
        return 1;
    uint32_t m = d.blockWidth;
    if (d.blockHeight > m)
        m = d.blockHeight;
    if (d.blockDepth > m)
        m = d.blockDepth;
    return m;
}

uint64_t ComputeGfxFormatImageSize(int32_t width, int32_t height, GfxFormat format)
{
    if (width < 1 || height < 1)
        return 0;
    const GfxFormatDesc& d = GetGfxFormatDesc(format);
    const int32_t minimum = int32_t(GetGfxFormatMinimumSize(format));
    if (width < minimum)
        width = minimum;
    if (height < minimum)
        height = minimum;
    if (d.flags & kGfxFormatFlagMinimumSize)
    {
        // Sized by bits per pixel, not by whole blocks.
        const uint32_t bitsPerPixel = uint32_t(d.blockSize) * 8u / d.blockWidth / d.blockHeight;
        if (width < d.blockWidth)
            width = d.blockWidth;
        if (height < d.blockHeight)
            height = d.blockHeight;
        return (uint64_t(bitsPerPixel) * uint64_t(width) * uint64_t(height) + 7) / 8;
    }
    if (d.flags & kGfxFormatFlagCompressed)
    {
        const int32_t rows = (height + d.blockHeight - 1) / d.blockHeight;
        const int32_t columns = (width + d.blockWidth - 1) / d.blockWidth;
        return uint64_t(int64_t(rows) * columns * d.blockSize);
    }
    return uint64_t(int64_t(width) * height * d.blockSize);
}

uint64_t ComputeGfxFormatVolumeSize(int32_t width, int32_t height, int32_t depth, GfxFormat format)
{
    return ComputeGfxFormatImageSize(width, height, format) * uint64_t(int64_t(depth));
}

uint32_t ComputeMipLevelCount(uint32_t width, uint32_t height, uint32_t depth)
{
    int m = gfxformat_detail::HighestBit(width);
    const int h = gfxformat_detail::HighestBit(height);
    const int d = gfxformat_detail::HighestBit(depth);
    if (h > m)
        m = h;
    if (d > m)
        m = d;
    return uint32_t(m + 1);
}

uint32_t GfxFormatToTextureFormat(GfxFormat format)
{
    return GetGfxFormatDesc(format).textureFormat;
}

GfxFormat GetGfxFormatForTextureFormat(uint32_t textureFormat, bool sRGB)
{
    if (textureFormat >= kTextureFormatMappingCount)
        return kGfxFormatNone;
    const uint32_t* entry = gfxformat_detail::kTextureFormatMapping[textureFormat];
    if (sRGB && entry[1] != 0)
        return entry[1];
    return entry[0];
}

core::string GetGfxFormatDescription(GfxFormat format)
{
    if (format >= kGfxFormatCount)
        format = kGfxFormatNone;
    if (format == kGfxFormatNone)
        return core::string("None");
    if (format == kGfxFormatYUV422 || format == kGfxFormatVideoAuto)
        return core::string("YUV");

    const GfxFormatDesc& d = GetGfxFormatDesc(format);
    core::string text;
    if (d.flags & kGfxFormatFlagPacked)
        text = d.name;
    else if (IsAlphaOnlyGfxFormat(format))
        text = "Alpha";
    else
    {
        static const char* const kLetters[6] = {"R", "G", "B", "A", "", ""};
        for (int i = 0; i < 4; ++i)
            text += kLetters[d.swizzle[i] < 6 ? d.swizzle[i] : 4];
    }

    if (d.flags & kGfxFormatFlagCompressed)
    {
        text += " Compressed ";
        text += d.name;
    }
    else if ((d.flags & kGfxFormatFlagPacked) == 0)
    {
        const uint32_t components = uint32_t(d.colorComponents) + d.alphaComponents;
        char digits[16];
        uint32_t bits = components ? uint32_t(d.blockSize) * 8u / components : 0;
        int n = 0;
        do
        {
            digits[n++] = char('0' + bits % 10);
            bits /= 10;
        } while (bits != 0);
        while (n > 0)
            text += digits[--n];
    }

    const uint32_t f = d.flags;
    if ((f & (kGfxFormatFlagDepth | kGfxFormatFlagStencil)) == 0)
    {
        const bool isUnsigned = (f & kGfxFormatFlagUnsigned) != 0;
        const bool isSigned = (f & kGfxFormatFlagSigned) != 0;
        const bool isFloat = (f & kGfxFormatFlagFloat) != 0;
        const bool isNormalized = (f & kGfxFormatFlagNormalized) != 0;
        const bool unnormalized = IsUnnormalizedGfxFormat(format);
        if (f & kGfxFormatFlagSRGB)
            text += " sRGB";
        else if (isFloat && isUnsigned)
            text += " UFloat";
        else if (isFloat && isSigned)
            text += " SFloat";
        else if (isNormalized && isUnsigned)
            text += " UNorm";
        else if (isNormalized && isSigned)
            text += " SNorm";
        else if (unnormalized && isUnsigned)
            text += " UInt";
        else if (unnormalized && isSigned)
            text += " SInt";
    }
    return text;
}

GfxFormatUsageCapsBit GetGfxFormatUsageCapsBit(uint32_t usage)
{
    static const GfxFormatUsageCapsBit kUsage[4] = {{3, 1}, {4, 2}, {5, 4}, {6, 8}};
    if (usage > 3)
        return GfxFormatUsageCapsBit{0, 0};
    return kUsage[usage];
}
