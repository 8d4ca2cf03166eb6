#include "engine/animation/rorarur/AnimatorAssetClasses.h"
#include "engine/animation/rorarur/AnimatorController.h"
#include "engine/animation/rorarur/AnimatorOverrideController.h"
#include "engine/animation/rorarur/Avatar.h"
#include "engine/animation/rorarur/AvatarMask.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"

namespace animatorassetclasses_detail
{
template <typename T>
Object* Produce(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) T(label);
}

template <typename T>
void Register(Type& storage, ClassFunction initialize)
{
    ClassImplementation implementation;
    implementation.factory = &Produce<T>;
    implementation.size = int32_t(sizeof(T));
    implementation.initializeClass = initialize;
    SetClassImplementation(storage, implementation);
}
} // namespace animatorassetclasses_detail

void RegisterAnimatorAssetClasses()
{
    namespace d = animatorassetclasses_detail;
    d::Register<AnimatorController>(TypeStorage::AnimatorController, &AnimatorController::InitializeClass);
    d::Register<AnimatorOverrideController>(TypeStorage::AnimatorOverrideController,
                                            &AnimatorOverrideController::InitializeClass);
    d::Register<Avatar>(TypeStorage::Avatar, nullptr);
    d::Register<AvatarMask>(TypeStorage::AvatarMask, &AvatarMask::RegisterFieldRenames);
}
