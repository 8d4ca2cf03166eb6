// The stored form of a gradient (version 2) and the conversion of version-1 keys, which were
// 32-bit colours.
#include "engine/object/serialize/GradientTransfer.h"
#include <type_traits>
#include "engine/core/math/Gradient.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace gradienttransfer_detail
{
// A 32-bit colour of version-1 data: "ColorRGBA" holding one "rgba" word, red in the low byte.
struct PackedKey
{
    uint32_t rgba = 0xFFFFFFFFu;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(rgba, "rgba");
    }
    ColorRGBAf ToFloat() const
    {
        return ColorRGBAf(float(rgba & 0xFF) / 255.0f, float((rgba >> 8) & 0xFF) / 255.0f,
                          float((rgba >> 16) & 0xFF) / 255.0f, float((rgba >> 24) & 0xFF) / 255.0f);
    }
};

const char* const kKeyNames[8] = {"key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7"};
const char* const kColorTimeNames[8] = {"ctime0", "ctime1", "ctime2", "ctime3",
                                        "ctime4", "ctime5", "ctime6", "ctime7"};
const char* const kAlphaTimeNames[8] = {"atime0", "atime1", "atime2", "atime3",
                                        "atime4", "atime5", "atime6", "atime7"};

template <class TransferFunction>
constexpr bool IsTypeTreeRead()
{
    return std::is_same_v<TransferFunction, TypeTreeReadTransfer>;
}

uint32_t Pack(const ColorRGBAf& c)
{
    const ColorRGBA32 b(c);
    return uint32_t(b.r) | (uint32_t(b.g) << 8) | (uint32_t(b.b) << 16) | (uint32_t(b.a) << 24);
}
} // namespace gradienttransfer_detail

template <typename TransferFunction>
void SerializeTraits<Gradient>::Transfer(Gradient& data, TransferFunction& transfer)
{
    namespace d = gradienttransfer_detail;
    transfer.SetVersion(2);
    bool packed = false;
    if constexpr (d::IsTypeTreeRead<TransferFunction>())
        packed = transfer.IsVersionAtMost(1);
    if (packed)
    {
        if constexpr (d::IsTypeTreeRead<TransferFunction>())
            for (int i = 0; i < 8; ++i)
            {
                d::PackedKey c;
                c.rgba = d::Pack(data.m_Key[i]);
                transfer.Transfer(c, d::kKeyNames[i]);
                data.m_Key[i] = c.ToFloat();
            }
    }
    else
    {
        for (int i = 0; i < 8; ++i)
            transfer.Transfer(data.m_Key[i], d::kKeyNames[i]);
    }
    for (int i = 0; i < 8; ++i)
        transfer.Transfer(data.m_ColorTime[i], d::kColorTimeNames[i]);
    for (int i = 0; i < 8; ++i)
        transfer.Transfer(data.m_AlphaTime[i], d::kAlphaTimeNames[i]);
    transfer.Transfer(data.m_Mode, "m_Mode");
    transfer.Transfer(data.m_NumColorKeys, "m_NumColorKeys");
    transfer.Transfer(data.m_NumAlphaKeys, "m_NumAlphaKeys");
    transfer.Align();
    if (transfer.IsReading())
    {
        // Counts from data index the eight keys: never more than eight are kept.
        if (data.m_NumColorKeys > Gradient::kMaxKeys)
            data.m_NumColorKeys = Gradient::kMaxKeys;
        if (data.m_NumAlphaKeys > Gradient::kMaxKeys)
            data.m_NumAlphaKeys = Gradient::kMaxKeys;
        data.ValidateColorKeys();
        data.ValidateAlphaKeys();
    }
}

template void SerializeTraits<Gradient>::Transfer(Gradient&, BinaryWriteTransfer&);
template void SerializeTraits<Gradient>::Transfer(Gradient&, BinaryReadTransfer&);
template void SerializeTraits<Gradient>::Transfer(Gradient&, SwappedBinaryReadTransfer&);
template void SerializeTraits<Gradient>::Transfer(Gradient&, PPtrRemapTransfer&);
template void SerializeTraits<Gradient>::Transfer(Gradient&, TypeTreeBuildTransfer&);
template void SerializeTraits<Gradient>::Transfer(Gradient&, TypeTreeReadTransfer&);
