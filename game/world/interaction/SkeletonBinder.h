#pragma once
// Skinned parts bound onto a character's skeleton by bone name: SkeletonBinder (the bone map,
// rebinding a part's skinned meshes and its bone attachments, the root bone swap the cutscene
// player uses), BoneAttachment (the marker an attachment carries: a bone and an offset; the
// OffsetFollower beside it receives the mapped bone) and BoneBindingSnapshot (a part's own
// bindings recorded at start, restored on request).
#include <string>
#include <unordered_map>
#include <vector>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector3.h"

namespace managed
{
class Array;
class Image;
} // namespace managed

namespace QuarnEngine
{
class Component;
class Object;
class Transform;
} // namespace QuarnEngine

namespace VelmoraGame
{
class BoneAttachment : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(BoneAttachment)
public:
    managed::Ref<QuarnEngine::Transform> bone;
    QuarnEngine::Vector3 offset{0, 0, 0};
};

class SkeletonBinder : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(SkeletonBinder)
public:
    managed::Ref<QuarnEngine::Transform> skeletonRoot;
    managed::Ref<QuarnEngine::Object> partPrefab;
    managed::Ref<QuarnEngine::Transform> rootBone;
    bool instantiatePart = false;
    managed::Ref<QuarnEngine::Transform> partRootBone;
    std::unordered_map<std::string, managed::Ref<QuarnEngine::Transform>> boneMap;
    managed::Ref<QuarnEngine::Object> partInstance;
    managed::Ref<QuarnEngine::Object> boundObject;

    static const char* const kDuplicateFormat;
    static const char* const kMissingBoneFormat;
    static const char* const kUnmappedBoneFormat;

    void RebuildBoneMap();
    void Bind(QuarnEngine::Object* gameObject);
    void Attach(QuarnEngine::Object* gameObject);
    void SetRootBone(QuarnEngine::Transform* bone);
    void ResetRootBone() { SetRootBone(skeletonRoot.Get()); }
    QuarnEngine::Object* PartPrefab() const { return partPrefab.Get(); }
    QuarnEngine::Transform* PartRootBone() const { return partRootBone.Get(); }
    static void RestoreBindings(QuarnEngine::Object* gameObject);

    void Awake();
    void Start();
    void OnDisable() { DropPartInstance(); }
    void OnDestroy() { DropPartInstance(); }

private:
    void MapFrom(QuarnEngine::Transform* t);
    void RebindMesh(QuarnEngine::Component* skinned);
    void DropPartInstance();
};

// One skinned mesh's binding: the renderer, a private copy of its bones and its root bone.
struct Bone
{
    managed::Ref<QuarnEngine::Component> mesh;
    managed::Ref<managed::Array> bones;
    managed::Ref<QuarnEngine::Transform> root;
};

class BoneBindingSnapshot : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(BoneBindingSnapshot)
public:
    bool recorded = false;
    std::vector<Bone> records;

    void Record();
    // Before Record ran: NullReferenceException.
    void Restore();
    void Start() { Record(); }
};

// A copy of a Transform array, element by element (null gives null).
managed::Ref<managed::Array> CopyTransformArray(managed::Array* source);

void RegisterSkeletonBinderClasses(managed::Image& image);
} // namespace VelmoraGame
