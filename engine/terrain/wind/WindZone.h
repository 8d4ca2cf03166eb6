#pragma once
// Wind zones: the component that puts wind into a scene (directional along its forward axis, or
// spherical away from its position within a radius), the process-wide list of enabled zones that
// the tree wind, simple tree wind and the particles' external forces read, and the force sum.
#include <cstdint>
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/object/Behaviour.h"

class WindZone;

// One link of the intrusive circular list. Unlinked: both pointers null.
struct WindZoneLink
{
    WindZoneLink* previous = nullptr;
    WindZoneLink* next = nullptr;
    WindZone* zone = nullptr;

    bool IsLinked() const { return next != nullptr; }
    // Takes the link out of its list; nothing when unlinked.
    void Unlink();
};

// The enabled zones. The head exists from the runtime's initialisation (order 0) to its
// clean-up; its destruction nulls the links of zones still listed without touching the zones.
class WindZoneList
{
public:
    WindZoneList();
    ~WindZoneList();
    WindZoneList(const WindZoneList&) = delete;
    WindZoneList& operator=(const WindZoneList&) = delete;

    void PushBack(WindZoneLink& link);
    bool IsEmpty() const { return m_Head.next == &m_Head; }
    size_t Count() const;
    // Front to back: for (WindZoneLink* l = list.First(); l != list.End(); l = l->next).
    WindZoneLink* First() const { return m_Head.next; }
    const WindZoneLink* End() const { return &m_Head; }

private:
    WindZoneLink m_Head;
};

// The list of enabled zones; null before the runtime's initialisation and after its clean-up.
WindZoneList* GetWindZones();
// Registers the list's creation and destruction (order 0, label Physics); once.
void SetUpWindZoneList();
// Creates and destroys the list (what the registered order-0 pair does).
void CreateWindZoneList();
void DestroyWindZoneList();

class WindZone : public Behaviour
{
public:
    enum Mode
    {
        kDirectional = 0,
        kSpherical = 1,
    };

    explicit WindZone(MemLabelId label);
    ~WindZone() override;
    static void RegisterClass();
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    void AddToManager() override;
    void RemoveFromManager() override;

    // The zone's input to the tree wind: false when a spherical zone does not reach the bounds.
    bool GetSpeedTreeWind(const AABB& bounds, Vector3f& direction, float& weight) const;
    // The force on a tree that is no tree-wind tree: (k main direction, k turbulence).
    Vector4f ComputeWindForce(const AABB& bounds, float time) const;

    int32_t GetMode() const { return m_Mode; }
    void SetMode(int32_t mode) { m_Mode = mode; }
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius) { m_Radius = radius; }
    float GetWindMain() const { return m_WindMain; }
    void SetWindMain(float value) { m_WindMain = value; }
    float GetWindTurbulence() const { return m_WindTurbulence; }
    void SetWindTurbulence(float value) { m_WindTurbulence = value; }
    float GetWindPulseMagnitude() const { return m_WindPulseMagnitude; }
    void SetWindPulseMagnitude(float value) { m_WindPulseMagnitude = value; }
    float GetWindPulseFrequency() const { return m_WindPulseFrequency; }
    void SetWindPulseFrequency(float value) { m_WindPulseFrequency = value; }
    const WindZoneLink& GetLink() const { return m_Link; }

    Vector3f GetPosition() const;
    // The transform's forward axis, normalised.
    Vector3f GetDirection() const;

private:
    // The direction from P to the bounds' sample point, zero when they coincide.
    bool SphericalFactor(const AABB& bounds, float& reach, Vector3f& direction) const;

    int32_t m_Mode;
    float m_Radius;
    float m_WindMain;
    float m_WindTurbulence;
    float m_WindPulseMagnitude;
    float m_WindPulseFrequency;
    WindZoneLink m_Link;
};

// The time since the level was loaded (the time manager's game time plus its load offset); 0
// without a time manager.
double GetWindZoneTime();
// Sum of ComputeWindForce over the list at the time since level load; zero without zones.
Vector4f ComputeWindZonesForce(const WindZoneList* list, const AABB& bounds);
// Hands the zones to the particles' external forces.
void InstallParticleWindZoneServices();
