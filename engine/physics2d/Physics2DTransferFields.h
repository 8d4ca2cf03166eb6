#pragma once
// Stored-field proxies of the 2D physics classes' transfers (included by transfer sources only).
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector2f.h"
#include "engine/object/serialize/SerializeTraits.h"

namespace physics2dtransfer
{
// A 2D vector stored as "Vector2f" with "x" and "y".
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

// One element of a stored point list.
struct StoredPoint2D
{
    float x = 0.0f;
    float y = 0.0f;
    static const uint64_t kMinimumStreamSize = 8;
    static const char* GetTypeString() { return "Vector2f"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
};

// A reference to a 2D physics material, stored as "PPtr<PhysicsMaterial2D>".
struct Material2DReference
{
    int32_t* instanceID;
    static const char* GetTypeString() { return "PPtr<PhysicsMaterial2D>"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(*instanceID);
    }
};

inline void ToStored(const dynamic_array<Vector2f>& points, dynamic_array<StoredPoint2D>& out)
{
    out.resize_uninitialized(points.size());
    for (size_t i = 0; i < points.size(); ++i)
    {
        out[i].x = points[i].x;
        out[i].y = points[i].y;
    }
}
inline void FromStored(const dynamic_array<StoredPoint2D>& stored, dynamic_array<Vector2f>& out)
{
    out.resize_uninitialized(stored.size());
    for (size_t i = 0; i < stored.size(); ++i)
        out[i] = Vector2f(stored[i].x, stored[i].y);
}
} // namespace physics2dtransfer
