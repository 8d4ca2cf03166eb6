#include "engine/scripting/behaviour/ManagedBehaviourPropertyBinding.h"

#include <cstring>
#include "engine/object/ClassTypes.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"

namespace propertybinding_detail
{
Behaviour* AsBehaviour(Object* target)
{
    return target != nullptr && target->IsDerivedFrom(&TypeStorage::Behaviour) ? static_cast<Behaviour*>(target)
                                                                               : nullptr;
}
} // namespace propertybinding_detail

float ManagedBehaviourPropertyBinding::GetFloatValue(const BoundCurve& bound) const
{
    Behaviour* b = propertybinding_detail::AsBehaviour(bound.targetObject);
    return b != nullptr && b->GetEnabled() ? 1.0f : 0.0f;
}

void ManagedBehaviourPropertyBinding::SetFloatValue(const BoundCurve& bound, float value) const
{
    if (Behaviour* b = propertybinding_detail::AsBehaviour(bound.targetObject))
        b->SetEnabled(value < -0.001f || value > 0.001f);
}

bool ManagedBehaviourPropertyBinding::GenerateBinding(const core::string& attribute, bool isPPtrCurve,
                                                      GenericBinding&) const
{
    return !isPPtrCurve && std::strcmp(attribute.c_str(), "m_Enabled") == 0;
}

const Type* ManagedBehaviourPropertyBinding::GetBindingType(Object*, const GenericBinding&, uint32_t& boundIndex) const
{
    boundIndex = 0;
    return &TypeStorage::Bool;
}
