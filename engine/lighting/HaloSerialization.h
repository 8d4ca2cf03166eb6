#pragma once
// The stored form of the halo component's own fields (after its behaviour's): "m_Color", an
// 8-bit RGBA colour kept as one 32-bit value in a "ColorRGBA" node of version 2 (child "rgba",
// "unsigned int"), and "m_Size". The halo component (with the halo manager) joins the camera
// module later and transfers these through HaloSerializedFields.
#include <cstdint>
#include <cstring>
#include <type_traits>
#include "engine/core/math/ColorRGBA.h"

class SwappedBinaryReadTransfer;
class TypeTreeReadTransfer;

namespace halofields
{
// The colour's four bytes as the 32-bit value stored (bytes r, g, b, a in memory order).
inline uint32_t PackBytes(const ColorRGBA32& c)
{
    const uint8_t bytes[4] = {c.r, c.g, c.b, c.a};
    uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}
inline ColorRGBA32 UnpackBytes(uint32_t v)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &v, 4);
    return ColorRGBA32(bytes[0], bytes[1], bytes[2], bytes[3]);
}
inline uint32_t SwapBytes(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

struct ColorField
{
    ColorRGBA32* color;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        uint32_t rgba = PackBytes(*color);
        transfer.Transfer(rgba, "rgba", 1);
        // The swapped reader turned the word around; its bytes are the colour's, in stored order.
        if constexpr (std::is_same_v<TransferFunction, SwappedBinaryReadTransfer>)
            rgba = SwapBytes(rgba);
        if (transfer.IsReading())
            *color = UnpackBytes(rgba);
    }
};
} // namespace halofields

struct HaloSerializedFields
{
    ColorRGBA32 m_Color{128, 128, 128, 255};
    float m_Size = 5.0f;

    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        halofields::ColorField color{&m_Color};
        transfer.Transfer(color, "m_Color");
        transfer.Transfer(m_Size, "m_Size");
    }
};
