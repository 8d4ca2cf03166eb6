#pragma once
// The light probe group component (class 220): marks a game object as a group of light probes.
// In the player it carries no data of its own and only keeps the process-wide list of enabled
// groups, most recently enabled first. Also the barycentric helper the probe interpolation uses
// for positions outside the probes' tetrahedral hull. Main thread only.
#include "engine/core/math/Vector3f.h"
#include "engine/object/Behaviour.h"

class LightProbeGroup : public Behaviour
{
public:
    explicit LightProbeGroup(MemLabelId label);
    ~LightProbeGroup() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void AddToManager() override;
    void RemoveFromManager() override;
    bool IsInEnabledList() const { return m_Prev != nullptr; }

    // The enabled groups, most recently enabled first.
    static LightProbeGroup* GetFirstEnabled();
    LightProbeGroup* GetNextEnabled() const;
    static int GetEnabledCount();

private:
    // Intrusive circular list link; both null when unlinked.
    LightProbeGroup* m_Next;
    LightProbeGroup* m_Prev;
    friend struct LightProbeGroupList;
};

// Weights of p's projection along the triangle's dominant normal axis for A, B and C; they sum
// to 1 (not finite for a triangle of zero area).
Vector3f CalculateBarycentricCoordinates(const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& p);

void RegisterLightProbeGroupClass();
