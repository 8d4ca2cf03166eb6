// ETC1, ETC2 RGB, ETC2 punch-through and ETC2 RGBA8 (EAC alpha) decoding, written from the
// published ETC2/EAC block definitions.
#include "engine/graphics/textures/TextureDecompression.h"
#include <cstring>

namespace decompress_etc_detail
{
const int kEtcModifiers[8][4] = {
    {2, 8, -2, -8},       {5, 17, -5, -17},     {9, 29, -9, -29},     {13, 42, -13, -42},
    {18, 60, -18, -60},   {24, 80, -24, -80},   {33, 106, -33, -106}, {47, 183, -47, -183},
};
const int kEtcDistances[8] = {3, 6, 11, 16, 23, 32, 41, 64};
const int kEacModifiers[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11}, {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10}, {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},  {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},  {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8},
};

inline uint8_t EtcClamp(int v)
{
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}
inline uint32_t Bits(uint64_t w, int hi, int lo)
{
    return uint32_t((w >> lo) & ((uint64_t(1) << (hi - lo + 1)) - 1));
}
inline int Ext4(uint32_t v)
{
    return int(v << 4 | v);
}
inline int Ext5(uint32_t v)
{
    return int(v << 3 | v >> 2);
}
inline int Ext6(uint32_t v)
{
    return int(v << 2 | v >> 4);
}
inline int Ext7(uint32_t v)
{
    return int(v << 1 | v >> 6);
}
inline uint32_t PixelIndex(uint64_t w, int x, int y)
{
    const int i = 4 * x + y;
    return uint32_t(((w >> (16 + i)) & 1) << 1 | ((w >> i) & 1));
}

enum EtcWrite
{
    kWriteRGBA = 0,     // colour plus alpha 255
    kWriteRGB = 1,      // colour only
    kWritePunch = 2,    // colour plus alpha from the punch-through rule
};

// One routine for the three colour decoders; `punch` selects the punch-through reading of
// bit 33 (opaque flag, no individual mode).
template <int kMode>
void DecodeColorBlock(uint64_t w, uint8_t* dst, int32_t rowBytes, int32_t columns, int32_t rows)
{
    const bool punch = kMode == kWritePunch;
    const bool diffBit = (w >> 33) & 1;
    const bool opaque = punch ? diffBit : true;
    const bool flip = (w >> 32) & 1;
    int paint[4][3];
    bool usePaint = false;
    int base[2][3];
    int table[2];
    bool planar = false;
    int po[3], ph[3], pv[3];

    if (!punch && !diffBit)
    {
        base[0][0] = Ext4(Bits(w, 63, 60));
        base[1][0] = Ext4(Bits(w, 59, 56));
        base[0][1] = Ext4(Bits(w, 55, 52));
        base[1][1] = Ext4(Bits(w, 51, 48));
        base[0][2] = Ext4(Bits(w, 47, 44));
        base[1][2] = Ext4(Bits(w, 43, 40));
        table[0] = int(Bits(w, 39, 37));
        table[1] = int(Bits(w, 36, 34));
    }
    else
    {
        const int r = int(Bits(w, 63, 59)), g = int(Bits(w, 55, 51)), b = int(Bits(w, 47, 43));
        const int dr = int(Bits(w, 58, 56) ^ 4) - 4, dg = int(Bits(w, 50, 48) ^ 4) - 4, db = int(Bits(w, 42, 40) ^ 4) - 4;
        if (r + dr < 0 || r + dr > 31)
        {
            // T mode.
            const int c1[3] = {Ext4(Bits(w, 60, 59) << 2 | Bits(w, 57, 56)), Ext4(Bits(w, 55, 52)), Ext4(Bits(w, 51, 48))};
            const int c2[3] = {Ext4(Bits(w, 47, 44)), Ext4(Bits(w, 43, 40)), Ext4(Bits(w, 39, 36))};
            const int d = kEtcDistances[Bits(w, 35, 34) << 1 | Bits(w, 32, 32)];
            for (int c = 0; c < 3; ++c)
            {
                paint[0][c] = c1[c];
                paint[1][c] = c2[c] + d;
                paint[2][c] = c2[c];
                paint[3][c] = c2[c] - d;
            }
            usePaint = true;
        }
        else if (g + dg < 0 || g + dg > 31)
        {
            // H mode.
            const uint32_t r1 = Bits(w, 62, 59), g1 = Bits(w, 58, 56) << 1 | Bits(w, 52, 52);
            const uint32_t b1 = Bits(w, 51, 51) << 3 | Bits(w, 49, 47);
            const uint32_t r2 = Bits(w, 46, 43), g2 = Bits(w, 42, 39), b2 = Bits(w, 38, 35);
            const uint32_t v1 = r1 << 8 | g1 << 4 | b1, v2 = r2 << 8 | g2 << 4 | b2;
            const int d = kEtcDistances[Bits(w, 34, 34) << 2 | Bits(w, 32, 32) << 1 | (v1 >= v2 ? 1 : 0)];
            const int c1[3] = {Ext4(r1), Ext4(g1), Ext4(b1)};
            const int c2[3] = {Ext4(r2), Ext4(g2), Ext4(b2)};
            for (int c = 0; c < 3; ++c)
            {
                paint[0][c] = c1[c] + d;
                paint[1][c] = c1[c] - d;
                paint[2][c] = c2[c] + d;
                paint[3][c] = c2[c] - d;
            }
            usePaint = true;
        }
        else if (b + db < 0 || b + db > 31)
        {
            planar = true;
            po[0] = Ext6(Bits(w, 62, 57));
            po[1] = Ext7(Bits(w, 56, 56) << 6 | Bits(w, 54, 49));
            po[2] = Ext6(Bits(w, 48, 48) << 5 | Bits(w, 44, 43) << 3 | Bits(w, 41, 39));
            ph[0] = Ext6(Bits(w, 38, 34) << 1 | Bits(w, 32, 32));
            ph[1] = Ext7(Bits(w, 31, 25));
            ph[2] = Ext6(Bits(w, 24, 19));
            pv[0] = Ext6(Bits(w, 18, 13));
            pv[1] = Ext7(Bits(w, 12, 6));
            pv[2] = Ext6(Bits(w, 5, 0));
        }
        else
        {
            base[0][0] = Ext5(uint32_t(r));
            base[1][0] = Ext5(uint32_t(r + dr));
            base[0][1] = Ext5(uint32_t(g));
            base[1][1] = Ext5(uint32_t(g + dg));
            base[0][2] = Ext5(uint32_t(b));
            base[1][2] = Ext5(uint32_t(b + db));
            table[0] = int(Bits(w, 39, 37));
            table[1] = int(Bits(w, 36, 34));
        }
    }

    if (planar)
    {
        for (int y = 0; y < rows; ++y)
        {
            uint8_t* p = dst + intptr_t(y) * rowBytes;
            for (int x = 0; x < columns; ++x, p += 4)
            {
                for (int c = 0; c < 3; ++c)
                    p[c] = EtcClamp((4 * po[c] + 2 + x * (ph[c] - po[c]) + y * (pv[c] - po[c])) >> 2);
                if (kMode != kWriteRGB)
                    p[3] = 255;
            }
        }
        return;
    }

    // The block's colours as RGBA words: per half and index (individual and differential
    // modes), or the four paint colours for both halves (T and H modes).
    uint32_t pal[2][4];
    for (int sub = 0; sub < 2; ++sub)
        for (int idx = 0; idx < 4; ++idx)
        {
            int rgb[3];
            if (usePaint)
            {
                rgb[0] = paint[idx][0];
                rgb[1] = paint[idx][1];
                rgb[2] = paint[idx][2];
            }
            else
            {
                int mod = kEtcModifiers[table[sub]][idx];
                if (!opaque && (idx & 1) == 0)
                    mod = 0;
                rgb[0] = base[sub][0] + mod;
                rgb[1] = base[sub][1] + mod;
                rgb[2] = base[sub][2] + mod;
            }
            uint32_t word = uint32_t(EtcClamp(rgb[0])) | uint32_t(EtcClamp(rgb[1])) << 8 |
                            uint32_t(EtcClamp(rgb[2])) << 16 | 0xFF000000u;
            if (!opaque && idx == 2)
                word = 0;
            pal[sub][idx] = word;
        }
    if (kMode != kWriteRGB && columns == 4 && rows == 4)
    {
        // Whole blocks: indices are stored column by column, low bits in the low half-word.
        const uint32_t lsb = uint32_t(w) & 0xFFFF, msb = uint32_t(w >> 16) & 0xFFFF;
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y)
            {
                const int i = 4 * x + y;
                const uint32_t idx = ((msb >> i) & 1) << 1 | ((lsb >> i) & 1);
                memcpy(dst + intptr_t(y) * rowBytes + 4 * x, &pal[flip ? (y >> 1) : (x >> 1)][idx], 4);
            }
        return;
    }
    for (int y = 0; y < rows; ++y)
    {
        uint8_t* p = dst + intptr_t(y) * rowBytes;
        for (int x = 0; x < columns; ++x, p += 4)
        {
            const int sub = flip ? (y >> 1) : (x >> 1);
            const uint32_t word = pal[sub][PixelIndex(w, x, y)];
            if (kMode == kWriteRGB)
            {
                p[0] = uint8_t(word);
                p[1] = uint8_t(word >> 8);
                p[2] = uint8_t(word >> 16);
            }
            else
                memcpy(p, &word, 4);
        }
    }
}

inline uint64_t LoadBlock(const uint8_t* s)
{
    return uint64_t(s[0]) << 56 | uint64_t(s[1]) << 48 | uint64_t(s[2]) << 40 | uint64_t(s[3]) << 32 |
           uint64_t(s[4]) << 24 | uint64_t(s[5]) << 16 | uint64_t(s[6]) << 8 | uint64_t(s[7]);
}

enum EtcImageKind
{
    kImageRGB,
    kImagePunch,
    kImageRGBA8,
};

template <int kKind>
void DecodeEtcImage(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t dstWidth,
                    int32_t dstHeight, size_t srcBytes)
{
    if (dst == nullptr || src == nullptr || width < 1 || height < 1 || dstWidth < 1 || dstHeight < 1)
        return;
    const size_t blockBytes = kKind == kImageRGBA8 ? 16 : 8;
    const int64_t across = (int64_t(width) + 3) / 4;
    const int64_t down = (int64_t(height) + 3) / 4;
    const int64_t rowBytes = int64_t(dstWidth) * 4;
    if (rowBytes > INT32_MAX)
        return;
    size_t offset = 0;
    for (int64_t by = 0; by < down; ++by)
    {
        const int64_t rowsLeft = int64_t(dstHeight) - 4 * by;
        for (int64_t bx = 0; bx < across; ++bx, offset += blockBytes)
        {
            // Blocks beyond the readable bytes are not read; their texels stay unwritten.
            if (offset > srcBytes || srcBytes - offset < blockBytes)
                return;
            const int64_t colsLeft = int64_t(dstWidth) - 4 * bx;
            if (rowsLeft < 1 || colsLeft < 1)
                continue;
            const int32_t cols = int32_t(colsLeft < 4 ? colsLeft : 4);
            const int32_t rows = int32_t(rowsLeft < 4 ? rowsLeft : 4);
            uint8_t* out = dst + (4 * by) * rowBytes + 4 * bx * 4;
            const uint8_t* block = src + offset;
            if (kKind == kImageRGB)
                DecodeColorBlock<kWriteRGBA>(LoadBlock(block), out, int32_t(rowBytes), cols, rows);
            else if (kKind == kImagePunch)
                DecodeColorBlock<kWritePunch>(LoadBlock(block), out, int32_t(rowBytes), cols, rows);
            else
            {
                DecodeColorBlock<kWriteRGBA>(LoadBlock(block + 8), out, int32_t(rowBytes), cols, rows);
                DecodeEACAlphaBlock(LoadBlock(block), out + 3, int32_t(rowBytes), cols, rows);
            }
        }
    }
}
} // namespace decompress_etc_detail

void DecodeETC2RGBBlock(uint64_t block, uint8_t* dst, int32_t rowBytes, int32_t columns, int32_t rows)
{
    decompress_etc_detail::DecodeColorBlock<decompress_etc_detail::kWriteRGBA>(block, dst, rowBytes, columns, rows);
}

void DecodeETC2PunchthroughBlock(uint64_t block, uint8_t* dst, int32_t rowBytes, int32_t columns, int32_t rows)
{
    decompress_etc_detail::DecodeColorBlock<decompress_etc_detail::kWritePunch>(block, dst, rowBytes, columns, rows);
}

void DecodeETC2ColorBlockRGB(uint64_t block, uint8_t* dst, int32_t rowBytes, int32_t columns, int32_t rows)
{
    decompress_etc_detail::DecodeColorBlock<decompress_etc_detail::kWriteRGB>(block, dst, rowBytes, columns, rows);
}

void DecodeEACAlphaBlock(uint64_t w, uint8_t* dst, int32_t rowBytes, int32_t columns, int32_t rows)
{
    const int base = int(w >> 56);
    const int mult = int((w >> 52) & 15);
    const int* table = decompress_etc_detail::kEacModifiers[(w >> 48) & 15];
    for (int y = 0; y < rows; ++y)
    {
        uint8_t* p = dst + intptr_t(y) * rowBytes;
        for (int x = 0; x < columns; ++x, p += 4)
        {
            const int idx = int((w >> (45 - 12 * x - 3 * y)) & 7);
            *p = decompress_etc_detail::EtcClamp(base + table[idx] * mult);
        }
    }
}

void DecodeETC2RGBImage(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t dstWidth,
                        int32_t dstHeight, size_t srcBytes)
{
    decompress_etc_detail::DecodeEtcImage<decompress_etc_detail::kImageRGB>(dst, src, width, height, dstWidth,
                                                                          dstHeight, srcBytes);
}

void DecodeETC2PunchthroughImage(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t dstWidth,
                                 int32_t dstHeight, size_t srcBytes)
{
    decompress_etc_detail::DecodeEtcImage<decompress_etc_detail::kImagePunch>(dst, src, width, height, dstWidth,
                                                                            dstHeight, srcBytes);
}

void DecodeETC2RGBA8Image(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t dstWidth,
                          int32_t dstHeight, size_t srcBytes)
{
    decompress_etc_detail::DecodeEtcImage<decompress_etc_detail::kImageRGBA8>(dst, src, width, height, dstWidth,
                                                                             dstHeight, srcBytes);
}
