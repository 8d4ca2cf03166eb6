// PVRTC 2 and 4 bits per texel, written from the published format: 64-bit blocks (32 bits of
// modulation, 32 of colour) in twiddled order, two low-resolution colour images sampled
// bilinearly at block centres, blended per texel by the modulation weight.
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/textures/TextureDecompression.h"

namespace decompress_pvrtc_detail
{
struct PvrColor
{
    int r, g, b, a; // red, green, blue on 5 bits, alpha on 4 bits
};

struct PvrWord
{
    uint32_t modulation;
    uint32_t color;
};

// The high half (colour A): 5-bit blue when opaque.
inline PvrColor ColorA(uint32_t colorData)
{
    const uint32_t c = colorData >> 16;
    PvrColor o;
    if (c & 0x8000)
    {
        o.r = int((c >> 10) & 31);
        o.g = int((c >> 5) & 31);
        o.b = int(c & 31);
        o.a = 15;
    }
    else
    {
        const uint32_t r = (c >> 8) & 15, g = (c >> 4) & 15, b = c & 15;
        o.r = int(r << 1 | r >> 3);
        o.g = int(g << 1 | g >> 3);
        o.b = int(b << 1 | b >> 3);
        o.a = int(((c >> 12) & 7) << 1);
    }
    return o;
}

// The low half (colour B): bit 0 is the mode flag, so blue has one bit less.
inline PvrColor ColorB(uint32_t colorData)
{
    const uint32_t c = colorData & 0xFFFF;
    PvrColor o;
    if (c & 0x8000)
    {
        const uint32_t b = (c >> 1) & 15;
        o.r = int((c >> 10) & 31);
        o.g = int((c >> 5) & 31);
        o.b = int(b << 1 | b >> 3);
        o.a = 15;
    }
    else
    {
        const uint32_t r = (c >> 8) & 15, g = (c >> 4) & 15, b = (c >> 1) & 7;
        o.r = int(r << 1 | r >> 3);
        o.g = int(g << 1 | g >> 3);
        o.b = int(b << 2 | b >> 1);
        o.a = int(((c >> 12) & 7) << 1);
    }
    return o;
}

// Morton index of a block: the shorter axis interleaved (x in the even bits), the rest of the
// longer axis above.
inline uint64_t Twiddle(uint32_t numX, uint32_t numY, uint32_t x, uint32_t y)
{
    const uint32_t minDim = numX < numY ? numX : numY;
    uint64_t out = 0;
    int shift = 0;
    for (uint32_t bit = 1; bit < minDim; bit <<= 1, ++shift)
    {
        if (x & bit)
            out |= uint64_t(1) << (2 * shift);
        if (y & bit)
            out |= uint64_t(1) << (2 * shift + 1);
    }
    const uint64_t rest = uint64_t(numX < numY ? y : x) >> shift;
    return out | rest << (2 * shift);
}

// Modulation weights (of 8) of the 2 x 2 block neighbourhood, texel rows 0..7, columns 0..15;
// 2 bits per texel: 8 x 4 texels per block, 4 bits: 4 x 4.
struct PvrNeighbourhood
{
    int value[8][16];
    int mode[8][16];
    PvrColor a[4], b[4];
};

void UnpackModulation(const PvrWord& word, int offX, int offY, bool twoBit, PvrNeighbourhood& n)
{
    uint32_t bits = word.modulation;
    int modeFlag = int(word.color & 1);
    if (twoBit)
    {
        if (modeFlag)
        {
            // The first stored texel's low bit tells which interpolation the others use; the
            // centre texel's low bit tells horizontal from vertical.
            if (bits & 1)
            {
                modeFlag = (bits & (1u << 20)) ? 3 : 2;
                if (bits & (1u << 21))
                    bits |= 1u << 20;
                else
                    bits &= ~(1u << 20);
            }
            if (bits & 2)
                bits |= 1;
            else
                bits &= ~1u;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 8; ++x)
                {
                    n.mode[y + offY][x + offX] = modeFlag;
                    if (((x ^ y) & 1) == 0)
                    {
                        n.value[y + offY][x + offX] = int(bits & 3);
                        bits >>= 2;
                    }
                    else
                        n.value[y + offY][x + offX] = 0;
                }
        }
        else
        {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 8; ++x)
                {
                    n.mode[y + offY][x + offX] = 0;
                    n.value[y + offY][x + offX] = (bits & 1) ? 3 : 0;
                    bits >>= 1;
                }
        }
    }
    else
    {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                const int v = int(bits & 3);
                bits >>= 2;
                // Mode set: 0, 4, punch-through (4, alpha 0), 8; clear: 0, 3, 5, 8.
                n.mode[y + offY][x + offX] = modeFlag;
                n.value[y + offY][x + offX] = modeFlag ? (v == 1 ? 4 : v == 2 ? 14 : v == 3 ? 8 : 0)
                                                       : (v == 0 ? 0 : v == 1 ? 3 : v == 2 ? 5 : 8);
            }
    }
}

const int kRepVals[4] = {0, 3, 5, 8};

inline int ModulationAt(const PvrNeighbourhood& n, int x, int y, bool twoBit)
{
    if (!twoBit)
        return n.value[y][x];
    if (n.mode[y][x] == 0 || ((x ^ y) & 1) == 0)
        return kRepVals[n.value[y][x]];
    if (n.mode[y][x] == 1)
        return (kRepVals[n.value[y - 1][x]] + kRepVals[n.value[y + 1][x]] + kRepVals[n.value[y][x - 1]] +
                kRepVals[n.value[y][x + 1]] + 2) / 4;
    if (n.mode[y][x] == 2)
        return (kRepVals[n.value[y][x - 1]] + kRepVals[n.value[y][x + 1]] + 1) / 2;
    return (kRepVals[n.value[y - 1][x]] + kRepVals[n.value[y + 1][x]] + 1) / 2;
}

inline PvrWord LoadWord(const uint8_t* s)
{
    PvrWord w;
    w.modulation = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
    w.color = uint32_t(s[4]) | uint32_t(s[5]) << 8 | uint32_t(s[6]) << 16 | uint32_t(s[7]) << 24;
    return w;
}
} // namespace decompress_pvrtc_detail

void DecodePVRTCImage(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t dstWidth,
                      int32_t dstHeight, bool twoBitsPerTexel, size_t srcBytes)
{
    using namespace decompress_pvrtc_detail;
    if (dst == nullptr || src == nullptr || width < 1 || height < 1 || dstWidth < 1 || dstHeight < 1)
        return;
    const int wordW = twoBitsPerTexel ? 8 : 4;
    const int wordH = 4;
    const int64_t numX64 = int64_t(width) / wordW < 2 ? 2 : int64_t(width) / wordW;
    const int64_t numY64 = int64_t(height) / wordH < 2 ? 2 : int64_t(height) / wordH;
    const int64_t outW = width < dstWidth ? width : dstWidth;
    const int64_t outH = height < dstHeight ? height : dstHeight;
    const uint32_t numX = uint32_t(numX64), numY = uint32_t(numY64);
    const int64_t gridW = numX64 * wordW, gridH = numY64 * wordH;
    const size_t rowBytes = size_t(dstWidth) * 4;

    PvrNeighbourhood n;
    uint64_t cached[4] = {UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX};
    bool cachedValid = false;
    // Each tile spans the centres of blocks (bx, by) .. (bx + 1, by + 1) and covers the texels
    // from the first centre on, wrapping at the grid edges.
    // Only tiles that reach the output are visited (those starting inside it, and the last,
    // which wraps round to column or row 0): the work follows the destination, not the level
    // size an asset file claims.
    for (uint32_t by = 0; by < numY; ++by)
    {
        if (int64_t(by) * wordH + wordH / 2 >= outH && by != numY - 1)
        {
            by = numY - 2;
            continue;
        }
        for (uint32_t bx = 0; bx < numX; ++bx)
        {
            if (int64_t(bx) * wordW + wordW / 2 >= outW && bx != numX - 1)
            {
                bx = numX - 2;
                continue;
            }
            const uint32_t x1 = (bx + 1) % numX, y1 = (by + 1) % numY;
            const uint64_t idx[4] = {Twiddle(numX, numY, bx, by), Twiddle(numX, numY, x1, by),
                                     Twiddle(numX, numY, bx, y1), Twiddle(numX, numY, x1, y1)};
            // A block past the readable bytes (short data, or a grid that is not a power of
            // two twiddling past the level) leaves the tile's texels unwritten.
            bool readable = true;
            for (int i = 0; i < 4; ++i)
                if (idx[i] >= srcBytes / 8)
                    readable = false;
            if (!readable)
                continue;
            if (!cachedValid || idx[0] != cached[0] || idx[1] != cached[1] || idx[2] != cached[2] ||
                idx[3] != cached[3])
            {
                const int offs[4][2] = {{0, 0}, {wordW, 0}, {0, wordH}, {wordW, wordH}};
                for (int i = 0; i < 4; ++i)
                {
                    const PvrWord word = LoadWord(src + idx[i] * 8);
                    UnpackModulation(word, offs[i][0], offs[i][1], twoBitsPerTexel, n);
                    n.a[i] = ColorA(word.color);
                    n.b[i] = ColorB(word.color);
                    cached[i] = idx[i];
                }
                cachedValid = true;
            }
            for (int ty = 0; ty < wordH; ++ty)
            {
                const int64_t gy = (int64_t(by) * wordH + wordH / 2 + ty) % gridH;
                if (gy >= outH)
                    continue;
                uint8_t* row = dst + size_t(gy) * rowBytes;
                for (int tx = 0; tx < wordW; ++tx)
                {
                    const int64_t gx = (int64_t(bx) * wordW + wordW / 2 + tx) % gridW;
                    if (gx >= outW)
                        continue;
                    // Bilinear weights at block centres, summing to wordW x wordH.
                    const int w00 = (wordW - tx) * (wordH - ty), w10 = tx * (wordH - ty);
                    const int w01 = (wordW - tx) * ty, w11 = tx * ty;
                    int ca[4], cb[4];
                    const PvrColor* A = n.a;
                    const PvrColor* B = n.b;
                    const int fa[4] = {
                        A[0].r * w00 + A[1].r * w10 + A[2].r * w01 + A[3].r * w11,
                        A[0].g * w00 + A[1].g * w10 + A[2].g * w01 + A[3].g * w11,
                        A[0].b * w00 + A[1].b * w10 + A[2].b * w01 + A[3].b * w11,
                        A[0].a * w00 + A[1].a * w10 + A[2].a * w01 + A[3].a * w11,
                    };
                    const int fb[4] = {
                        B[0].r * w00 + B[1].r * w10 + B[2].r * w01 + B[3].r * w11,
                        B[0].g * w00 + B[1].g * w10 + B[2].g * w01 + B[3].g * w11,
                        B[0].b * w00 + B[1].b * w10 + B[2].b * w01 + B[3].b * w11,
                        B[0].a * w00 + B[1].a * w10 + B[2].a * w01 + B[3].a * w11,
                    };
                    // Widen to 8 bits by repeating the top bits, keeping the interpolation's
                    // fraction: the sums carry the factor 16 (4 bits per texel) or 32.
                    const int cs = twoBitsPerTexel ? 1 : 0;
                    for (int c = 0; c < 3; ++c)
                    {
                        ca[c] = (fa[c] >> (6 + cs)) + (fa[c] >> (1 + cs));
                        cb[c] = (fb[c] >> (6 + cs)) + (fb[c] >> (1 + cs));
                    }
                    ca[3] = (fa[3] >> (4 + cs)) + (fa[3] >> cs);
                    cb[3] = (fb[3] >> (4 + cs)) + (fb[3] >> cs);
                    int mod = ModulationAt(n, tx + wordW / 2, ty + wordH / 2, twoBitsPerTexel);
                    bool punch = false;
                    if (mod > 10)
                    {
                        punch = true;
                        mod -= 10;
                    }
                    uint8_t* p = row + size_t(gx) * 4;
                    for (int c = 0; c < 4; ++c)
                        p[c] = uint8_t(((ca[c] - cb[c]) * mod + cb[c] * 8) / 8);
                    if (punch)
                        p[3] = 0;
                }
            }
        }
    }
}
