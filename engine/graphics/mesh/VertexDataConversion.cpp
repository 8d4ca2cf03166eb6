#include "engine/graphics/mesh/VertexDataConversion.h"

#include <cmath>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/core/math/HalfFloat.h"
#include "engine/graphics/mesh/VertexData.h"

float VertexHalfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0x1F)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else if (exponent != 0)
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    else if (mantissa == 0)
        bits = sign;
    else
    {
        // Subnormal half: normalise it into the float's wider exponent range.
        exponent = 113;
        while ((mantissa & 0x400u) == 0)
        {
            mantissa <<= 1;
            --exponent;
        }
        bits = sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13);
    }
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

namespace vertexconversion_detail
{
enum PairKind
{
    kPairUnsupported,
    kPairFloatToHalf,
    kPairFloatToUNorm8,
    kPairFloatToSNorm8,
    kPairHalfToFloat,
    kPairHalfToUNorm8,
    kPairHalfToSNorm8,
    kPairUNorm8ToFloat,
    kPairUNorm8ToHalf,
    kPairSNorm8ToFloat,
    kPairSNorm8ToHalf,
    kPairIntegerCast,
};

inline bool IsByteUnsignedNormalized(int f)
{
    return f == kChannelFormatColor || f == kChannelFormatUNorm8;
}

inline bool IsIntegerFormat(int f)
{
    return f >= kChannelFormatUInt8 && f <= kChannelFormatSInt32;
}

inline bool IsSignedInteger(int f)
{
    return f == kChannelFormatSInt8 || f == kChannelFormatSInt16 || f == kChannelFormatSInt32;
}

PairKind ClassifyPair(int from, int to)
{
    if (from == kChannelFormatFloat)
    {
        if (to == kChannelFormatFloat16)
            return kPairFloatToHalf;
        if (IsByteUnsignedNormalized(to))
            return kPairFloatToUNorm8;
        if (to == kChannelFormatSNorm8)
            return kPairFloatToSNorm8;
        return kPairUnsupported;
    }
    if (from == kChannelFormatFloat16)
    {
        if (to == kChannelFormatFloat)
            return kPairHalfToFloat;
        if (IsByteUnsignedNormalized(to))
            return kPairHalfToUNorm8;
        if (to == kChannelFormatSNorm8)
            return kPairHalfToSNorm8;
        return kPairUnsupported;
    }
    if (IsByteUnsignedNormalized(from))
    {
        if (to == kChannelFormatFloat)
            return kPairUNorm8ToFloat;
        if (to == kChannelFormatFloat16)
            return kPairUNorm8ToHalf;
        return kPairUnsupported;
    }
    if (from == kChannelFormatSNorm8)
    {
        if (to == kChannelFormatFloat)
            return kPairSNorm8ToFloat;
        if (to == kChannelFormatFloat16)
            return kPairSNorm8ToHalf;
        return kPairUnsupported;
    }
    if (IsIntegerFormat(from) && IsIntegerFormat(to))
        return kPairIntegerCast;
    return kPairUnsupported;
}

inline uint8_t FloatToUNorm8(float x)
{
    if (!(x >= 0.0f)) // NaN and negatives
        x = 0.0f;
    if (x > 1.0f)
        x = 1.0f;
    return uint8_t(int(x * 255.0f + 0.5f));
}

inline int8_t FloatToSNorm8(float x)
{
    if (std::isnan(x))
        return 0;
    if (x < -1.0f)
        x = -1.0f;
    if (x > 1.0f)
        x = 1.0f;
    return int8_t(int(std::floor(x * 127.0f + 0.5f)));
}

struct ByteToHalfTables
{
    uint16_t unsignedTable[256];
    uint16_t signedTable[256];
    ByteToHalfTables()
    {
        for (int v = 0; v < 256; ++v)
        {
            unsignedTable[v] = FloatToHalf(float(v) / 255.0f);
            signedTable[v] = FloatToHalf(float(int8_t(uint8_t(v))) / 127.0f);
        }
    }
};

const ByteToHalfTables& GetByteToHalfTables()
{
    static const ByteToHalfTables tables;
    return tables;
}

inline uint64_t ReadInteger(const uint8_t* p, int format)
{
    switch (format)
    {
    case kChannelFormatUInt8:
        return *p;
    case kChannelFormatSInt8:
        return uint64_t(int64_t(int8_t(*p)));
    case kChannelFormatUInt16:
    {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case kChannelFormatSInt16:
    {
        int16_t v;
        std::memcpy(&v, p, 2);
        return uint64_t(int64_t(v));
    }
    case kChannelFormatUInt32:
    {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default:
    {
        int32_t v;
        std::memcpy(&v, p, 4);
        return uint64_t(int64_t(v));
    }
    }
}

inline void WriteInteger(uint8_t* p, int format, uint64_t v)
{
    const uint32_t size = GetVertexFormatSize(uint8_t(format));
    if (size == 1)
        *p = uint8_t(v);
    else if (size == 2)
    {
        const uint16_t w = uint16_t(v);
        std::memcpy(p, &w, 2);
    }
    else
    {
        const uint32_t w = uint32_t(v);
        std::memcpy(p, &w, 4);
    }
}

// Component 3's fill value (1.0 for positions, else 0) in the destination format.
void EncodeFillValue(int format, bool one, uint8_t* out)
{
    std::memset(out, 0, 4);
    if (!one)
        return;
    switch (format)
    {
    case kChannelFormatFloat:
    {
        const float f = 1.0f;
        std::memcpy(out, &f, 4);
        break;
    }
    case kChannelFormatFloat16:
    {
        const uint16_t h = 0x3C00;
        std::memcpy(out, &h, 2);
        break;
    }
    case kChannelFormatColor:
    case kChannelFormatUNorm8:
        out[0] = 255;
        break;
    case kChannelFormatSNorm8:
        out[0] = 127;
        break;
    default:
        break;
    }
}

// Same-format copy of `copyBytes` then `zeroBytes` zeros per vertex, in units of T.
template <typename T>
void CopyChannelUnits(uint32_t count, const uint8_t* src, uint32_t srcStride, uint8_t* dst, uint32_t dstStride,
                      uint32_t copyUnits, uint32_t zeroUnits)
{
    for (uint32_t v = 0; v < count; ++v, src += srcStride, dst += dstStride)
    {
        for (uint32_t i = 0; i < copyUnits; ++i)
        {
            T value;
            std::memcpy(&value, src + i * sizeof(T), sizeof(T));
            std::memcpy(dst + i * sizeof(T), &value, sizeof(T));
        }
        for (uint32_t i = 0; i < zeroUnits; ++i)
        {
            const T zero = 0;
            std::memcpy(dst + (copyUnits + i) * sizeof(T), &zero, sizeof(T));
        }
    }
}

// The common whole-channel copies with a size known at compile time.
template <uint32_t kBytes>
void CopyChannelFixed(uint32_t count, const uint8_t* src, uint32_t srcStride, uint8_t* dst, uint32_t dstStride)
{
    for (uint32_t v = 0; v < count; ++v, src += srcStride, dst += dstStride)
        std::memcpy(dst, src, kBytes);
}

void CopySameFormat(uint32_t count, const uint8_t* src, uint32_t srcStride, uint8_t* dst, uint32_t dstStride,
                    uint32_t copyBytes, uint32_t zeroBytes)
{
    if (zeroBytes == 0)
    {
        switch (copyBytes)
        {
        case 0:
            return;
        case 4:
            CopyChannelFixed<4>(count, src, srcStride, dst, dstStride);
            return;
        case 8:
            CopyChannelFixed<8>(count, src, srcStride, dst, dstStride);
            return;
        case 12:
            CopyChannelFixed<12>(count, src, srcStride, dst, dstStride);
            return;
        case 16:
            CopyChannelFixed<16>(count, src, srcStride, dst, dstStride);
            return;
        default:
            break;
        }
    }
    if (copyBytes % 4 == 0 && zeroBytes % 4 == 0)
        CopyChannelUnits<uint32_t>(count, src, srcStride, dst, dstStride, copyBytes / 4, zeroBytes / 4);
    else if (copyBytes % 2 == 0 && zeroBytes % 2 == 0)
        CopyChannelUnits<uint16_t>(count, src, srcStride, dst, dstStride, copyBytes / 2, zeroBytes / 2);
    else
        CopyChannelUnits<uint8_t>(count, src, srcStride, dst, dstStride, copyBytes, zeroBytes);
}

template <PairKind kPair> inline void ConvertComponent(const uint8_t* s, uint8_t* d, int destFormat)
{
    (void)destFormat;
    if constexpr (kPair == kPairFloatToHalf)
    {
        float f;
        std::memcpy(&f, s, 4);
        const uint16_t h = FloatToHalf(f);
        std::memcpy(d, &h, 2);
    }
    else if constexpr (kPair == kPairFloatToUNorm8)
    {
        float f;
        std::memcpy(&f, s, 4);
        *d = FloatToUNorm8(f);
    }
    else if constexpr (kPair == kPairFloatToSNorm8)
    {
        float f;
        std::memcpy(&f, s, 4);
        *d = uint8_t(FloatToSNorm8(f));
    }
    else if constexpr (kPair == kPairHalfToFloat)
    {
        uint16_t h;
        std::memcpy(&h, s, 2);
        const float f = VertexHalfToFloat(h);
        std::memcpy(d, &f, 4);
    }
    else if constexpr (kPair == kPairHalfToUNorm8)
    {
        uint16_t h;
        std::memcpy(&h, s, 2);
        *d = FloatToUNorm8(VertexHalfToFloat(h));
    }
    else if constexpr (kPair == kPairHalfToSNorm8)
    {
        uint16_t h;
        std::memcpy(&h, s, 2);
        *d = uint8_t(FloatToSNorm8(VertexHalfToFloat(h)));
    }
    else if constexpr (kPair == kPairUNorm8ToFloat)
    {
        const float f = float(*s) / 255.0f;
        std::memcpy(d, &f, 4);
    }
    else if constexpr (kPair == kPairSNorm8ToFloat)
    {
        const float f = float(int8_t(*s)) * (1.0f / 127.0f);
        std::memcpy(d, &f, 4);
    }
}

template <PairKind kPair>
void ConvertLoop(uint32_t count, const uint8_t* src, uint32_t srcStride, int srcFormat, uint32_t srcSize, uint8_t* dst,
                 uint32_t dstStride, int dstFormat, uint32_t dstSize, uint32_t converted, uint32_t filled,
                 const uint8_t* fill3)
{
    const uint16_t* halfTable = nullptr;
    if constexpr (kPair == kPairUNorm8ToHalf || kPair == kPairSNorm8ToHalf)
        halfTable =
            kPair == kPairUNorm8ToHalf ? GetByteToHalfTables().unsignedTable : GetByteToHalfTables().signedTable;
    for (uint32_t v = 0; v < count; ++v, src += srcStride, dst += dstStride)
    {
        for (uint32_t c = 0; c < converted; ++c)
        {
            const uint8_t* s = src + c * srcSize;
            uint8_t* d = dst + c * dstSize;
            if constexpr (kPair == kPairUNorm8ToHalf || kPair == kPairSNorm8ToHalf)
                std::memcpy(d, &halfTable[*s], 2);
            else if constexpr (kPair == kPairIntegerCast)
                WriteInteger(d, dstFormat, ReadInteger(s, srcFormat));
            else
                ConvertComponent<kPair>(s, d, dstFormat);
        }
        for (uint32_t c = converted; c < converted + filled; ++c)
        {
            if (c == 3 && fill3 != nullptr)
                std::memcpy(dst + c * dstSize, fill3, dstSize);
            else
                std::memset(dst + c * dstSize, 0, dstSize);
        }
    }
}

typedef void (*ConvertLoopFunc)(uint32_t, const uint8_t*, uint32_t, int, uint32_t, uint8_t*, uint32_t, int, uint32_t,
                                uint32_t, uint32_t, const uint8_t*);

ConvertLoopFunc GetConvertLoop(PairKind pair)
{
    switch (pair)
    {
    case kPairFloatToHalf:
        return ConvertLoop<kPairFloatToHalf>;
    case kPairFloatToUNorm8:
        return ConvertLoop<kPairFloatToUNorm8>;
    case kPairFloatToSNorm8:
        return ConvertLoop<kPairFloatToSNorm8>;
    case kPairHalfToFloat:
        return ConvertLoop<kPairHalfToFloat>;
    case kPairHalfToUNorm8:
        return ConvertLoop<kPairHalfToUNorm8>;
    case kPairHalfToSNorm8:
        return ConvertLoop<kPairHalfToSNorm8>;
    case kPairUNorm8ToFloat:
        return ConvertLoop<kPairUNorm8ToFloat>;
    case kPairUNorm8ToHalf:
        return ConvertLoop<kPairUNorm8ToHalf>;
    case kPairSNorm8ToFloat:
        return ConvertLoop<kPairSNorm8ToFloat>;
    case kPairSNorm8ToHalf:
        return ConvertLoop<kPairSNorm8ToHalf>;
    case kPairIntegerCast:
        return ConvertLoop<kPairIntegerCast>;
    default:
        return nullptr;
    }
}
} // namespace vertexconversion_detail

void ConvertVertexChannels(uint32_t vertexCount, uint32_t channelMask, const StreamInfo sourceStreams[4],
                           const ChannelInfo sourceChannels[8], const uint8_t* sourceData,
                           const StreamInfo destStreams[4], const ChannelInfo destChannels[8], uint8_t* destData)
{
    namespace d = vertexconversion_detail;
    for (int channel = 0; channel < kShaderChannelCount; ++channel)
    {
        if ((channelMask & (1u << channel)) == 0)
            continue;
        const ChannelInfo& from = sourceChannels[channel];
        const ChannelInfo& to = destChannels[channel];
        const int sourceFormat = from.format;
        const int destFormat = to.format;
        const uint32_t sourceDim = from.dimension;
        const uint32_t destDim = to.dimension;
        if (destDim == 0)
            continue; // no destination bytes to fill
        if (sourceFormat >= kChannelFormatCount || destFormat >= kChannelFormatCount ||
            (sourceFormat != destFormat && d::ClassifyPair(sourceFormat, destFormat) == d::kPairUnsupported))
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeErrorPlain, 0,
                                "Unsupported conversion of vertex data (format %d to %d, dimensions %d to %d)",
                                sourceFormat, destFormat, int(sourceDim), int(destDim));
            continue;
        }
        const StreamInfo& sourceStream = sourceStreams[from.stream & 3];
        const StreamInfo& destStream = destStreams[to.stream & 3];
        const uint8_t* src = sourceData != nullptr ? sourceData + sourceStream.offset + from.offset : nullptr;
        uint8_t* dst = destData + destStream.offset + to.offset;
        const uint32_t sourceSize = GetVertexFormatSize(uint8_t(sourceFormat));
        const uint32_t destSize = GetVertexFormatSize(uint8_t(destFormat));
        const uint32_t common = sourceDim < destDim ? sourceDim : destDim;
        if (src == nullptr)
        {
            if (common != 0)
                continue;
            src = dst; // nothing is read: only the fill is written
        }
        if (sourceFormat == destFormat)
        {
            d::CopySameFormat(vertexCount, src, sourceStream.stride, dst, destStream.stride, common * sourceSize,
                              (destDim - common) * destSize);
            continue;
        }
        const d::PairKind pair = d::ClassifyPair(sourceFormat, destFormat);
        uint8_t fill[4];
        const uint8_t* fill3 = nullptr;
        if (pair != d::kPairIntegerCast)
        {
            d::EncodeFillValue(destFormat, channel == kShaderChannelVertex, fill);
            fill3 = fill;
        }
        d::GetConvertLoop(pair)(vertexCount, src, sourceStream.stride, sourceFormat, sourceSize, dst, destStream.stride,
                                destFormat, destSize, common, destDim - common, fill3);
    }
}

void ConvertVertexData(uint32_t vertexCount, uint32_t channelMask, const VertexData& source, VertexData& dest)
{
    ConvertVertexChannels(vertexCount, channelMask, source.GetStreams(), source.GetChannels(), source.GetDataPtr(),
                          dest.GetStreams(), dest.GetChannels(), dest.GetDataPtr());
}
