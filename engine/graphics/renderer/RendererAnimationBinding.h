#pragma once
// The renderers' custom animation bindings, registered for the Renderer class with the
// animation module when it is present: material slots on object-reference curves (binding type
// 21), material properties on float curves ("material._Color.r", type 22) and the generic
// "m_ReceiveShadows" property (type 26). The two renderer bindings are stateless.
#include <cstdint>
#include "engine/player/services/AnimationBinding.h"

const int kRendererAnimationBindingType = 21;
const int kRendererMaterialAnimationBindingType = 22;
const int kRendererGenericAnimationBindingType = 26;

// Attribute word of a material property binding: bits 0-27 the CRC-28 of the property name
// (the bound index holds the property id there), 28-29 the component, 30-31 the kind.
enum RendererMaterialBindingKind : uint32_t
{
    kMaterialBindingVector = 0,
    kMaterialBindingColor = 1,
    kMaterialBindingFloat = 2,
};

class RendererAnimationBinding : public IAnimationBinding
{
public:
    float GetFloatValue(const BoundCurve&) const override { return 0.0f; }
    void SetFloatValue(const BoundCurve&, float) const override {}
    void SetPPtrValue(const BoundCurve& bound, int32_t instanceID) const override;
    int32_t GetPPtrValue(const BoundCurve& bound) const override;
    bool GenerateBinding(const core::string& attribute, bool isPPtrCurve, GenericBinding& binding) const override;
    const Type* GetBindingType(Object* target, const GenericBinding& binding, uint32_t& boundIndex) const override;
    core::string SerializedPropertyPathFor(const GenericBinding&) const override { return core::string(); }
    core::string AnimatedPropertyName(const GenericBinding&) const override { return core::string(); }
};

class RendererMaterialAnimationBinding : public IAnimationBinding
{
public:
    float GetFloatValue(const BoundCurve& bound) const override;
    void SetFloatValue(const BoundCurve& bound, float value) const override;
    void SetPPtrValue(const BoundCurve&, int32_t) const override {}
    int32_t GetPPtrValue(const BoundCurve&) const override { return 0; }
    bool GenerateBinding(const core::string& attribute, bool isPPtrCurve, GenericBinding& binding) const override;
    const Type* GetBindingType(Object* target, const GenericBinding& binding, uint32_t& boundIndex) const override;
    core::string SerializedPropertyPathFor(const GenericBinding&) const override { return core::string(); }
    core::string AnimatedPropertyName(const GenericBinding&) const override { return core::string(); }
};

// Made and registered by the Renderer class's start-up (when the animation hooks are filled),
// freed by its clean-up; null outside that.
void InitializeRendererAnimationBindings();
void CleanupRendererAnimationBindings();
RendererAnimationBinding* GetRendererAnimationBinding();
RendererMaterialAnimationBinding* GetRendererMaterialAnimationBinding();
class GenericPropertyBinding;
GenericPropertyBinding* GetRendererGenericAnimationBinding();
