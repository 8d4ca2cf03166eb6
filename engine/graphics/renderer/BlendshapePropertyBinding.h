#pragma once
// The animation binding of blend-shape weights: curve attributes "blendShape." + channel name
// drive the weights of skinned mesh renderers. The skinned renderer and the animation module's
// registration come through hooks (null: the binding is not registered and binds nothing).
#include <cstdint>
#include "engine/player/services/GenericPropertyBinding.h"

class Mesh;

struct BlendshapeBindingHooks
{
    // The skinned mesh renderer's mesh (null when the target is not one or has none).
    Mesh* (*sharedMesh)(Object& target) = nullptr;
    float (*getWeight)(Object& target, uint32_t channel) = nullptr;
    void (*setWeight)(Object& target, uint32_t channel, float weight) = nullptr;
    // The animation module's custom binding registration for a class under a binding type.
    void (*registerBinding)(const Type* type, int customType, IAnimationBinding* binding) = nullptr;
    void (*unregisterBinding)(const Type* type, int customType) = nullptr;
};
BlendshapeBindingHooks& GetBlendshapeBindingHooks();

class BlendshapePropertyBinding : public GenericPropertyBinding
{
public:
    float GetFloatValue(const BoundCurve& bound) const override;
    void SetFloatValue(const BoundCurve& bound, float value) const override;
    void SetPPtrValue(const BoundCurve&, int32_t) const override {}
    int32_t GetPPtrValue(const BoundCurve&) const override { return 0; }
    bool GenerateBinding(const core::string& attribute, bool isPPtrCurve, GenericBinding& binding) const override;
    // BindValue: the float type and the channel index, or null.
    const Type* GetBindingType(Object* target, const GenericBinding& binding, uint32_t& boundIndex) const override;
    core::string SerializedPropertyPathFor(const GenericBinding& binding) const override;
    core::string AnimatedPropertyName(const GenericBinding&) const override { return core::string(); }

    static core::string SerializedPropertyPathToCurveAttribute(Object& target, const core::string& path);
    static core::string CurveAttributeToSerializedPath(const GenericBinding& binding);
};

const int kBlendshapeCustomBindingType = 20;
// Start-up and shutdown: one binding registered for the skinned mesh renderer when the
// animation module exists.
void InitializeBlendshapePropertyBinding();
void CleanupBlendshapePropertyBinding();
