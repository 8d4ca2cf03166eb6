#pragma once
// Field proxies the renderer folder's stored forms share: an object reference stored under its
// typed name, and a 4-vector stored as its four components.
#include <cstdint>
#include "engine/core/math/Vector4f.h"

namespace rendererfields
{
inline constexpr char kTransformReference[] = "PPtr<Transform>";
inline constexpr char kGameObjectReference[] = "PPtr<GameObject>";
inline constexpr char kTexture2DReference[] = "PPtr<Texture2D>";
inline constexpr char kObjectReference[] = "PPtr<Object>";
inline constexpr char kLightProbesReference[] = "PPtr<LightProbes>";

template <const char* TypeName>
struct ReferenceField
{
    int32_t* instanceID;
    static const char* GetTypeString() { return TypeName; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(*instanceID);
    }
};

struct Vector4Field
{
    Vector4f* value;
    static const char* GetTypeString() { return "Vector4f"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value->x, "x");
        transfer.Transfer(value->y, "y");
        transfer.Transfer(value->z, "z");
        transfer.Transfer(value->w, "w");
    }
};
} // namespace rendererfields
