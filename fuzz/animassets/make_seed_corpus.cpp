// Writes the seed corpus of the animator asset fuzz target: a controller with a two-layer
// constant, names, clips and behaviour ranges, an empty controller, an override with pairs, an
// empty avatar, masks with and without elements, and legacy Animation components, each behind the selector byte of the binary
// and the type-tree reader (run by hand when a stored form grows).
#include <cstdio>
#include <string>
#include "engine/animation/kinemo/KinemoMemory.h"
#include "engine/animation/rorarur/Avatar.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "fuzz/animassets/AnimAssetsFuzzSupport.h"
#include "tests/engine/animation/kinemo/ControllerTestSupport.h"

namespace animassetsseeds
{
void Save(const std::string& directory, const char* name, uint8_t selector, Object& object)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer writer;
    writer.GetCachedWriter().InitWrite(cacher);
    object.Transfer(writer);
    writer.GetCachedWriter().CompleteWriting();
    const uint8_t readers[2] = {0, 8};
    const char* suffix[2] = {"-binary", "-typetree"};
    for (int r = 0; r < 2; ++r)
    {
        const std::string path = directory + "/" + name + suffix[r];
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            continue;
        const uint8_t first = uint8_t(selector | readers[r]);
        std::fwrite(&first, 1, 1, file);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

template <typename T>
T* Make(const char* name)
{
    T* object = static_cast<T*>(Object::Produce(TypeOf<T>(), 0, kMemBaseObject, kCreateObjectDefault));
    object->SetName(name);
    return object;
}
} // namespace animassetsseeds

int main(int argc, char** argv)
{
    namespace s = animassetsseeds;
    const std::string directory = argc > 1 ? argv[1] : "fuzz/animassets/corpus";
    animassetsfuzz::InitializeAnimationObjectModel();

    AnimatorController* controller = s::Make<AnimatorController>("SeedController");
    kinemo::memory::KinemoAllocator allocator(kMemAnimation);
    controller->GetStore().CopyConstant(*ctrltest::MakeSampleController(allocator));
    for (int32_t i = 0; i < 7; ++i)
        controller->GetClipList().push_back(PPtr<AnimationClip>(i));
    controller->GetNameTable()[0x1234] = "Idle";
    controller->GetNameTable()[0x5678] = "Base Layer";
    kinemo::StateKeyRangePair pair;
    pair.first.m_StateID = 0x1234;
    pair.first.m_LayerIndex = 0;
    pair.second.m_StartIndex = 0;
    pair.second.m_Count = 2;
    controller->GetBehaviourDescription().m_StateMachineBehaviourRanges.push_back(pair);
    controller->GetBehaviourDescription().m_StateMachineBehaviourIndices.push_back(0);
    controller->GetBehaviourDescription().m_StateMachineBehaviourIndices.push_back(3);
    controller->GetBehaviourList().push_back(PPtr<Object>(0));
    s::Save(directory, "controller", 0, *controller);
    s::Save(directory, "controller-empty", 0, *s::Make<AnimatorController>(""));

    AnimatorOverrideController* over = s::Make<AnimatorOverrideController>("SeedOverride");
    over->GetClips().push_back(AnimationClipOverride{PPtr<AnimationClip>(1), PPtr<AnimationClip>(2)});
    over->GetClips().push_back(AnimationClipOverride{PPtr<AnimationClip>(3), PPtr<AnimationClip>(4)});
    s::Save(directory, "override", 1, *over);

    Avatar* avatar = s::Make<Avatar>("SeedAvatar");
    avatar->GetNameTable()[7] = "Hips";
    s::Save(directory, "avatar-empty", 2, *avatar);

    AvatarMask* mask = s::Make<AvatarMask>("SeedMask");
    s::Save(directory, "mask-plain", 3, *mask);
    mask->GetMask()[4] = 0;
    mask->GetElements().push_back(TransformMaskElement{core::string("Hips"), 1.0f});
    mask->GetElements().push_back(TransformMaskElement{core::string("Hips/Spine"), 0.25f});
    s::Save(directory, "mask", 3, *mask);

    // The legacy Animation component: two clips (ids that map onto the generated legacy clips),
    // culling by renderers, animating in the fixed step.
    Animation* animation = static_cast<Animation*>(Object::Produce(&TypeStorage::Animation, 0, kMemBaseObject,
                                                                   kCreateObjectDefault));
    animation->SetClip(PPtr<AnimationClip>(4));
    animation->SetClips({PPtr<AnimationClip>(4), PPtr<AnimationClip>(5), PPtr<AnimationClip>(6)});
    animation->SetCullingType(1);
    s::Save(directory, "legacyanimation", 0x10, *animation);
    animation->SetClips({});
    animation->SetAnimatePhysics(true);
    s::Save(directory, "legacyanimation-empty", 0x10, *animation);
    Animator* animator = static_cast<Animator*>(Object::Produce(TypeOf<Animator>(), 0, kMemBaseObject, kCreateObjectDefault));
    animator->m_CullingMode = 1;
    animator->m_UpdateMode = 2;
    animator->m_ApplyRootMotion = true;
    animator->m_Controller = PPtr<RuntimeAnimatorController>(controller);
    s::Save(directory, "animator", 0x20, *animator);
    // Directors: bindings, an unsorted reference table, loop mode; and an empty one.
    PlayableDirector* director = static_cast<PlayableDirector*>(
        Object::Produce(TypeOf<PlayableDirector>(), 0, kMemBaseObject, kCreateObjectDefault));
    s::Save(directory, "director-empty", 0x40, *director);
    director->m_PlayableAsset = PPtr<Object>(3);
    director->m_WrapMode = 1;
    director->m_InitialTime = 0.5;
    director->m_SceneBindings.push_back(DirectorGenericBinding{PPtr<Object>(3), PPtr<Object>(4)});
    director->m_SceneBindings.push_back(DirectorGenericBinding{PPtr<Object>(5), PPtr<Object>(0)});
    for (int32_t id : {7, 3, 5})
        director->m_ExposedReferences.m_References.push_back(ExposedReferenceEntry{id, PPtr<Object>(id + 1)});
    s::Save(directory, "director", 0x40, *director);
    return 0;
}
