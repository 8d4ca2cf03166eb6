#pragma once
// Stored-field proxies of the 2D physics classes' transfers (included by transfer sources only).
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/Polygon2D.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/math/Vector2f.h"
#include "engine/object/serialize/SerializeTraits.h"

class Object;

namespace physics2dtransfer
{
// The class factory of a 2D physics component.
template <class T>
Object* Produce(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) T(label);
}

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

// A stored polygon: "Polygon2D" with "m_Paths", a list of point lists.
struct PolygonField2D
{
    dynamic_array<dynamic_array<StoredPoint2D>>* paths;
    static const char* GetTypeString() { return "Polygon2D"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(*paths, "m_Paths");
    }
};

// A Polygon2D field in its stored form, written from and read into the polygon.
template <class TransferFunction>
void TransferPolygon2D(TransferFunction& transfer, Polygon2D& polygon, const char* name, uint32_t metaFlags = 0)
{
    dynamic_array<dynamic_array<StoredPoint2D>> stored(kMemTempAlloc);
    if (!transfer.IsReading())
    {
        stored.resize_initialized(size_t(polygon.GetPathCount()), dynamic_array<StoredPoint2D>(kMemTempAlloc));
        for (int i = 0; i < polygon.GetPathCount(); ++i)
            ToStored(polygon.GetPath(i), stored[size_t(i)]);
    }
    PolygonField2D field{&stored};
    transfer.Transfer(field, name, metaFlags);
    if (transfer.IsReading())
    {
        polygon.SetPathCount(int(stored.size()));
        Polygon2DPath path(kMemTempAlloc);
        for (size_t i = 0; i < stored.size(); ++i)
        {
            FromStored(stored[i], path);
            polygon.SetPath(int(i), path);
        }
    }
}
} // namespace physics2dtransfer
