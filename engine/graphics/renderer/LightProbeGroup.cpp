#include "engine/graphics/renderer/LightProbeGroup.h"

#include <cmath>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"

// The process-wide circular list of enabled groups; the head is a sentinel with no owner.
struct LightProbeGroupList
{
    LightProbeGroup* first = nullptr;
    int count = 0;

    void Unlink(LightProbeGroup& group)
    {
        if (group.m_Prev == nullptr)
            return;
        if (group.m_Next == &group)
        {
            first = nullptr;
        }
        else
        {
            group.m_Prev->m_Next = group.m_Next;
            group.m_Next->m_Prev = group.m_Prev;
            if (first == &group)
                first = group.m_Next;
        }
        group.m_Next = nullptr;
        group.m_Prev = nullptr;
        --count;
    }
    void PushFront(LightProbeGroup& group)
    {
        if (first == nullptr)
        {
            group.m_Next = &group;
            group.m_Prev = &group;
        }
        else
        {
            group.m_Next = first;
            group.m_Prev = first->m_Prev;
            first->m_Prev->m_Next = &group;
            first->m_Prev = &group;
        }
        first = &group;
        ++count;
    }
};

namespace lightprobegroup_detail
{
LightProbeGroupList g_EnabledGroups;

Object* ProduceLightProbeGroup(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) LightProbeGroup(label);
}
} // namespace lightprobegroup_detail

LightProbeGroup::LightProbeGroup(MemLabelId label) : Behaviour(label), m_Next(nullptr), m_Prev(nullptr) {}

LightProbeGroup::~LightProbeGroup()
{
    lightprobegroup_detail::g_EnabledGroups.Unlink(*this);
}

const Type* LightProbeGroup::GetTypeRecord() const
{
    return &TypeStorage::LightProbeGroup;
}

const Type* LightProbeGroup::GetTypeStatic()
{
    return &TypeStorage::LightProbeGroup;
}

void LightProbeGroup::AddToManager()
{
    LightProbeGroupList& list = lightprobegroup_detail::g_EnabledGroups;
    list.Unlink(*this);
    list.PushFront(*this);
}

void LightProbeGroup::RemoveFromManager()
{
    lightprobegroup_detail::g_EnabledGroups.Unlink(*this);
}

LightProbeGroup* LightProbeGroup::GetFirstEnabled()
{
    return lightprobegroup_detail::g_EnabledGroups.first;
}

LightProbeGroup* LightProbeGroup::GetNextEnabled() const
{
    const LightProbeGroupList& list = lightprobegroup_detail::g_EnabledGroups;
    return m_Next == list.first ? nullptr : m_Next;
}

int LightProbeGroup::GetEnabledCount()
{
    return lightprobegroup_detail::g_EnabledGroups.count;
}

void RegisterLightProbeGroupClass()
{
    ClassImplementation implementation;
    implementation.factory = lightprobegroup_detail::ProduceLightProbeGroup;
    implementation.size = int32_t(sizeof(LightProbeGroup));
    SetClassImplementation(TypeStorage::LightProbeGroup, implementation);
}

Vector3f CalculateBarycentricCoordinates(const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& p)
{
    const Vector3f e1(b.x - a.x, b.y - a.y, b.z - a.z);
    const Vector3f e2(c.x - a.x, c.y - a.y, c.z - a.z);
    const Vector3f n(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    int u, v;
    float d;
    if (ax >= ay && ax >= az)
    {
        u = 1;
        v = 2;
        d = n.x;
    }
    else if (ay >= ax && ay >= az)
    {
        u = 0;
        v = 2;
        d = -n.y;
    }
    else
    {
        u = 0;
        v = 1;
        d = n.z;
    }
    const float r = 1.0f / d;
    const float pu = p[u], pv = p[v];
    const float bu = b[u], bv = b[v], cu = c[u], cv = c[v], au = a[u], av = a[v];
    const float wa = r * ((pu - bu) * (bv - cv) - (bu - cu) * (pv - bv));
    const float wb = r * ((pu - cu) * (cv - av) - (cu - au) * (pv - cv));
    return Vector3f(wa, wb, 1.0f - wa - wb);
}
