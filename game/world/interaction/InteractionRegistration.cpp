#include "game/world/interaction/InteractionRegistration.h"

#include "game/world/interaction/SkeletonBinder.h"

namespace VelmoraGame
{
void RegisterInteractionClasses(managed::Image& image)
{
    RegisterSkeletonBinderClasses(image);
}

std::vector<managed::Class*> InteractionClasses()
{
    return {BoneAttachment::StaticClass(), SkeletonBinder::StaticClass(), BoneBindingSnapshot::StaticClass()};
}
} // namespace VelmoraGame
