#pragma once
// Stored forms of the small value types the sprite classes write, with their type names, and
// the render-data key (a GUID and a 64-bit value). Included by the sprite module's sources only.
#include <cstdint>
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/sprites/SpriteRenderDataKey.h"
#include "engine/object/serialize/CoreValueTransfers.h"

struct StoredVector2f
{
    float x = 0, y = 0;
    StoredVector2f() = default;
    explicit StoredVector2f(const Vector2f& v) : x(v.x), y(v.y) {}
    Vector2f Get() const { return Vector2f(x, y); }
    static const char* GetTypeString() { return "Vector2f"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
};

struct StoredVector4f
{
    float x = 0, y = 0, z = 0, w = 0;
    StoredVector4f() = default;
    explicit StoredVector4f(const Vector4f& v) : x(v.x), y(v.y), z(v.z), w(v.w) {}
    Vector4f Get() const { return Vector4f(x, y, z, w); }
    static const char* GetTypeString() { return "Vector4f"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
        transfer.Transfer(w, "w");
    }
};

struct StoredRectf
{
    float x = 0, y = 0, width = 0, height = 0;
    StoredRectf() = default;
    explicit StoredRectf(const Rectf& r) : x(r.x), y(r.y), width(r.width), height(r.height) {}
    Rectf Get() const { return Rectf(x, y, width, height); }
    static const char* GetTypeString() { return "Rectf"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(width, "width");
        transfer.Transfer(height, "height");
    }
};
