#include "engine/terrain/wind/WindZone.h"

#include <cmath>
#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/core/utility/RuntimeStatic.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleWindZones.h"
#include "engine/player/input/TimeManager.h"

void WindZoneLink::Unlink()
{
    if (next == nullptr)
        return;
    previous->next = next;
    next->previous = previous;
    previous = nullptr;
    next = nullptr;
}

WindZoneList::WindZoneList()
{
    m_Head.previous = &m_Head;
    m_Head.next = &m_Head;
}

WindZoneList::~WindZoneList()
{
    // Zones outlive the list: each keeps null links, so its later unlink does nothing.
    WindZoneLink* link = m_Head.next;
    while (link != nullptr && link != &m_Head)
    {
        WindZoneLink* following = link->next;
        link->previous = nullptr;
        link->next = nullptr;
        link = following;
    }
    m_Head.previous = nullptr;
    m_Head.next = nullptr;
}

void WindZoneList::PushBack(WindZoneLink& link)
{
    link.Unlink();
    link.previous = m_Head.previous;
    link.next = &m_Head;
    m_Head.previous->next = &link;
    m_Head.previous = &link;
}

size_t WindZoneList::Count() const
{
    size_t n = 0;
    for (const WindZoneLink* l = m_Head.next; l != &m_Head; l = l->next)
        ++n;
    return n;
}

namespace windzone_detail
{
// Created when the registered initialisers run (order 0, before the wind run time at order 1).
RuntimeStatic<WindZoneList>& WindZoneListStatic()
{
    static RuntimeStatic<WindZoneList> s_WindZoneList("Terrain", "WindZoneList", kRuntimeStaticConstructOnInitialize,
                                                      0, kMemPhysics, 16);
    return s_WindZoneList;
}

Object* ProduceWindZone(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) WindZone(label);
}

float FiniteOr(float value, float fallback, int& replaced)
{
    if (std::isfinite(value))
        return value;
    ++replaced;
    return fallback;
}

size_t ActiveZoneCount()
{
    WindZoneList* list = GetWindZones();
    return list != nullptr ? list->Count() : 0;
}

bool GetZone(size_t index, ParticleWindZoneSource& out)
{
    WindZoneList* list = GetWindZones();
    if (list == nullptr)
        return false;
    size_t i = 0;
    for (WindZoneLink* l = list->First(); l != list->End(); l = l->next, ++i)
    {
        if (i != index)
            continue;
        const WindZone& zone = *l->zone;
        Transform* transform = zone.GetGameObjectPtr() != nullptr ? zone.GetGameObject().QueryTransform() : nullptr;
        if (transform != nullptr)
            out.localToWorld = transform->GetLocalToWorldMatrix();
        else
            out.localToWorld.SetIdentity();
        out.mode = zone.GetMode();
        out.radius = zone.GetRadius();
        out.windMain = zone.GetWindMain();
        out.windPulseMagnitude = zone.GetWindPulseMagnitude();
        out.windPulseFrequency = zone.GetWindPulseFrequency();
        return true;
    }
    return false;
}
} // namespace windzone_detail

void SetUpWindZoneList()
{
    windzone_detail::WindZoneListStatic();
}
WindZoneList* GetWindZones()
{
    return windzone_detail::WindZoneListStatic().Get();
}
void CreateWindZoneList()
{
    windzone_detail::WindZoneListStatic().Create();
}
void DestroyWindZoneList()
{
    windzone_detail::WindZoneListStatic().Destroy();
}

WindZone::WindZone(MemLabelId label) : Behaviour(label)
{
    m_Link.zone = this;
    Reset();
}

WindZone::~WindZone()
{
    m_Link.Unlink();
}

void WindZone::RegisterClass()
{
    ClassImplementation implementation;
    implementation.factory = windzone_detail::ProduceWindZone;
    implementation.size = int32_t(sizeof(WindZone));
    SetClassImplementation(TypeStorage::WindZone, implementation);
}

void WindZone::Reset()
{
    Behaviour::Reset();
    m_Mode = kDirectional;
    m_Radius = 20.0f;
    m_WindMain = 1.0f;
    m_WindTurbulence = 1.0f;
    m_WindPulseMagnitude = 0.5f;
    m_WindPulseFrequency = 0.01f;
}

const Type* WindZone::GetTypeRecord() const
{
    return &TypeStorage::WindZone;
}
const Type* WindZone::GetTypeStatic()
{
    return &TypeStorage::WindZone;
}

template <class TransferFunction>
void WindZone::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_Mode, "m_Mode");
        transfer.Transfer(m_Radius, "m_Radius");
        transfer.Transfer(m_WindMain, "m_WindMain");
        transfer.Transfer(m_WindTurbulence, "m_WindTurbulence");
        transfer.Transfer(m_WindPulseMagnitude, "m_WindPulseMagnitude");
        transfer.Transfer(m_WindPulseFrequency, "m_WindPulseFrequency");
        if (transfer.IsReading())
        {
            // Values from a file: a non-finite one would reach the trees' shaders and the particles.
            using windzone_detail::FiniteOr;
            int replaced = 0;
            m_Radius = FiniteOr(m_Radius, 20.0f, replaced);
            m_WindMain = FiniteOr(m_WindMain, 1.0f, replaced);
            m_WindTurbulence = FiniteOr(m_WindTurbulence, 1.0f, replaced);
            m_WindPulseMagnitude = FiniteOr(m_WindPulseMagnitude, 0.5f, replaced);
            m_WindPulseFrequency = FiniteOr(m_WindPulseFrequency, 0.01f, replaced);
            if (replaced != 0)
                WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID(),
                                    "Wind zone: %d non-finite values replaced by their defaults", replaced);
        }
    }
}

void WindZone::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void WindZone::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void WindZone::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void WindZone::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void WindZone::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void WindZone::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void WindZone::AddToManager()
{
    if (WindZoneList* list = GetWindZones())
        list->PushBack(m_Link);
}

void WindZone::RemoveFromManager()
{
    m_Link.Unlink();
}

Vector3f WindZone::GetPosition() const
{
    Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObject().QueryTransform() : nullptr;
    return transform != nullptr ? transform->GetPosition() : Vector3f();
}

Vector3f WindZone::GetDirection() const
{
    Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObject().QueryTransform() : nullptr;
    const Vector3f forward = transform != nullptr ? transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f))
                                                  : Vector3f(0.0f, 0.0f, 1.0f);
    const float length = Magnitude(forward);
    return length > 0.0f ? forward / length : Vector3f();
}

bool WindZone::SphericalFactor(const AABB& bounds, float& reach, Vector3f& direction) const
{
    const Vector3f p = GetPosition();
    const float d2 = CalculateSqrDistancePointAABB(p, bounds);
    reach = 1.0f - d2 / (m_Radius * m_Radius);
    if (!(reach > 0.0f))
        return false;
    const Vector3f q(bounds.center.x, bounds.center.y + 0.5f * bounds.extent.y, bounds.center.z);
    const Vector3f toSample = q - p;
    const float length = Magnitude(toSample);
    // A zone standing on the sample point has no direction to blow in.
    direction = length > 0.0f ? toSample / length : Vector3f();
    return true;
}

bool WindZone::GetSpeedTreeWind(const AABB& bounds, Vector3f& direction, float& weight) const
{
    if (m_Mode == kSpherical)
    {
        float reach;
        if (!SphericalFactor(bounds, reach, direction))
            return false;
    }
    else
        direction = GetDirection();
    weight = m_WindMain;
    return true;
}

Vector4f WindZone::ComputeWindForce(const AABB& bounds, float time) const
{
    const float phase = time * 3.1415927f * m_WindPulseFrequency + 0.1f * bounds.center.x + 0.1f * bounds.center.z;
    float k = m_WindPulseMagnitude * 0.333f * (std::cos(phase) + std::cos(0.375f * phase) + std::cos(0.05f * phase)) +
              1.0f;
    Vector3f direction;
    if (m_Mode == kSpherical)
    {
        float reach;
        if (!SphericalFactor(bounds, reach, direction))
            return Vector4f();
        k *= reach;
    }
    else
        direction = GetDirection();
    const Vector3f force = direction * (k * m_WindMain);
    return Vector4f(force.x, force.y, force.z, k * m_WindTurbulence);
}

double GetWindZoneTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetTimeSinceSceneLoad() : 0.0;
}

Vector4f ComputeWindZonesForce(const WindZoneList* list, const AABB& bounds)
{
    Vector4f sum;
    if (list == nullptr)
        return sum;
    const float t = float(GetWindZoneTime());
    for (const WindZoneLink* l = list->First(); l != list->End(); l = l->next)
    {
        const Vector4f f = l->zone->ComputeWindForce(bounds, t);
        sum.x += f.x;
        sum.y += f.y;
        sum.z += f.z;
        sum.w += f.w;
    }
    return sum;
}

void InstallParticleWindZoneServices()
{
    ParticleWindZoneServices& services = GetParticleWindZoneServices();
    services.activeZoneCount = &windzone_detail::ActiveZoneCount;
    services.getZone = &windzone_detail::GetZone;
    services.windTime = &GetWindZoneTime;
}
