#include "engine/graphics/textures/ImageKernels.h"

#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/HalfFloat.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/textures/TextureFormat.h"

namespace imagekernels_detail
{
// ---------------------------------------------------------------------------------------
// Luma table

struct LumaTable
{
    LumaEntry entries[256];
    LumaTable()
    {
        for (int i = 0; i < 256; ++i)
        {
            const float f = float(i);
            entries[i].r = uint8_t(int(f * 0.299f));
            entries[i].g = uint8_t(int(f * 0.587f));
            entries[i].b = uint8_t(int(f * 0.114f));
            entries[i].spare = 0;
        }
    }
};

inline uint32_t Load16(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}
inline void Store16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// ---------------------------------------------------------------------------------------
// Integer formats: load to and store from 8-bit channels. A channel the source lacks loads
// as 255 (colour channels of Alpha8 load as 0).

struct FmtLuminance8
{
    static constexpr int kBpp = 1;
    static inline void Load(const uint8_t* p, uint32_t& a, uint32_t& r, uint32_t& g, uint32_t& b)
    {
        a = 255;
        r = g = b = p[0];
    }
    static inline void Store(uint8_t* p, uint32_t, uint32_t r, uint32_t g, uint32_t b, const LumaEntry* luma)
    {
        p[0] = LumaFromRGB(luma, r, g, b);
    }
};
struct FmtAlpha8
{
    static constexpr int kBpp = 1;
    static inline void Load(const uint8_t* p, uint32_t& a, uint32_t& r, uint32_t& g, uint32_t& b)
    {
        a = p[0];
        r = g = b = 0;
    }
    static inline void Store(uint8_t* p, uint32_t a, uint32_t, uint32_t, uint32_t, const LumaEntry*) { p[0] = uint8_t(a); }
};
struct FmtRGB565
{
    static constexpr int kBpp = 2;
    static inline void Load(const uint8_t* p, uint32_t& a, uint32_t& r, uint32_t& g, uint32_t& b)
    {
        const uint32_t v = Load16(p);
        const uint32_t r5 = v >> 11, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
        a = 255;
        r = (r5 << 3) | (r5 >> 2);
        g = (g6 << 2) | (g6 >> 4);
        b = (b5 << 3) | (b5 >> 2);
    }
    static inline void Store(uint8_t* p, uint32_t, uint32_t r, uint32_t g, uint32_t b, const LumaEntry*)
    {
        Store16(p, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    }
};
template <int R, int G, int B>
struct FmtByte3
{
    static constexpr int kBpp = 3;
    static inline void Load(const uint8_t* p, uint32_t& a, uint32_t& r, uint32_t& g, uint32_t& b)
    {
        a = 255;
        r = p[R];
        g = p[G];
        b = p[B];
    }
    static inline void Store(uint8_t* p, uint32_t, uint32_t r, uint32_t g, uint32_t b, const LumaEntry*)
    {
        p[R] = uint8_t(r);
        p[G] = uint8_t(g);
        p[B] = uint8_t(b);
    }
};
typedef FmtByte3<0, 1, 2> FmtRGB24;
typedef FmtByte3<2, 1, 0> FmtBGR24;
// Byte positions of alpha, red, green and blue in memory.
template <int A, int R, int G, int B>
struct FmtByte4
{
    static constexpr int kBpp = 4;
    static inline void Load(const uint8_t* p, uint32_t& a, uint32_t& r, uint32_t& g, uint32_t& b)
    {
        a = p[A];
        r = p[R];
        g = p[G];
        b = p[B];
    }
    static inline void Store(uint8_t* p, uint32_t a, uint32_t r, uint32_t g, uint32_t b, const LumaEntry*)
    {
        p[A] = uint8_t(a);
        p[R] = uint8_t(r);
        p[G] = uint8_t(g);
        p[B] = uint8_t(b);
    }
};
typedef FmtByte4<0, 1, 2, 3> FmtARGB32;
typedef FmtByte4<3, 0, 1, 2> FmtRGBA32;
typedef FmtByte4<3, 2, 1, 0> FmtBGRA32;
typedef FmtByte4<0, 3, 2, 1> FmtABGR32;
// 4-bit channels at the given shifts of a 16-bit word.
template <int A, int R, int G, int B>
struct FmtNibble4
{
    static constexpr int kBpp = 2;
    static inline void Load(const uint8_t* p, uint32_t& a, uint32_t& r, uint32_t& g, uint32_t& b)
    {
        const uint32_t v = Load16(p);
        a = ((v >> A) & 0xF) * 17;
        r = ((v >> R) & 0xF) * 17;
        g = ((v >> G) & 0xF) * 17;
        b = ((v >> B) & 0xF) * 17;
    }
    static inline void Store(uint8_t* p, uint32_t a, uint32_t r, uint32_t g, uint32_t b, const LumaEntry*)
    {
        Store16(p, ((a >> 4) << A) | ((r >> 4) << R) | ((g >> 4) << G) | ((b >> 4) << B));
    }
};
typedef FmtNibble4<12, 8, 4, 0> FmtARGB4444;
typedef FmtNibble4<0, 12, 8, 4> FmtRGBA4444;
struct FmtARGB1555
{
    static constexpr int kBpp = 2;
    static inline void Load(const uint8_t* p, uint32_t& a, uint32_t& r, uint32_t& g, uint32_t& b)
    {
        const uint32_t v = Load16(p);
        const uint32_t r5 = (v >> 10) & 0x1F, g5 = (v >> 5) & 0x1F, b5 = v & 0x1F;
        a = (v & 0x8000) ? 255 : 0;
        r = (r5 << 3) | (r5 >> 2);
        g = (g5 << 3) | (g5 >> 2);
        b = (b5 << 3) | (b5 >> 2);
    }
    static inline void Store(uint8_t* p, uint32_t a, uint32_t r, uint32_t g, uint32_t b, const LumaEntry*)
    {
        Store16(p, ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    }
};

template <class S, class D>
void ConvertRow(const KernelWork& w)
{
    const uint8_t* s = static_cast<const uint8_t*>(w.src);
    uint8_t* d = static_cast<uint8_t*>(w.dst);
    const LumaEntry* luma = GetLumaTable();
    const int32_t n = w.count;
    for (int32_t i = 0; i < n; ++i)
    {
        uint32_t a, r, g, b;
        S::Load(s, a, r, g, b);
        D::Store(d, a, r, g, b, luma);
        s += S::kBpp;
        d += D::kBpp;
    }
}

// Matrix order of the integer formats; the thirteenth slot (format -1) stays empty.
enum MatrixIndex
{
    kMxLuminance8, kMxAlpha8, kMxRGB565, kMxRGB24, kMxARGB1555, kMxARGB4444, kMxARGB32, kMxBGR24, kMxABGR32,
    kMxRGBA4444, kMxBGRA32, kMxRGBA32, kMxNone, kMxCount
};

int MatrixIndexOf(int32_t format)
{
    switch (format)
    {
    case kTexFormatLuminance8: return kMxLuminance8;
    case kTexFormatAlpha8: return kMxAlpha8;
    case kTexFormatRGB565: return kMxRGB565;
    case kTexFormatRGB24: return kMxRGB24;
    case kTexFormatARGB1555: return kMxARGB1555;
    case kTexFormatARGB4444: return kMxARGB4444;
    case kTexFormatARGB32: return kMxARGB32;
    case kTexFormatBGR24: return kMxBGR24;
    case kTexFormatABGR32: return kMxABGR32;
    case kTexFormatRGBA4444: return kMxRGBA4444;
    case kTexFormatBGRA32: return kMxBGRA32;
    case kTexFormatRGBA32: return kMxRGBA32;
    default: return -1;
    }
}

struct ConverterMatrix
{
    PixelKernel k[kMxCount][kMxCount] = {};

    template <class S, class D>
    void Set(int s, int d)
    {
        k[s][d] = &ConvertRow<S, D>;
    }

    ConverterMatrix()
    {
        Set<FmtLuminance8, FmtRGB565>(kMxLuminance8, kMxRGB565);
        Set<FmtLuminance8, FmtRGB24>(kMxLuminance8, kMxRGB24);
        Set<FmtLuminance8, FmtARGB4444>(kMxLuminance8, kMxARGB4444);
        Set<FmtLuminance8, FmtARGB32>(kMxLuminance8, kMxARGB32);
        Set<FmtAlpha8, FmtARGB32>(kMxAlpha8, kMxARGB32);
        Set<FmtRGB565, FmtLuminance8>(kMxRGB565, kMxLuminance8);
        Set<FmtRGB565, FmtRGB24>(kMxRGB565, kMxRGB24);
        Set<FmtRGB565, FmtARGB4444>(kMxRGB565, kMxARGB4444);
        Set<FmtRGB565, FmtARGB32>(kMxRGB565, kMxARGB32);
        Set<FmtRGB565, FmtBGR24>(kMxRGB565, kMxBGR24);
        Set<FmtRGB24, FmtLuminance8>(kMxRGB24, kMxLuminance8);
        Set<FmtRGB24, FmtRGB565>(kMxRGB24, kMxRGB565);
        Set<FmtRGB24, FmtARGB4444>(kMxRGB24, kMxARGB4444);
        Set<FmtRGB24, FmtARGB32>(kMxRGB24, kMxARGB32);
        Set<FmtARGB1555, FmtARGB32>(kMxARGB1555, kMxARGB32);
        Set<FmtARGB1555, FmtRGBA32>(kMxARGB1555, kMxRGBA32);
        Set<FmtARGB4444, FmtLuminance8>(kMxARGB4444, kMxLuminance8);
        Set<FmtARGB4444, FmtRGB565>(kMxARGB4444, kMxRGB565);
        Set<FmtARGB4444, FmtRGB24>(kMxARGB4444, kMxRGB24);
        Set<FmtARGB4444, FmtARGB32>(kMxARGB4444, kMxARGB32);
        Set<FmtARGB4444, FmtABGR32>(kMxARGB4444, kMxABGR32);
        Set<FmtARGB32, FmtLuminance8>(kMxARGB32, kMxLuminance8);
        Set<FmtARGB32, FmtAlpha8>(kMxARGB32, kMxAlpha8);
        Set<FmtARGB32, FmtRGB565>(kMxARGB32, kMxRGB565);
        Set<FmtARGB32, FmtRGB24>(kMxARGB32, kMxRGB24);
        Set<FmtARGB32, FmtARGB1555>(kMxARGB32, kMxARGB1555);
        Set<FmtARGB32, FmtARGB4444>(kMxARGB32, kMxARGB4444);
        Set<FmtARGB32, FmtBGR24>(kMxARGB32, kMxBGR24);
        Set<FmtARGB32, FmtABGR32>(kMxARGB32, kMxABGR32);
        Set<FmtARGB32, FmtRGBA4444>(kMxARGB32, kMxRGBA4444);
        Set<FmtARGB32, FmtBGRA32>(kMxARGB32, kMxBGRA32);
        Set<FmtARGB32, FmtRGBA32>(kMxARGB32, kMxRGBA32);
        Set<FmtBGR24, FmtARGB32>(kMxBGR24, kMxARGB32);
        Set<FmtABGR32, FmtARGB32>(kMxABGR32, kMxARGB32);
        Set<FmtRGBA4444, FmtARGB32>(kMxRGBA4444, kMxARGB32);
        Set<FmtRGBA4444, FmtABGR32>(kMxRGBA4444, kMxABGR32);
        Set<FmtBGRA32, FmtARGB32>(kMxBGRA32, kMxARGB32);
        Set<FmtBGRA32, FmtABGR32>(kMxBGRA32, kMxABGR32);
        Set<FmtRGBA32, FmtARGB1555>(kMxRGBA32, kMxARGB1555);
        Set<FmtRGBA32, FmtARGB32>(kMxRGBA32, kMxARGB32);
        Set<FmtRGBA32, FmtABGR32>(kMxRGBA32, kMxABGR32);
    }
};
// Built on first use, so callers from other static initialisers find it complete.
const ConverterMatrix& GetConverterMatrix()
{
    static const ConverterMatrix s_Matrix;
    return s_Matrix;
}

// ---------------------------------------------------------------------------------------
// Scalers

inline int32_t Neighbour(int32_t x, int32_t last)
{
    return x < last ? x + 1 : last;
}

template <int Bpp>
void PointScaleRow(const KernelWork& w)
{
    const uint8_t* s = static_cast<const uint8_t*>(w.src);
    uint8_t* d = static_cast<uint8_t*>(w.dst);
    const int32_t last = w.srcCount > 0 ? w.srcCount - 1 : 0;
    uint32_t pos = w.start;
    for (int32_t i = 0; i < w.count; ++i, pos += w.step)
    {
        int32_t x = int32_t(pos >> 16);
        x = x < last ? x : last;
        std::memcpy(d + i * Bpp, s + x * Bpp, Bpp);
    }
}

// Byte channels, 8-bit weights.
template <int Bpp>
void BilinearByteRow(const KernelWork& w)
{
    const uint8_t* up = static_cast<const uint8_t*>(w.src);
    const uint8_t* lo = static_cast<const uint8_t*>(w.src2);
    uint8_t* d = static_cast<uint8_t*>(w.dst);
    const int32_t last = w.srcCount > 0 ? w.srcCount - 1 : 0;
    const uint32_t a = w.rowFraction >> 8;
    uint32_t pos = w.start;
    for (int32_t i = 0; i < w.count; ++i, pos += w.step)
    {
        int32_t x0 = int32_t(pos >> 16);
        x0 = x0 < last ? x0 : last;
        const int32_t x1 = Neighbour(x0, last);
        const uint32_t f = (pos & 0xFFFF) >> 8;
        const uint8_t* u0 = up + x0 * Bpp;
        const uint8_t* u1 = up + x1 * Bpp;
        const uint8_t* l0 = lo + x0 * Bpp;
        const uint8_t* l1 = lo + x1 * Bpp;
        for (int c = 0; c < Bpp; ++c)
        {
            const uint32_t hu = (u0[c] * (256 - f) + u1[c] * f) >> 8;
            const uint32_t hl = (l0[c] * (256 - f) + l1[c] * f) >> 8;
            d[i * Bpp + c] = uint8_t((hu * (256 - a) + hl * a) >> 8);
        }
    }
}

// Fields of a 16-bit pixel, weights of log2 W bits, applied to the fields directly.
template <int WBits, uint32_t Shift0, uint32_t Mask0, uint32_t Shift1, uint32_t Mask1, uint32_t Shift2, uint32_t Mask2,
          uint32_t Shift3, uint32_t Mask3>
void BilinearPacked16Row(const KernelWork& w)
{
    const uint8_t* up = static_cast<const uint8_t*>(w.src);
    const uint8_t* lo = static_cast<const uint8_t*>(w.src2);
    uint8_t* d = static_cast<uint8_t*>(w.dst);
    const int32_t last = w.srcCount > 0 ? w.srcCount - 1 : 0;
    constexpr uint32_t W = 1u << WBits;
    const uint32_t a = w.rowFraction >> (16 - WBits);
    const uint32_t shifts[4] = {Shift0, Shift1, Shift2, Shift3};
    const uint32_t masks[4] = {Mask0, Mask1, Mask2, Mask3};
    uint32_t pos = w.start;
    for (int32_t i = 0; i < w.count; ++i, pos += w.step)
    {
        int32_t x0 = int32_t(pos >> 16);
        x0 = x0 < last ? x0 : last;
        const int32_t x1 = Neighbour(x0, last);
        const uint32_t f = (pos & 0xFFFF) >> (16 - WBits);
        const uint32_t u0 = Load16(up + x0 * 2), u1 = Load16(up + x1 * 2);
        const uint32_t l0 = Load16(lo + x0 * 2), l1 = Load16(lo + x1 * 2);
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c)
        {
            const uint32_t m = masks[c], s = shifts[c];
            if (m == 0)
                continue;
            const uint32_t hu = (((u0 >> s) & m) * (W - f) + ((u1 >> s) & m) * f) >> WBits;
            const uint32_t hl = (((l0 >> s) & m) * (W - f) + ((l1 >> s) & m) * f) >> WBits;
            out |= (((hu * (W - a) + hl * a) >> WBits) & m) << s;
        }
        Store16(d + i * 2, out);
    }
}
// RGB565: 5-bit weights; ARGB4444 and RGBA4444: 4-bit weights on the nibbles.
typedef void (*BilinearFn)(const KernelWork&);
const BilinearFn kBilinear565 = &BilinearPacked16Row<5, 11, 0x1F, 5, 0x3F, 0, 0x1F, 0, 0>;
const BilinearFn kBilinear4444 = &BilinearPacked16Row<4, 0, 0xF, 4, 0xF, 8, 0xF, 12, 0xF>;

// ---------------------------------------------------------------------------------------
// Float and half formats

template <int N, bool Half, int R, int G, int B, int A>
struct FloatFmt
{
    static constexpr int kCount = N;
    static constexpr bool kHalf = Half;
    static constexpr int kR = R, kG = G, kB = B, kA = A;
    static constexpr int kBpp = N * (Half ? 2 : 4);
    static inline float Get(const uint8_t* p, int i)
    {
        if constexpr (Half)
        {
            uint16_t h;
            std::memcpy(&h, p + i * 2, 2);
            return HalfToFloat(h);
        }
        float f;
        std::memcpy(&f, p + i * 4, 4);
        return f;
    }
    static inline void Put(uint8_t* p, int i, float v)
    {
        if constexpr (Half)
        {
            const uint16_t h = FloatToHalfRounded(v);
            std::memcpy(p + i * 2, &h, 2);
        }
        else
            std::memcpy(p + i * 4, &v, 4);
    }
};
typedef FloatFmt<1, false, 0, -1, -1, -1> FmtRFloat;
typedef FloatFmt<2, false, 0, 1, -1, -1> FmtRGFloat;
typedef FloatFmt<3, false, 0, 1, 2, -1> FmtRGBFloat;
typedef FloatFmt<4, false, 0, 1, 2, 3> FmtRGBAFloat;
typedef FloatFmt<4, false, 1, 2, 3, 0> FmtARGBFloat;
typedef FloatFmt<1, true, 0, -1, -1, -1> FmtRHalf;
typedef FloatFmt<2, true, 0, 1, -1, -1> FmtRGHalf;
typedef FloatFmt<4, true, 0, 1, 2, 3> FmtRGBAHalf;

template <class D>
void ARGB32ToFloatRow(const KernelWork& w)
{
    const uint8_t* s = static_cast<const uint8_t*>(w.src);
    uint8_t* d = static_cast<uint8_t*>(w.dst);
    const float c = GetByteToFloatScale();
    for (int32_t i = 0; i < w.count; ++i, s += 4, d += D::kBpp)
    {
        if constexpr (D::kR >= 0) D::Put(d, D::kR, float(s[1]) * c);
        if constexpr (D::kG >= 0) D::Put(d, D::kG, float(s[2]) * c);
        if constexpr (D::kB >= 0) D::Put(d, D::kB, float(s[3]) * c);
        if constexpr (D::kA >= 0) D::Put(d, D::kA, float(s[0]) * c);
    }
}

template <class S>
void FloatToARGB32Row(const KernelWork& w)
{
    const uint8_t* s = static_cast<const uint8_t*>(w.src);
    uint8_t* d = static_cast<uint8_t*>(w.dst);
    for (int32_t i = 0; i < w.count; ++i, s += S::kBpp, d += 4)
    {
        d[0] = S::kA >= 0 ? FloatToByteChannel(S::Get(s, S::kA)) : 255;
        d[1] = S::kR >= 0 ? FloatToByteChannel(S::Get(s, S::kR)) : 255;
        d[2] = S::kG >= 0 ? FloatToByteChannel(S::Get(s, S::kG)) : 255;
        d[3] = S::kB >= 0 ? FloatToByteChannel(S::Get(s, S::kB)) : 255;
    }
}

// One channel by name: raw copy between equal kinds, exact or rounded conversion otherwise,
// 1.0 when the source lacks it.
template <class S, class D, int SI, int DI>
inline void CopyChannel(const uint8_t* s, uint8_t* d)
{
    if constexpr (DI < 0)
        return;
    else if constexpr (SI < 0)
    {
        if constexpr (D::kHalf)
        {
            const uint16_t one = 0x3C00;
            std::memcpy(d + DI * 2, &one, 2);
        }
        else
        {
            const float one = 1.0f;
            std::memcpy(d + DI * 4, &one, 4);
        }
    }
    else if constexpr (S::kHalf == D::kHalf)
        std::memcpy(d + DI * (D::kHalf ? 2 : 4), s + SI * (S::kHalf ? 2 : 4), D::kHalf ? 2 : 4);
    else
        D::Put(d, DI, S::Get(s, SI));
}

template <class S, class D>
void FloatToFloatRow(const KernelWork& w)
{
    const uint8_t* s = static_cast<const uint8_t*>(w.src);
    uint8_t* d = static_cast<uint8_t*>(w.dst);
    for (int32_t i = 0; i < w.count; ++i, s += S::kBpp, d += D::kBpp)
    {
        CopyChannel<S, D, S::kR, D::kR>(s, d);
        CopyChannel<S, D, S::kG, D::kG>(s, d);
        CopyChannel<S, D, S::kB, D::kB>(s, d);
        CopyChannel<S, D, S::kA, D::kA>(s, d);
    }
}

template <class F>
void BilinearFloatRow(const KernelWork& w)
{
    const uint8_t* up = static_cast<const uint8_t*>(w.src);
    const uint8_t* lo = static_cast<const uint8_t*>(w.src2);
    uint8_t* d = static_cast<uint8_t*>(w.dst);
    const int32_t last = w.srcCount > 0 ? w.srcCount - 1 : 0;
    const float a = w.rowWeight;
    uint32_t pos = w.start;
    for (int32_t i = 0; i < w.count; ++i, pos += w.step)
    {
        int32_t x0 = int32_t(pos >> 16);
        x0 = x0 < last ? x0 : last;
        const int32_t x1 = Neighbour(x0, last);
        const float t = float(pos & 0xFFFF) * (1.0f / 65536.0f);
        for (int c = 0; c < F::kCount; ++c)
        {
            const float u = (1.0f - t) * F::Get(up + x0 * F::kBpp, c) + t * F::Get(up + x1 * F::kBpp, c);
            const float l = (1.0f - t) * F::Get(lo + x0 * F::kBpp, c) + t * F::Get(lo + x1 * F::kBpp, c);
            F::Put(d + i * F::kBpp, c, (1.0f - a) * u + a * l);
        }
    }
}

struct FloatTables
{
    PixelKernel toFloat[8];
    PixelKernel fromFloat[8];
    PixelKernel bilinear[8];
    PixelKernel matrix[8][8] = {};

    template <int I, class F>
    void SetOne()
    {
        toFloat[I] = &ARGB32ToFloatRow<F>;
        fromFloat[I] = &FloatToARGB32Row<F>;
        bilinear[I] = &BilinearFloatRow<F>;
    }
    template <int SI, class S, int DI, class D>
    void SetPair()
    {
        if (SI != DI)
            matrix[SI][DI] = &FloatToFloatRow<S, D>;
    }
    template <int SI, class S>
    void SetRow()
    {
        SetPair<SI, S, 0, FmtRFloat>();
        SetPair<SI, S, 1, FmtRGFloat>();
        SetPair<SI, S, 2, FmtRGBFloat>();
        SetPair<SI, S, 3, FmtRGBAFloat>();
        SetPair<SI, S, 4, FmtARGBFloat>();
        SetPair<SI, S, 5, FmtRHalf>();
        SetPair<SI, S, 6, FmtRGHalf>();
        SetPair<SI, S, 7, FmtRGBAHalf>();
    }
    FloatTables()
    {
        SetOne<0, FmtRFloat>();
        SetOne<1, FmtRGFloat>();
        SetOne<2, FmtRGBFloat>();
        SetOne<3, FmtRGBAFloat>();
        SetOne<4, FmtARGBFloat>();
        SetOne<5, FmtRHalf>();
        SetOne<6, FmtRGHalf>();
        SetOne<7, FmtRGBAHalf>();
        SetRow<0, FmtRFloat>();
        SetRow<1, FmtRGFloat>();
        SetRow<2, FmtRGBFloat>();
        SetRow<3, FmtRGBAFloat>();
        SetRow<4, FmtARGBFloat>();
        SetRow<5, FmtRHalf>();
        SetRow<6, FmtRGHalf>();
        SetRow<7, FmtRGBAHalf>();
    }
};
const FloatTables& GetFloatTables()
{
    static const FloatTables s_Tables;
    return s_Tables;
}

// ---------------------------------------------------------------------------------------
// Clear and flip

template <int Bpp>
void ClearRow(void* row, int32_t count, uint32_t value, uint32_t keepMask)
{
    uint8_t* p = static_cast<uint8_t*>(row);
    for (int32_t i = 0; i < count; ++i, p += Bpp)
    {
        uint32_t v = 0;
        for (int b = 0; b < Bpp; ++b)
            v |= uint32_t(p[b]) << (8 * b);
        v = value | (v & keepMask);
        for (int b = 0; b < Bpp; ++b)
            p[b] = uint8_t(v >> (8 * b));
    }
}

template <int Unit>
void FlipRows(void* rowA, void* rowB, int32_t count)
{
    uint8_t* a = static_cast<uint8_t*>(rowA);
    uint8_t* b = static_cast<uint8_t*>(rowB);
    uint8_t tmp[Unit];
    for (int32_t i = 0; i < count; ++i, a += Unit, b += Unit)
    {
        std::memcpy(tmp, a, Unit);
        std::memcpy(a, b, Unit);
        std::memcpy(b, tmp, Unit);
    }
}

const char* const kUnsupportedEncodeFormat =
    "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24, Alpha8 or one of float formats";

inline uint32_t UnitToNibble(float x)
{
    if (!(x > 0.0f))
        return 0;
    return uint32_t((x < 1.0f ? x : 1.0f) * 15.0f + 0.5f);
}
inline uint32_t UnitToBits(float x, float scale)
{
    if (!(x > 0.0f))
        return 0;
    return uint32_t((x < 1.0f ? x : 1.0f) * scale + 0.5f);
}
} // namespace imagekernels_detail

// -----------------------------------------------------------------------------------------

const LumaEntry* GetLumaTable()
{
    static const imagekernels_detail::LumaTable s_Table;
    return s_Table.entries;
}

uint8_t LumaFromRGB(const LumaEntry* table, uint32_t r, uint32_t g, uint32_t b)
{
    return uint8_t(table[r & 0xFF].r + table[g & 0xFF].g + table[b & 0xFF].b);
}

bool IsRowConverterFormat(int32_t format)
{
    return imagekernels_detail::MatrixIndexOf(format) >= 0;
}

PixelKernel GetPixelKernel(int32_t srcFormat, int32_t dstFormat, int32_t mode)
{
    using namespace imagekernels_detail;
    const int s = MatrixIndexOf(srcFormat);
    if (mode == 0)
    {
        const int d = MatrixIndexOf(dstFormat);
        return s >= 0 && d >= 0 ? GetConverterMatrix().k[s][d] : nullptr;
    }
    if (mode == 1)
    {
        // Point scaling moves whole pixels: any format of 1 to 4 bytes per pixel.
        switch (GetBytesFromTextureFormat(srcFormat))
        {
        case 1: return &PointScaleRow<1>;
        case 2: return &PointScaleRow<2>;
        case 3: return &PointScaleRow<3>;
        case 4: return &PointScaleRow<4>;
        default: return nullptr;
        }
    }
    if (mode == 2)
    {
        switch (srcFormat)
        {
        case kTexFormatLuminance8: case kTexFormatAlpha8:
            return &BilinearByteRow<1>;
        case kTexFormatRGB24: case kTexFormatBGR24:
            return &BilinearByteRow<3>;
        case kTexFormatARGB32: case kTexFormatABGR32: case kTexFormatBGRA32: case kTexFormatRGBA32:
            return &BilinearByteRow<4>;
        case kTexFormatRGB565:
            return kBilinear565;
        case kTexFormatARGB4444: case kTexFormatRGBA4444:
            return kBilinear4444;
        default:
            return nullptr;
        }
    }
    return nullptr;
}

RowConverter::~RowConverter()
{
    if (intermediate != nullptr)
        QUARN_FREE(kMemNewDelete, intermediate);
}

void MakeRowConverter(RowConverter& converter, int32_t srcFormat, int32_t dstFormat)
{
    converter.first = GetPixelKernel(srcFormat, dstFormat, 0);
    converter.second = nullptr;
    converter.twoStage = false;
    if (converter.first != nullptr)
        return;
    converter.twoStage = true;
    converter.first = GetPixelKernel(srcFormat, kTexFormatARGB32, 0);
    converter.second = GetPixelKernel(kTexFormatARGB32, dstFormat, 0);
    converter.intermediateBytesPerPixel = 4;
}

void RunRowConverter(RowConverter& converter, KernelWork& work)
{
    if (!converter.twoStage)
    {
        converter.first(work);
        return;
    }
    if (converter.capacity < work.count)
    {
        if (converter.intermediate != nullptr)
            QUARN_FREE(kMemNewDelete, converter.intermediate);
        const size_t bpp = size_t(converter.intermediateBytesPerPixel);
        converter.intermediate = static_cast<uint8_t*>(QUARN_MALLOC(kMemNewDelete, (size_t(work.count) + 1) * bpp));
        std::memset(converter.intermediate + size_t(work.count) * bpp, 0, bpp);
        converter.capacity = work.count;
    }
    void* const dst = work.dst;
    work.dst = converter.intermediate;
    converter.first(work);
    const void* const src = work.src;
    work.src = converter.intermediate;
    work.dst = dst;
    converter.second(work);
    work.src = src;
}

int32_t GetFloatFormatIndex(int32_t format)
{
    switch (format)
    {
    case kTexFormatRFloat: return 0;
    case kTexFormatRGFloat: return 1;
    case kTexFormatRGBFloat: return 2;
    case kTexFormatRGBAFloat: return 3;
    case kTexFormatARGBFloat: return 4;
    case kTexFormatRHalf: return 5;
    case kTexFormatRGHalf: return 6;
    case kTexFormatRGBAHalf: return 7;
    default: return -1;
    }
}

PixelKernel GetARGB32ToFloatKernel(int32_t dstFormat)
{
    const int32_t i = GetFloatFormatIndex(dstFormat);
    return i >= 0 ? imagekernels_detail::GetFloatTables().toFloat[i] : nullptr;
}

PixelKernel GetFloatToARGB32Kernel(int32_t srcFormat)
{
    const int32_t i = GetFloatFormatIndex(srcFormat);
    return i >= 0 ? imagekernels_detail::GetFloatTables().fromFloat[i] : nullptr;
}

PixelKernel GetFloatBilinearKernel(int32_t format)
{
    const int32_t i = GetFloatFormatIndex(format);
    return i >= 0 ? imagekernels_detail::GetFloatTables().bilinear[i] : nullptr;
}

PixelKernel GetFloatToFloatKernel(int32_t srcFormat, int32_t dstFormat)
{
    const int32_t s = GetFloatFormatIndex(srcFormat);
    const int32_t d = GetFloatFormatIndex(dstFormat);
    return s >= 0 && d >= 0 ? imagekernels_detail::GetFloatTables().matrix[s][d] : nullptr;
}

ClearKernel GetClearKernel(int32_t bytesPerPixel)
{
    using namespace imagekernels_detail;
    switch (bytesPerPixel)
    {
    case 1: return &ClearRow<1>;
    case 2: return &ClearRow<2>;
    case 3: return &ClearRow<3>;
    case 4: return &ClearRow<4>;
    default: return nullptr;
    }
}

FlipKernel GetFlipKernel(int32_t unitBytes)
{
    using namespace imagekernels_detail;
    switch (unitBytes)
    {
    case 1: return &FlipRows<1>;
    case 2: return &FlipRows<2>;
    case 3: return &FlipRows<3>;
    case 4: return &FlipRows<4>;
    default: return nullptr;
    }
}

float HalfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000) << 16;
    const uint32_t exp = (half >> 10) & 0x1F;
    uint32_t mant = half & 0x3FF;
    uint32_t bits;
    if (exp == 0)
    {
        if (mant == 0)
            bits = sign;
        else
        {
            // Subnormal: normalise exactly.
            int32_t e = -14;
            while ((mant & 0x400) == 0)
            {
                mant <<= 1;
                --e;
            }
            mant &= 0x3FF;
            bits = sign | (uint32_t(e + 127) << 23) | (mant << 13);
        }
    }
    else if (exp == 31)
        bits = sign | 0x7F800000u | (mant << 13);
    else
        bits = sign | ((exp - 15 + 127) << 23) | (mant << 13);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint16_t FloatToHalfRounded(float value)
{
    return FloatToHalf(value);
}

float GetByteToFloatScale()
{
    const uint32_t bits = 0x3B808081u;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint8_t FloatToByteChannel(float x)
{
    if (!(x >= 0.0f))
        return 0;
    return uint8_t((x < 1.0f ? x : 1.0f) * 255.0f + 0.5f);
}

uint32_t EncodeRGB9E5(float r, float g, float b)
{
    const float kMax = 65408.0f;
    const float c[3] = {r, g, b};
    float v[3];
    for (int i = 0; i < 3; ++i)
        v[i] = !(c[i] > 0.0f) ? 0.0f : (c[i] < kMax ? c[i] : kMax);
    float largest = v[0] > v[1] ? v[0] : v[1];
    largest = largest > v[2] ? largest : v[2];
    int32_t e = largest > 0.0f ? int32_t(std::floor(std::log2(largest))) : -16;
    if (e < -16)
        e = -16;
    double denom = std::ldexp(1.0, e - 8);
    if (std::floor(double(largest) / denom + 0.5) == 512.0)
    {
        denom *= 2.0;
        ++e;
    }
    uint32_t m[3];
    for (int i = 0; i < 3; ++i)
        m[i] = uint32_t(std::floor(double(v[i]) / denom + 0.5)) & 0x1FF;
    return m[0] | (m[1] << 9) | (m[2] << 18) | (uint32_t(e + 16) << 27);
}

void EncodeColor32Pixel(void* pixel, const ColorRGBA32& color, int32_t format)
{
    using namespace imagekernels_detail;
    uint8_t* p = static_cast<uint8_t*>(pixel);
    const float c = GetByteToFloatScale();
    switch (format)
    {
    case kTexFormatAlpha8: p[0] = color.a; return;
    case kTexFormatRGB24: FmtRGB24::Store(p, color.a, color.r, color.g, color.b, nullptr); return;
    case kTexFormatBGR24: FmtBGR24::Store(p, color.a, color.r, color.g, color.b, nullptr); return;
    case kTexFormatRGBA32: FmtRGBA32::Store(p, color.a, color.r, color.g, color.b, nullptr); return;
    case kTexFormatARGB32: FmtARGB32::Store(p, color.a, color.r, color.g, color.b, nullptr); return;
    case kTexFormatBGRA32: FmtBGRA32::Store(p, color.a, color.r, color.g, color.b, nullptr); return;
    case kTexFormatABGR32: FmtABGR32::Store(p, color.a, color.r, color.g, color.b, nullptr); return;
    case kTexFormatARGB4444: FmtARGB4444::Store(p, color.a, color.r, color.g, color.b, nullptr); return;
    case kTexFormatRGBA4444: FmtRGBA4444::Store(p, color.a, color.r, color.g, color.b, nullptr); return;
    case kTexFormatRGB565: FmtRGB565::Store(p, color.a, color.r, color.g, color.b, nullptr); return;
    case kTexFormatARGB1555: FmtARGB1555::Store(p, color.a, color.r, color.g, color.b, nullptr); return;
    case kTexFormatRHalf: FmtRHalf::Put(p, 0, color.r * c); return;
    case kTexFormatRGHalf:
        FmtRGHalf::Put(p, 0, color.r * c);
        FmtRGHalf::Put(p, 1, color.g * c);
        return;
    case kTexFormatRGBAHalf:
        FmtRGBAHalf::Put(p, 0, color.r * c);
        FmtRGBAHalf::Put(p, 1, color.g * c);
        FmtRGBAHalf::Put(p, 2, color.b * c);
        FmtRGBAHalf::Put(p, 3, color.a * c);
        return;
    case kTexFormatRFloat: FmtRFloat::Put(p, 0, color.r * c); return;
    case kTexFormatRGFloat:
        FmtRGFloat::Put(p, 0, color.r * c);
        FmtRGFloat::Put(p, 1, color.g * c);
        return;
    case kTexFormatRGBFloat:
        FmtRGBFloat::Put(p, 0, color.r * c);
        FmtRGBFloat::Put(p, 1, color.g * c);
        FmtRGBFloat::Put(p, 2, color.b * c);
        return;
    case kTexFormatRGBAFloat:
        FmtRGBAFloat::Put(p, 0, color.r * c);
        FmtRGBAFloat::Put(p, 1, color.g * c);
        FmtRGBAFloat::Put(p, 2, color.b * c);
        FmtRGBAFloat::Put(p, 3, color.a * c);
        return;
    case kTexFormatLuminance8:
        p[0] = uint8_t(int(float(color.r) * 0.299f + float(color.g) * 0.587f + float(color.b) * 0.114f));
        return;
    default:
        WriteLogEntry(kUnsupportedEncodeFormat, 0, __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
}

void EncodeColorPixel(void* pixel, const ColorRGBAf& color, int32_t format)
{
    using namespace imagekernels_detail;
    uint8_t* p = static_cast<uint8_t*>(pixel);
    switch (format)
    {
    case kTexFormatAlpha8:
        p[0] = FloatToByteChannel(color.a);
        return;
    case kTexFormatARGB4444:
        Store16(p, (UnitToNibble(color.a) << 12) | (UnitToNibble(color.r) << 8) | (UnitToNibble(color.g) << 4) |
                       UnitToNibble(color.b));
        return;
    case kTexFormatRGBA4444:
        Store16(p, (UnitToNibble(color.r) << 12) | (UnitToNibble(color.g) << 8) | (UnitToNibble(color.b) << 4) |
                       UnitToNibble(color.a));
        return;
    case kTexFormatRGB24: case kTexFormatRGBA32: case kTexFormatARGB32: case kTexFormatBGR24: case kTexFormatBGRA32:
    case kTexFormatABGR32:
        EncodeColor32Pixel(p,
                           ColorRGBA32(FloatToByteChannel(color.r), FloatToByteChannel(color.g),
                                       FloatToByteChannel(color.b), FloatToByteChannel(color.a)),
                           format);
        return;
    case kTexFormatARGBFloat:
        FmtARGBFloat::Put(p, 0, color.a);
        FmtARGBFloat::Put(p, 1, color.r);
        FmtARGBFloat::Put(p, 2, color.g);
        FmtARGBFloat::Put(p, 3, color.b);
        return;
    case kTexFormatRFloat: FmtRFloat::Put(p, 0, color.r); return;
    case kTexFormatRGFloat:
        FmtRGFloat::Put(p, 0, color.r);
        FmtRGFloat::Put(p, 1, color.g);
        return;
    case kTexFormatRGBFloat:
        FmtRGBFloat::Put(p, 0, color.r);
        FmtRGBFloat::Put(p, 1, color.g);
        FmtRGBFloat::Put(p, 2, color.b);
        return;
    case kTexFormatRGBAFloat:
        FmtRGBAFloat::Put(p, 0, color.r);
        FmtRGBAFloat::Put(p, 1, color.g);
        FmtRGBAFloat::Put(p, 2, color.b);
        FmtRGBAFloat::Put(p, 3, color.a);
        return;
    case kTexFormatRGB565:
        Store16(p, (UnitToBits(color.r, 31.0f) << 11) | (UnitToBits(color.g, 63.0f) << 5) | UnitToBits(color.b, 31.0f));
        return;
    case kTexFormatRHalf: FmtRHalf::Put(p, 0, color.r); return;
    case kTexFormatRGHalf:
        FmtRGHalf::Put(p, 0, color.r);
        FmtRGHalf::Put(p, 1, color.g);
        return;
    case kTexFormatRGBAHalf:
        FmtRGBAHalf::Put(p, 0, color.r);
        FmtRGBAHalf::Put(p, 1, color.g);
        FmtRGBAHalf::Put(p, 2, color.b);
        FmtRGBAHalf::Put(p, 3, color.a);
        return;
    case kTexFormatRGB9e5Float:
    {
        const uint32_t v = EncodeRGB9E5(color.r, color.g, color.b);
        std::memcpy(p, &v, 4);
        return;
    }
    case kTexFormatLuminance8:
        p[0] = FloatToByteChannel(0.299f * color.r + 0.587f * color.g + 0.114f * color.b);
        return;
    case kTexFormatARGB1555:
    {
        // !(a > 0) also sends NaN to 0.
        float a = !(color.a > 0.0f) ? 0.0f : color.a;
        a = a > 1.0f ? 1.0f : a;
        const uint32_t alphaBit = uint32_t(a + 0.5f);
        Store16(p, (alphaBit << 15) | (UnitToBits(color.r, 31.0f) << 10) | (UnitToBits(color.g, 31.0f) << 5) |
                       UnitToBits(color.b, 31.0f));
        return;
    }
    default:
        WriteLogEntry(kUnsupportedEncodeFormat, 0, __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
}
