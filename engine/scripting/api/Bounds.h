#pragma once
// QuarnEngine.Bounds (an axis-aligned box as centre and half-size) and QuarnEngine.BoneWeight
// (a vertex's four skinning weights and bone indices). Both are read and written in place by
// native code, so their layouts are fixed.
#include <cstdint>
#include "engine/scripting/api/Vector3.h"

namespace QuarnEngine
{
struct Bounds
{
    Vector3 m_Center;
    Vector3 m_Extents;

    Bounds() = default;
    // The size is halved into the extents.
    Bounds(Vector3 center, Vector3 size);

    Vector3 get_center() const { return m_Center; }
    void set_center(Vector3 v) { m_Center = v; }
    Vector3 get_extents() const { return m_Extents; }
    void set_extents(Vector3 v) { m_Extents = v; }
    Vector3 get_size() const;
    void set_size(Vector3 v);
    Vector3 get_min() const;
    Vector3 get_max() const;
    void SetMinMax(Vector3 min, Vector3 max);
    void Encapsulate(Vector3 point);
    // Through the native containment test; the surface counts as inside.
    bool Contains(Vector3 point) const;

    // Approximate (vector ==) on the centres, then on the extents.
    static bool Equal(const Bounds& a, const Bounds& b);
    static bool NotEqual(const Bounds& a, const Bounds& b);
    bool Equals(const managed::Object* other) const;
    int32_t GetHashCode() const;
    managed::Ref<managed::String> ToString() const;
};

struct BoneWeight
{
    float m_Weight0;
    float m_Weight1;
    float m_Weight2;
    float m_Weight3;
    int32_t m_BoneIndex0;
    int32_t m_BoneIndex1;
    int32_t m_BoneIndex2;
    int32_t m_BoneIndex3;

    int32_t GetHashCode() const;
    bool Equals(const managed::Object* other) const;
};

void RegisterBounds(managed::Image& image);
void RegisterBoneWeight(managed::Image& image);
} // namespace QuarnEngine
