#pragma once
// The object model as the animator asset fuzz target (with the legacy Animation component) and its seed maker need it: the animation
// classes numbered, their handlers resolved, the name transfers installed.
#include "engine/animation/AnimationClip.h"
#include "engine/animation/legacy/Animation.h"
#include "engine/object/Behaviour.h"
#include "engine/object/GameObject.h"
#include "engine/object/TagManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/animation/animator/Animator.h"
#include "engine/animation/director/component/PlayableDirector.h"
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
    // The legacy Animation component and the hierarchy it animates.
    RegisterLegacyAnimationClasses();
    SetGameObjectClassImplementation();
    SetBehaviourClassImplementation();
    SetTransformClassImplementations();
    TagManager::RegisterClassImplementation();
    RegisterAnimatorClass();
    RegisterPlayableDirectorClass();
    InitializeObjectModelRuntime();
    RegisterAndNumberNativeClasses();
    AnimationClip::RegisterFieldRenames();
    AvatarMask::RegisterFieldRenames();
    InstallObjectModelTransfers();
    AnimatorController::InitializeClass();
    AnimatorOverrideController::InitializeClass();
    Animation::InitializeClass();
    InitializeAnimatorModule();
    GetMessageHandler().ResolveCallbacks();
}
} // namespace animassetsfuzz
