#pragma once
// The object model as the animator asset fuzz target and its seed maker need it: the animation
// classes numbered, their handlers resolved, the name transfers installed.
#include "engine/animation/AnimationClip.h"
#include "engine/animation/animator/Animator.h"
#include "engine/animation/rorarur/AnimatorAssetClasses.h"
#include "engine/animation/rorarur/AnimatorController.h"
#include "engine/animation/rorarur/AnimatorOverrideController.h"
#include "engine/animation/rorarur/AvatarMask.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/NamedObjectTransfer.h"

namespace animassetsfuzz
{
inline void InitializeAnimationObjectModel()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterAnimationClipClasses();
    RegisterAnimatorAssetClasses();
    RegisterAnimatorClass();
    InitializeObjectModelRuntime();
    RegisterAndNumberNativeClasses();
    AnimationClip::RegisterFieldRenames();
    AvatarMask::RegisterFieldRenames();
    InstallObjectModelTransfers();
    AnimatorController::InitializeClass();
    AnimatorOverrideController::InitializeClass();
    InitializeAnimatorModule();
    GetMessageHandler().ResolveCallbacks();
}
} // namespace animassetsfuzz
