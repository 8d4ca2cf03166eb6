#include "game/world/interaction/SkeletonBinder.h"

#include "engine/scripting/api/Component.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Transform.h"
#include "game/world/TransformFollowers.h"
#include "game/world/WorldCalls.h"
#include "game/world/interaction/InteractionCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace skeletonbinder_detail
{
std::string Fill(const char* format, const std::string& value)
{
    std::string text(format);
    const size_t at = text.find("{0}");
    if (at != std::string::npos)
        text.replace(at, 3, value);
    return text;
}
template <typename T> managed::Ref<T> As(managed::Object* o) { return managed::Ref<T>(static_cast<T*>(o)); }
} // namespace skeletonbinder_detail
namespace sbd = skeletonbinder_detail;

const char* const SkeletonBinder::kDuplicateFormat = "SkeletonBinder: bone name {0} is taken or not in the skeleton";
const char* const SkeletonBinder::kMissingBoneFormat = "SkeletonBinder: bone slot {0} is empty";
const char* const SkeletonBinder::kUnmappedBoneFormat = "SkeletonBinder: bone {0} is not in the skeleton";

void SkeletonBinder::RebuildBoneMap()
{
    boneMap.clear();
    if (WorldCalls::IsAlive(skeletonRoot.Get()))
        MapFrom(skeletonRoot.Get());
}

void SkeletonBinder::MapFrom(QuarnEngine::Transform* t)
{
    const std::string name = InteractionCalls::Name(t);
    if (boneMap.count(name) != 0)
    {
        // The first transform of a name wins; the later one's subtree stays unmapped.
        InteractionCalls::LogError(sbd::Fill(kDuplicateFormat, name));
        return;
    }
    boneMap.emplace(name, managed::Ref<QuarnEngine::Transform>(t));
    const int32_t n = t->get_childCount();
    for (int32_t i = 0; i < n; ++i)
    {
        managed::Ref<QuarnEngine::Transform> child = t->GetChild(i);
        if (child)
            MapFrom(child.Get());
    }
}

void SkeletonBinder::RebindMesh(QuarnEngine::Component* skinned)
{
    managed::Ref<managed::Array> old = InteractionCalls::Bones(skinned);
    const uint64_t n = old ? old->GetLength() : 0;
    managed::Ref<managed::Array> bones = InteractionCalls::NewTransformArray(n);
    for (uint64_t i = 0; i < n; ++i)
    {
        QuarnEngine::Transform* bone = static_cast<QuarnEngine::Transform*>(old->GetRef(int64_t(i)));
        if (!WorldCalls::IsAlive(bone))
        {
            InteractionCalls::LogWarning(sbd::Fill(kMissingBoneFormat, std::to_string(i)));
            continue;
        }
        const std::string name = InteractionCalls::Name(bone);
        auto found = boneMap.find(name);
        if (found == boneMap.end())
        {
            InteractionCalls::LogWarning(sbd::Fill(kUnmappedBoneFormat, name));
            continue;
        }
        bones->SetRef(int64_t(i), found->second.Get());
    }
    InteractionCalls::SetBones(skinned, bones.Get());
    QuarnEngine::Transform* root = skeletonRoot.Get();
    if (instantiatePart && WorldCalls::IsAlive(partRootBone.Get()))
        root = partRootBone.Get();
    else if (WorldCalls::IsAlive(rootBone.Get()))
        root = rootBone.Get();
    InteractionCalls::SetRootBone(skinned, root);
}

void SkeletonBinder::Bind(QuarnEngine::Object* gameObject)
{
    if (gameObject == nullptr)
        managed::ThrowNullReference();
    managed::Ref<managed::Array> meshes =
        InteractionCalls::GetComponentsInChildren(gameObject, QuarnEngine::SkinnedMeshRenderer::StaticClass());
    for (uint64_t i = 0; meshes && i < meshes->GetLength(); ++i)
        RebindMesh(static_cast<QuarnEngine::Component*>(meshes->GetRef(int64_t(i))));
    managed::Ref<managed::Array> attachments =
        InteractionCalls::GetComponentsInChildren(gameObject, BoneAttachment::StaticClass());
    for (uint64_t i = 0; attachments && i < attachments->GetLength(); ++i)
    {
        BoneAttachment* a = static_cast<BoneAttachment*>(attachments->GetRef(int64_t(i)));
        managed::Ref<QuarnEngine::Transform> own = WorldCalls::TransformOf(a);
        managed::Ref<QuarnEngine::Transform> parent = InteractionCalls::Parent(own.Get());
        const std::string name = parent ? InteractionCalls::Name(parent.Get()) : std::string();
        auto found = boneMap.find(name);
        if (found == boneMap.end())
        {
            InteractionCalls::LogError(sbd::Fill(kDuplicateFormat, name));
            return;
        }
        managed::Ref<QuarnEngine::Object> go = WorldCalls::GameObjectOf(a);
        managed::Ref<OffsetFollower> follower =
            sbd::As<OffsetFollower>(InteractionCalls::GetComponent(go.Get(), OffsetFollower::StaticClass()).Get());
        if (!follower)
            follower = sbd::As<OffsetFollower>(InteractionCalls::AddComponent(go.Get(), OffsetFollower::StaticClass()).Get());
        if (follower)
            follower->target = found->second;
    }
}

void SkeletonBinder::Attach(QuarnEngine::Object* gameObject)
{
    boundObject = managed::Ref<QuarnEngine::Object>(gameObject);
    Bind(gameObject);
}

void SkeletonBinder::SetRootBone(QuarnEngine::Transform* bone)
{
    if (!WorldCalls::IsAlive(boundObject.Get()))
        return;
    managed::Ref<managed::Array> meshes =
        InteractionCalls::GetComponentsInChildren(boundObject.Get(), QuarnEngine::SkinnedMeshRenderer::StaticClass());
    for (uint64_t i = 0; meshes && i < meshes->GetLength(); ++i)
        InteractionCalls::SetRootBone(static_cast<QuarnEngine::Component*>(meshes->GetRef(int64_t(i))), bone);
}

void SkeletonBinder::RestoreBindings(QuarnEngine::Object* gameObject)
{
    if (gameObject == nullptr)
        managed::ThrowNullReference();
    managed::Ref<managed::Object> snapshot =
        InteractionCalls::GetComponent(gameObject, BoneBindingSnapshot::StaticClass());
    if (WorldCalls::IsAlive(static_cast<QuarnEngine::Object*>(snapshot.Get())))
        static_cast<BoneBindingSnapshot*>(snapshot.Get())->Restore();
}

void SkeletonBinder::Awake()
{
    if (!WorldCalls::IsAlive(skeletonRoot.Get()))
        skeletonRoot = WorldCalls::TransformOf(this);
    RebuildBoneMap();
}

void SkeletonBinder::Start()
{
    if (!instantiatePart)
        return;
    if (!WorldCalls::IsAlive(partInstance.Get()) && WorldCalls::IsAlive(partPrefab.Get()))
        partInstance = InteractionCalls::Instantiate(partPrefab.Get());
    boundObject = partInstance;
    if (WorldCalls::IsAlive(partInstance.Get()))
        Bind(partInstance.Get());
}

void SkeletonBinder::DropPartInstance()
{
    if (WorldCalls::IsAlive(partInstance.Get()))
        InteractionCalls::Destroy(partInstance.Get());
    partInstance = nullptr;
}

managed::Ref<managed::Array> CopyTransformArray(managed::Array* source)
{
    if (source == nullptr)
        return managed::Ref<managed::Array>();
    managed::Ref<managed::Array> copy = InteractionCalls::NewTransformArray(source->GetLength());
    for (uint64_t i = 0; i < source->GetLength(); ++i)
        copy->SetRef(int64_t(i), source->GetRef(int64_t(i)));
    return copy;
}

void BoneBindingSnapshot::Record()
{
    if (recorded)
        return;
    recorded = true;
    managed::Ref<QuarnEngine::Object> go = WorldCalls::GameObjectOf(this);
    managed::Ref<managed::Array> meshes =
        InteractionCalls::GetComponentsInChildren(go.Get(), QuarnEngine::SkinnedMeshRenderer::StaticClass());
    for (uint64_t i = 0; meshes && i < meshes->GetLength(); ++i)
    {
        QuarnEngine::Component* m = static_cast<QuarnEngine::Component*>(meshes->GetRef(int64_t(i)));
        managed::Ref<managed::Array> bones = InteractionCalls::Bones(m);
        records.push_back(Bone{managed::Ref<QuarnEngine::Component>(m), CopyTransformArray(bones.Get()),
                               InteractionCalls::RootBone(m)});
    }
}

void BoneBindingSnapshot::Restore()
{
    if (!recorded)
        managed::ThrowNullReference();
    for (const Bone& b : records)
    {
        InteractionCalls::SetBones(b.mesh.Get(), b.bones.Get());
        InteractionCalls::SetRootBone(b.mesh.Get(), b.root.Get());
    }
}

void RegisterSkeletonBinderClasses(managed::Image& image)
{
    if (SkeletonBinder::StaticClass() != nullptr)
        return;
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::ClassBuilder<BoneAttachment>(image, gamenames::kGameNamespace, "BoneAttachment")
        .Parent(behaviour)
        .Field("bone", &BoneAttachment::bone)
        .Field("offset", &BoneAttachment::offset);
    managed::ClassBuilder<SkeletonBinder>(image, gamenames::kGameNamespace, "SkeletonBinder")
        .Parent(behaviour)
        .Field("skeletonRoot", &SkeletonBinder::skeletonRoot)
        .Field("partPrefab", &SkeletonBinder::partPrefab)
        .Field("rootBone", &SkeletonBinder::rootBone)
        .Field("instantiatePart", &SkeletonBinder::instantiatePart)
        .Field("partRootBone", &SkeletonBinder::partRootBone)
        .Method("Awake", &SkeletonBinder::Awake)
        .Method("Start", &SkeletonBinder::Start)
        .Method("OnDisable", &SkeletonBinder::OnDisable)
        .Method("OnDestroy", &SkeletonBinder::OnDestroy);
    managed::ClassBuilder<BoneBindingSnapshot>(image, gamenames::kGameNamespace, "BoneBindingSnapshot")
        .Parent(behaviour)
        .Method("Start", &BoneBindingSnapshot::Start);
}
} // namespace VelmoraGame
