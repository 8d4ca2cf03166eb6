#pragma once
// The managed Motion, AnimationClip and RuntimeAnimatorController classes and the asset entries that the clip's event and curve calls do not cover: clip
// creation, length, frame rate, wrap mode, bounds, legacy and human flags, emptiness, root
// motion, sampling on a game object, Motion.isLooping, a controller's clips and the override
// controller's clip by name.
#include "engine/scripting/api/QuarnEngineObject.h"

class AnimationClip;
class GameObject;

namespace managed
{
class Image;
}

namespace QuarnEngine
{
class Motion : public Object
{
    MANAGED_OBJECT(Motion)
};
class AnimationClip : public Motion
{
    MANAGED_OBJECT(AnimationClip)
};
class RuntimeAnimatorController : public Object
{
    MANAGED_OBJECT(RuntimeAnimatorController)
};
// Registers the three classes in the image unless they are there already (the override
// controller's managed class belongs to the Animator's scripting side).
void RegisterAnimationAssetClasses(managed::Image& image);
} // namespace QuarnEngine

// Sampling a clip on a game object belongs to the Animator's scripting side; null (nothing
// sampled) until it is filled.
struct AnimationAssetScriptingHooks
{
    void (*sampleClip)(GameObject& gameObject, AnimationClip& clip, float time, int32_t wrapMode) = nullptr;
};
AnimationAssetScriptingHooks& GetAnimationAssetScriptingHooks();

void RegisterAnimationAssetScriptingCalls();
