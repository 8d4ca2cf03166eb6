#pragma once
// The Transform component: its live local values sit in a TransformHierarchy node; the
// fields here are the serialized copies, the child and parent links and the scene link.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/BaseClasses.h"
#include "engine/object/transform/TransformHierarchy.h"
#include "engine/object/transform/TransformHooks.h"

class Matrix3x3f;
class Matrix4x4f;
class MessageIdentifier;
struct MessageData;
namespace TypeStorage
{
extern Type Transform; // the class's record (engine/object/ClassTypes.h declares the whole list)
}

// Per-node scale classification bits.
enum TransformTypeBits : uint32_t
{
    NoScaleTransform = 0,
    UniformScaleTransform = 1,
    NonUniformScaleTransform = 2,
    OddNegativeScaleTransform = 4,
};

enum SetParentOption
{
    WorldPositionStays = 1,
    LocalValuesStay = 2,
};

class Transform : public Component
{
public:
    typedef dynamic_array<Transform*> TransformList;

    Transform(MemLabelId label, int creationMode = 0);
    ~Transform() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    // Inline: every binding's receiver test reads it (a call otherwise, the record is fixed).
    static const Type* GetTypeStatic() { return &TypeStorage::Transform; }
    // The serializer library builds above this one and installs the bodies (TransformTransferSlots).
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    // Empty here; RectTransform restores its rect defaults.
    virtual void RestoreRectDefaults() {}

    // Type set-up: the factory, and the hasChanged system at initialisation.
    static void InitializeClass();
    static void CleanupClass();

    // ---- storage
    TransformAccess GetTransformAccess() const { return TransformAccess{m_Hierarchy, m_NodeIndex}; }
    TransformHierarchy* GetHierarchy() const { return m_Hierarchy; }
    uint32_t GetNodeIndex() const { return m_NodeIndex; }
    void EnsureHierarchy();
    Transform* GetRoot();
    uint32_t GetHierarchyCapacity() const;
    uint32_t GetHierarchyCount() const;
    void SetHierarchyCapacity(uint32_t capacity);
    void ReserveHierarchyCapacity(uint32_t extra);
    int32_t GetLastDescendantIndex() const;
    void DissolveHierarchy();
    static void BuildHierarchyForRoot(Transform* transform);

    // ---- game object seam: GameObject attaches its transform here.
    void SetGameObjectInternal(GameObject* go) { m_GameObject = go; }
    // The game object's message mask changed: keep the node's wantsChangedMessage bit.
    void SupportedMessagesChanged(bool handlesTransformChanged);

    // ---- local and world values
    Vector3f GetLocalPosition() const;
    Quaternionf GetLocalRotation() const;
    Vector3f GetLocalScale() const;
    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    void GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const;
    Matrix3x3f GetWorldScaleMatrix() const;
    Vector3f GetWorldScale() const;
    Matrix4x4f GetLocalToWorldMatrix() const;
    void CopyLocalToWorldMatrix(Matrix4x4f& out) const;
    Matrix4x4f GetWorldToLocalMatrix() const;
    Matrix4x4f GetRigidLocalToWorldMatrix() const;
    Matrix4x4f GetRigidWorldToLocalMatrix() const;
    Vector3f TransformPoint(const Vector3f& v) const;
    Vector3f TransformVector(const Vector3f& v) const;
    Vector3f TransformDirection(const Vector3f& v) const;
    Vector3f InverseTransformPoint(const Vector3f& v) const;
    Vector3f InverseTransformVector(const Vector3f& v) const;
    Vector3f InverseTransformDirection(const Vector3f& v) const;
    uint32_t GetTransformType() const;

    void SetLocalPosition(const Vector3f& v);
    void SetPosition(const Vector3f& v);
    void SetLocalRotation(const Quaternionf& q);
    void SetRotation(const Quaternionf& q);
    void SetLocalScale(const Vector3f& s);
    void SetPositionAndRotation(const Vector3f& v, const Quaternionf& q);
    void SetLocalPositionRotationAndScale(const Vector3f& v, const Quaternionf& q, const Vector3f& s);
    void SetLocalEulerAngles(const Vector3f& degrees, int order);
    void RotateAroundWorldAxis(const Vector3f& axis, float angle);
    void AlignLocalPointToWorld(const Vector3f& target, const Vector3f& localPoint);

    void SetLocalPositionWithoutNotification(const Vector3f& v);
    void SetLocalRotationWithoutNotification(const Quaternionf& q);
    void SetLocalScaleWithoutNotification(const Vector3f& s);
    void SetPositionWithoutNotification(const Vector3f& v);
    void SetRotationWithoutNotification(const Quaternionf& q);
    void SetPositionAndRotationWithoutNotification(const Vector3f& v, const Quaternionf& q);

    // ---- change notification
    void SendTransformChanged(uint32_t flags);
    void SendTransformChangedAndRelatedMessages(uint32_t flags);
    void FlushPendingChangeMessages(uint32_t extraFlags = 0);
    bool GetHasChanged() const;
    void SetHasChanged(bool on);

    // ---- parenting and queries
    bool SetParent(Transform* newParent, int option = WorldPositionStays);
    Transform* GetParent() const { return m_Father; }
    const TransformList& GetChildren() const { return m_Children; }
    void SetSiblingIndex(int index, bool notify = true);
    void SetAsFirstSibling() { SetSiblingIndex(0, true); }
    void SetAsLastSibling() { SetSiblingIndex(2147483647, true); }
    int GetSiblingIndex() const;
    void RemoveFromParentForDestroy(bool freeNodes);
    Transform* Find(const char* path, bool activeOnly = false);
    core::string GetPath(const Transform* ancestor) const;
    bool IsChildOf(const Transform* other) const;
    int GetDepth() const;
    int CountTransformsInTree() const;
    void BroadcastMessage(const MessageIdentifier& message, MessageData& data);
    // Whether `t`, of instance id `id` when the component-set epoch read `epoch`, is still that
    // live object: a message's receiver may destroy any object, the sender too. While no component
    // list changed nothing was destroyed; an object outside the instance-id map (id 0) cannot be
    // looked up and is taken as live. Static: `t` may be freed memory.
    static bool StillThere(const Transform* t, int32_t id, uint64_t epoch);
    Transform* const* FindChild(const Transform* child) const;
    const char* GetGameObjectName() const;

    // ---- scene root link
    SceneHandle GetScene() const { return m_Scene; }
    bool IsInSceneRootList() const { return m_InSceneRootList; }
    void AddToSceneRootList(SceneHandle scene);
    void RemoveFromSceneRootList();
    // A root not in a scene's list joins the loading scene's (else the active one's), as its wake
    // after a load makes it; persistent ones stay out.
    void JoinLoadingSceneIfRoot();

    // ---- serialized copies and links, for the transfers and the consistency check
    Quaternionf m_LocalRotation;
    Vector3f m_LocalPosition;
    Vector3f m_LocalScale;
    TransformList m_Children;
    Transform* m_Father;

protected:
    void MarkChanged(uint32_t kindMask);
    uint32_t SetLocalScaleInternal(const Vector3f& s, bool* changed);
    bool SetLocalRotationInternal(const Quaternionf& q);
    bool SetLocalPositionInternal(const Vector3f& v);
    void QueueForDispatch();
    void SetWorldPositionInternal(const Vector3f& v, bool notify);
    void SetWorldRotationInternal(const Quaternionf& q, bool notify);
    GameObject* GetGameObjectForMessage() const { return m_GameObject; }

private:
    friend struct TransformHierarchy;
    void ReEstablishIndices(TransformHierarchy* h, int32_t first);
    void MoveToHierarchyAsRoot();
    void RepairLinksOfTree();

    TransformHierarchy* m_Hierarchy;
    uint32_t m_NodeIndex;
    SceneHandle m_Scene;
    bool m_InSceneRootList;
};

// Operations at a hierarchy node that the world setters and other systems share.
void InverseTransformPointAtNode(const TransformHierarchy& h, int32_t index, Vector3f& point);
void InverseTransformDirectionAtNode(const TransformHierarchy& h, int32_t index, Vector3f& direction);
void WorldToLocalRotationAtNode(const TransformHierarchy& h, int32_t index, Quaternionf& rotation);
void WorldToLocalPositionAndRotation(const TransformHierarchy& h, int32_t parentIndex, Vector3f& position,
                                     Quaternionf& rotation);
uint32_t SetWorldPositionRotationAndScaleMatrix(TransformHierarchy& h, int32_t index, const Vector3f& position,
                                                const Quaternionf& rotation, const Matrix3x3f& worldScale);
void CalculateLocalToWorldMatrix(const TransformHierarchy& h, int32_t index, Matrix4x4f& out);
void CalculateWorldToLocalMatrix(const TransformHierarchy& h, int32_t index, Matrix4x4f& out);
uint32_t CalculateTransformType(const TransformHierarchy& h, int32_t index);
uint32_t ComputeNodeTransformType(const Vector3f& scale);
Quaternionf EulerAnglesToQuaternion(const Vector3f& degrees, int order);
Quaternionf NormalizeSafe(const Quaternionf& q);
// Marks kinds (bit 0 any-change, 1 rotation-or-scale, 2 scale) on a node's subtree.
void MarkTransformChanged(TransformHierarchy& h, int32_t index, uint32_t kindMask);
// The Transform setters of these names at a node: for a system that keeps its transforms' accesses
// between frames (GetTransformPlacementEpoch) and so skips reading each Transform object.
void SetLocalPositionWithoutNotification(TransformAccess at, const Vector3f& v);
void SetLocalRotationWithoutNotification(TransformAccess at, const Quaternionf& q);
void SetLocalScaleWithoutNotification(TransformAccess at, const Vector3f& s);
// The "OnTransformChanged" message pass for a node's subtree.
void SendTransformChangeMessages(TransformHierarchy& h, int32_t index, uint32_t flags);
// Registers the Transform and RectTransform factories with the type registry.
void SetTransformClassImplementations();
Transform* FindGameObjectByPath(const char* path);

// The six transfer bodies of one class, in the object's slot order. This library cannot call the
// serializers (they build on it), so they install these at start-up; a missing entry visits nothing.
struct TransformTransferFunctions
{
    void (*binaryWrite)(Transform& self, BinaryWriteTransfer& transfer) = nullptr;
    void (*binaryRead)(Transform& self, BinaryReadTransfer& transfer) = nullptr;
    void (*remap)(Transform& self, PPtrRemapTransfer& transfer) = nullptr;
    void (*buildTypeTree)(Transform& self, TypeTreeBuildTransfer& transfer) = nullptr;
    void (*swappedBinaryRead)(Transform& self, SwappedBinaryReadTransfer& transfer) = nullptr;
    void (*readTypeTree)(Transform& self, TypeTreeReadTransfer& transfer) = nullptr;
};
// `rect` selects the RectTransform table. Null clears the table.
void SetTransformTransferFunctions(bool rect, const TransformTransferFunctions* functions);
const TransformTransferFunctions& GetTransformTransferFunctions(bool rect);
