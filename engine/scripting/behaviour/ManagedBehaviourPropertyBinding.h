#pragma once
// Lets animation drive the enabled flag of script behaviours: the attribute "m_Enabled" on a
// float curve, read as 1 or 0 and written as enabled when the value is outside [-0.001, 0.001].
#include "engine/player/services/AnimationBinding.h"

class ManagedBehaviourPropertyBinding : public IAnimationBinding
{
public:
    // The animation module's binding id for ManagedBehaviour.
    static const int kBindingID = 24;

    float GetFloatValue(const BoundCurve& bound) const override;
    void SetFloatValue(const BoundCurve& bound, float value) const override;
    void SetPPtrValue(const BoundCurve&, int32_t) const override {}
    int32_t GetPPtrValue(const BoundCurve&) const override { return 0; }
    bool GenerateBinding(const core::string& attribute, bool isPPtrCurve, GenericBinding& binding) const override;
    const Type* GetBindingType(Object* target, const GenericBinding& binding, uint32_t& boundIndex) const override;
    core::string SerializedPropertyPathFor(const GenericBinding&) const override { return core::string(); }
    core::string AnimatedPropertyName(const GenericBinding&) const override { return core::string(); }
};
