#pragma once
// The animation module's interface object: published with SetIAnimation while the module runs,
// it takes other modules' custom property binders into the property binding cache and makes the
// property evaluators of script playables. Bone mapping and the animator fence answer the absent
// path until the Animator component exists.
#include <cstdint>
#include "engine/object/ModuleInterfaces.h"

class KinemoAnimation : public IAnimation
{
public:
    bool MapBonesToSkeleton(Animator& animator, const int32_t* boneHashes, int32_t count, uint16_t* out) override;
    // Refused with an error outside 0 to 30.
    void RegisterAnimationBinding(const Type* type, int32_t index, IAnimationBinding* binder) override;
    JobFence* GetAnimatorFence(Animator& animator) override;
    AnimatedPropertyEvaluator* CreateAnimatedPropertyEvaluator(AnimationClip* clip, void* instance) override;
    void DestroyAnimatedPropertyEvaluator(AnimatedPropertyEvaluator*& evaluator) override;
    ~KinemoAnimation() override;
};

// The Animator component's answers to the interface's Animator slots: null until its module
// starts (the slots then take the absent path).
struct AnimatorInterfaceHooks
{
    bool (*mapBonesToSkeleton)(Animator& animator, const int32_t* boneHashes, int32_t count, uint16_t* out) = nullptr;
    JobFence* (*getAnimatorFence)(Animator& animator) = nullptr;
};
AnimatorInterfaceHooks& GetAnimatorInterfaceHooks();

// Start-up: the property binding cache (with its clean-up step) and the interface object.
// Clean-up undoes both and publishes null. Running either twice is harmless.
void AnimationModuleStartup();
void AnimationModuleCleanup();
// The module's start-up as the client calls it (the legacy component adds its steps later).
void AnimationModuleInitialize();

struct ModuleCallbacks;
// The module's entry in the client's module list: start-up at module initialisation (a no-op
// when the client started the module before the classes were initialised) and clean-up.
void RegisterAnimationModule(ModuleCallbacks& callbacks);

// For modules' registration hooks: through the published interface; nothing without it.
void RegisterCustomAnimationBinding(const Type* type, int index, IAnimationBinding* binder);
void UnregisterCustomAnimationBinding(const Type* type, int index);
