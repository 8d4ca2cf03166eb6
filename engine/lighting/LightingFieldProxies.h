#pragma once
// Field proxies the lighting stored forms share: object references under their typed names, a
// layer mask ("BitField" version 2) and a 2-vector.
#include <cstdint>
#include <type_traits>
#include "engine/core/math/Vector2f.h"
#include "engine/graphics/renderer/RendererFieldProxies.h"

class TypeTreeReadTransfer;

namespace lightingfields
{
inline constexpr char kTextureReference[] = "PPtr<Texture>";
inline constexpr char kTexture2DReference[] = "PPtr<Texture2D>";
inline constexpr char kCubemapReference[] = "PPtr<Cubemap>";
inline constexpr char kFlareReference[] = "PPtr<Flare>";
inline constexpr char kMaterialReference[] = "PPtr<Material>";
inline constexpr char kLightReference[] = "PPtr<Light>";

// An object reference under its typed name: the renderer folder's proxy.
template <const char* TypeName>
using ReferenceField = rendererfields::ReferenceField<TypeName>;

// A layer mask. Masks stored before version 2 held 16 layers: one with all of them set meant
// "everything" and widens to all 32 bits.
struct BitFieldValue
{
    uint32_t* bits;
    static const char* GetTypeString() { return "BitField"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(*bits, "m_Bits", 0x400001);
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        {
            if (transfer.IsVersionAtMost(1) && (*bits & 0xFFFFu) == 0xFFFFu)
                *bits = 0xFFFFFFFFu;
        }
    }
};

struct Vector2Field
{
    Vector2f* value;
    static const char* GetTypeString() { return "Vector2f"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value->x, "x");
        transfer.Transfer(value->y, "y");
    }
};
} // namespace lightingfields
