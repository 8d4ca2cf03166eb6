#include "engine/object/transform/Transform.h"
#include <cmath>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ComponentSetEpoch.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/object/transform/TransformMath.h"

using namespace transform_math;
using namespace Messages;

namespace
{
TransformSceneHooks gSceneHooks;

// Indices from a node up to the root, walked back from the root down.
struct Chain
{
    int32_t stack[64];
    dynamic_array<int32_t> heap = dynamic_array<int32_t>(kMemTempAlloc);
    int32_t* data = stack;
    uint32_t count = 0;
    Chain(const TransformHierarchy& h, int32_t index)
    {
        for (int32_t i = index; i != -1; i = h.parentIndices[i])
        {
            if (count == 64 && data == stack)
            {
                heap.assign(stack, stack + 64);
                data = nullptr;
            }
            if (data == nullptr)
                heap.push_back(i);
            else
                stack[count] = i;
            ++count;
        }
        if (data == nullptr)
            data = heap.data();
    }
};
} // namespace

void SetTransformSceneHooks(const TransformSceneHooks* hooks)
{
    gSceneHooks = hooks ? *hooks : TransformSceneHooks();
}
const TransformSceneHooks& GetTransformSceneHooks()
{
    return gSceneHooks;
}

// ---------------------------------------------------------------------------------------------
// Node arithmetic

Quaternionf NormalizeSafe(const Quaternionf& in)
{
    Quaternionf q = in;
    float sq = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (std::isinf(sq))
    {
        // Finite parts whose squares overflow keep their rotation: scaled by a power of two first.
        q = ScaledIntoFloatRange(in);
        sq = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    }
    if (sq > 1e-30f)
    {
        const float inv = 1.0f / std::sqrt(sq);
        return Quaternionf(q.x * inv, q.y * inv, q.z * inv, q.w * inv);
    }
    return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
}

uint32_t ComputeNodeTransformType(const Vector3f& s)
{
    const bool odd = (std::signbit(s.x) ^ std::signbit(s.y) ^ std::signbit(s.z)) != 0;
    const bool nonUniform =
        std::fabs(s.x - s.y) > 1e-4f || std::fabs(s.y - s.z) > 1e-4f || std::fabs(s.z - s.x) > 1e-4f;
    if (!odd && !nonUniform)
    {
        const bool allFar = std::fabs(s.x - 1.0f) > 1e-4f && std::fabs(s.y - 1.0f) > 1e-4f && std::fabs(s.z - 1.0f) > 1e-4f;
        return allFar ? UniformScaleTransform : NoScaleTransform;
    }
    return odd ? (NonUniformScaleTransform | OddNegativeScaleTransform) : NonUniformScaleTransform;
}

uint32_t CalculateTransformType(const TransformHierarchy& h, int32_t index)
{
    uint32_t t = h.transformTypes[index];
    for (int32_t a = h.parentIndices[index]; a != -1; a = h.parentIndices[a])
    {
        const uint32_t ta = h.transformTypes[a];
        t = ((t ^ ta) & OddNegativeScaleTransform) | ((t | ta) & ~uint32_t(OddNegativeScaleTransform));
    }
    if (t & NonUniformScaleTransform)
        t &= ~uint32_t(UniformScaleTransform);
    return t;
}

void InverseTransformPointAtNode(const TransformHierarchy& h, int32_t index, Vector3f& v)
{
    Chain chain(h, index);
    for (uint32_t k = chain.count; k-- > 0;)
    {
        const TransformTRS& n = h.localTransforms[chain.data[k]];
        v = Scale(InvScale(n.scale), Rotate(Conj(n.rotation), v - n.position));
    }
}

void InverseTransformDirectionAtNode(const TransformHierarchy& h, int32_t index, Vector3f& v)
{
    Chain chain(h, index);
    for (uint32_t k = chain.count; k-- > 0;)
    {
        const TransformTRS& n = h.localTransforms[chain.data[k]];
        v = Rotate(Conj(n.rotation), v);
        if (k != 0)
        {
            if (n.scale.x < 0.0f)
                v.x = -v.x;
            if (n.scale.y < 0.0f)
                v.y = -v.y;
            if (n.scale.z < 0.0f)
                v.z = -v.z;
        }
    }
}

void WorldToLocalRotationAtNode(const TransformHierarchy& h, int32_t index, Quaternionf& r)
{
    Chain chain(h, index);
    for (uint32_t k = chain.count; k-- > 0;)
    {
        const TransformTRS& n = h.localTransforms[chain.data[k]];
        r = Mirror(Mul(Conj(n.rotation), r), n.scale);
    }
}

void WorldToLocalPositionAndRotation(const TransformHierarchy& h, int32_t parentIndex, Vector3f& position,
                                     Quaternionf& rotation)
{
    InverseTransformPointAtNode(h, parentIndex, position);
    WorldToLocalRotationAtNode(h, parentIndex, rotation);
}

void CalculateLocalToWorldMatrix(const TransformHierarchy& h, int32_t index, Matrix4x4f& out)
{
    const TransformTRS& n = h.localTransforms[index];
    Vector3f t = n.position;
    Matrix3x3f L = RotationScale(n.rotation, n.scale);
    for (int32_t a = h.parentIndices[index]; a != -1; a = h.parentIndices[a])
    {
        const TransformTRS& p = h.localTransforms[a];
        const Matrix3x3f A = RotationScale(p.rotation, p.scale);
        t = p.position + Mul3(A, t);
        L = Mul3(A, L);
    }
    out.SetIdentity();
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out.Get(r, c) = L.Get(r, c);
    out.Get(0, 3) = t.x;
    out.Get(1, 3) = t.y;
    out.Get(2, 3) = t.z;
}

namespace
{
void NodeInverse(const TransformTRS& n, Matrix4x4f& out)
{
    const Vector3f is = InvScale(n.scale);
    Matrix3x3f A = RotationMatrix(Conj(n.rotation));
    for (int c = 0; c < 3; ++c)
    {
        A.Get(0, c) *= is.x;
        A.Get(1, c) *= is.y;
        A.Get(2, c) *= is.z;
    }
    const Vector3f t = Mul3(A, -n.position);
    out.SetIdentity();
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out.Get(r, c) = A.Get(r, c);
    out.Get(0, 3) = t.x;
    out.Get(1, 3) = t.y;
    out.Get(2, 3) = t.z;
}
} // namespace

void CalculateWorldToLocalMatrix(const TransformHierarchy& h, int32_t index, Matrix4x4f& out)
{
    NodeInverse(h.localTransforms[index], out);
    for (int32_t a = h.parentIndices[index]; a != -1; a = h.parentIndices[a])
    {
        Matrix4x4f inv, result;
        NodeInverse(h.localTransforms[a], inv);
        MultiplyMatrices4x4(out, inv, result);
        out = result;
    }
}

namespace
{
// Polynomial sine of a quarter-turn-centred argument, in turns.
float TurnPolynomial(float a)
{
    const float a2 = a * a;
    return a * (6.283185f + a2 * (-41.34166f + a2 * (81.60182f + a2 * (-76.56862f + a2 * 39.657032f))));
}
float NearestInt(float x)
{
    return std::nearbyint(x);
}
void PolySinCos(float turns, float& s, float& c)
{
    c = TurnPolynomial(0.25f - std::fabs(turns - NearestInt(turns)));
    const float t2 = turns - 0.25f;
    s = TurnPolynomial(0.25f - std::fabs(t2 - NearestInt(t2)));
}
} // namespace

Quaternionf EulerAnglesToQuaternion(const Vector3f& degrees, int order)
{
    static const float kD[6][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, -1, 1, 1}, {1, 1, 1, 1}, {1, -1, 1, 1}, {1, -1, 1, 1}};
    static const float kE[6][4] = {{-1, 1, -1, 1}, {1, 1, -1, -1}, {-1, 1, 1, 1},
                                   {-1, 1, 1, -1}, {1, 1, -1, 1},  {1, 1, 1, -1}};
    if (order < 0 || order > 5)
        order = kOrderZXY;
    float cx, sx, cy, sy, cz, sz;
    PolySinCos(degrees.x * 0.017453292f * 0.5f * 0.15915494f, sx, cx);
    PolySinCos(degrees.y * 0.017453292f * 0.5f * 0.15915494f, sy, cy);
    PolySinCos(degrees.z * 0.017453292f * 0.5f * 0.15915494f, sz, cz);
    const float a[4] = {sx * cz, sx * sz, cx * sz, cx * cz};
    const float b[4] = {cx * sz, cx * cz, sx * cz, sx * sz};
    float q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = kD[order][i] * cy * a[i] + kE[order][i] * sy * b[i];
    return NormalizeSafe(Quaternionf(q[0], q[1], q[2], q[3]));
}

void MarkTransformChanged(TransformHierarchy& h, int32_t index, uint32_t kindMask)
{
    uint32_t mask = 0;
    if (kindMask & 1)
        mask |= h.positionInterest;
    if (kindMask & 2)
        mask |= h.rotationInterest;
    if (kindMask & 4)
        mask |= h.scaleInterest;
    uint32_t combined = 0;
    int32_t node = index;
    for (uint32_t n = h.deepChildCount[index]; n > 0; --n, node = h.nextIndices[node])
    {
        const uint32_t bits = mask & h.systemInterested[node];
        h.systemChanged[node] |= bits;
        combined |= bits;
    }
    h.combinedSystemChanged |= combined;
}

void SendTransformChangeMessages(TransformHierarchy& h, int32_t index, uint32_t flags)
{
    uint8_t* pending = h.changeFlags;
    pending[index] |= uint8_t(flags & 0x3F);
    const uint32_t count = h.deepChildCount[index];
    if (count == 1)
    {
        // A leaf (every bone an animation writes back, as a rule): at most one message, so no
        // record list to gather first.
        const int32_t value = int32_t(flags | pending[index]);
        pending[index] = 0;
        if (!h.WantsChangedMessage(uint32_t(index)))
            return;
        Transform* transform = h.transforms[index];
        GameObject* go = transform ? transform->GetGameObjectPtr() : nullptr;
        if (go == nullptr)
            return;
        MessageData data;
        data.type = kOnTransformChanged.parameterType;
        data.intValue = value;
        go->SendMessage(kOnTransformChanged, data);
        return;
    }
    int32_t node = h.nextIndices[index];
    for (uint32_t n = 1; n < count; ++n, node = h.nextIndices[node])
    {
        const uint8_t own = pending[node];
        uint8_t value = uint8_t(own | pending[h.parentIndices[node]] | 0x11);
        if (own != 0)
            value &= uint8_t(~0x10);
        pending[node] = value;
    }
    // A receiver (a canvas renderer passes the change on to scripts) may destroy any transform
    // of the list: after a message, the rest are sent only to those still there.
    struct Record
    {
        Transform* transform;
        int32_t id;
        int32_t value;
    };
    Record stackRecords[124];
    dynamic_array<Record> heapRecords(kMemTempAlloc);
    uint32_t recorded = 0;
    node = index;
    for (uint32_t n = 0; n < count; ++n, node = h.nextIndices[node])
    {
        if (h.WantsChangedMessage(uint32_t(node)))
        {
            Transform* t = h.transforms[node];
            const Record r{t, t != nullptr ? t->GetInstanceID() : 0, int32_t(flags | pending[node])};
            if (recorded < 124)
                stackRecords[recorded] = r;
            else
            {
                if (heapRecords.empty())
                    heapRecords.assign(stackRecords, stackRecords + 124);
                heapRecords.push_back(r);
            }
            ++recorded;
        }
        pending[node] = 0;
    }
    if (recorded == 0)
        return;
    const Record* records = heapRecords.empty() ? stackRecords : heapRecords.data();
    const uint64_t epoch = GetComponentSetEpoch();
    for (uint32_t i = 0; i < recorded; ++i)
    {
        if (records[i].transform == nullptr || !Transform::StillThere(records[i].transform, records[i].id, epoch))
            continue;
        GameObject* go = records[i].transform->GetGameObjectPtr();
        if (go == nullptr)
            continue;
        MessageData data;
        data.type = kOnTransformChanged.parameterType;
        data.intValue = records[i].value;
        go->SendMessage(kOnTransformChanged, data);
    }
}

uint32_t SetWorldPositionRotationAndScaleMatrix(TransformHierarchy& h, int32_t index, const Vector3f& position,
                                                const Quaternionf& rotation, const Matrix3x3f& worldScale)
{
    Vector3f p = position;
    Quaternionf q = rotation;
    const int32_t parent = h.parentIndices[index];
    Matrix3x3f parentW2L;
    parentW2L.SetIdentity();
    if (parent != -1)
    {
        WorldToLocalPositionAndRotation(h, parent, p, q);
        Matrix4x4f m;
        CalculateWorldToLocalMatrix(h, parent, m);
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                parentW2L.Get(r, c) = m.Get(r, c);
    }
    q = NormalizeSafe(q);
    TransformTRS& n = h.localTransforms[index];
    uint32_t kinds = 0;
    if (n.position != p)
    {
        n.position = p;
        kinds |= 1;
    }
    if (n.rotation != q)
    {
        n.rotation = q;
        kinds |= 3;
    }
    const Matrix3x3f local =
        Mul3(Mul3(Transposed(RotationMatrix(q)), parentW2L), Mul3(RotationMatrix(rotation), worldScale));
    const Vector3f s(local.Get(0, 0), local.Get(1, 1), local.Get(2, 2));
    if (n.scale != s)
    {
        n.scale = s;
        h.transformTypes[index] = ComputeNodeTransformType(s);
        kinds |= 7;
    }
    if (kinds)
        MarkTransformChanged(h, index, kinds);
    return kinds;
}

// ---------------------------------------------------------------------------------------------
// Transform: construction and storage

Transform::Transform(MemLabelId label, int)
    : Component(label), m_LocalRotation(0.0f, 0.0f, 0.0f, 1.0f), m_LocalPosition(0.0f, 0.0f, 0.0f),
      m_LocalScale(1.0f, 1.0f, 1.0f), m_Children(label), m_Father(nullptr), m_Hierarchy(nullptr),
      m_NodeIndex(uint32_t(-1)), m_Scene(nullptr), m_InSceneRootList(false)
{
}

Transform::~Transform() = default;

const Type* Transform::GetTypeRecord() const
{
    return &TypeStorage::Transform;
}

void Transform::Reset()
{
    m_LocalRotation = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    m_LocalPosition = Vector3f(0.0f, 0.0f, 0.0f);
    m_LocalScale = Vector3f(1.0f, 1.0f, 1.0f);
    if (m_Hierarchy != nullptr)
        SetLocalPositionRotationAndScale(m_LocalPosition, m_LocalRotation, m_LocalScale);
}

void Transform::InitializeClass()
{
    if (TransformChangeDispatch::Get() == nullptr)
        CreateTransformDispatches();
    TransformChangeDispatch::Get()->RegisterHasChangedSystem();
}

void Transform::CleanupClass()
{
    if (TransformChangeDispatch* d = TransformChangeDispatch::Get())
        d->UnregisterHasChangedSystem();
}

Transform* Transform::GetRoot()
{
    Transform* t = this;
    while (t->m_Father != nullptr)
        t = t->m_Father;
    return t;
}

int Transform::CountTransformsInTree() const
{
    // A list of pending Transforms, not a stack frame each: a loaded tree may be any depth.
    dynamic_array<const Transform*> pending(kMemTempAlloc);
    pending.push_back(this);
    int count = 0;
    while (!pending.empty())
    {
        const Transform* t = pending.back();
        pending.pop_back();
        ++count;
        for (Transform* child : t->m_Children)
            pending.push_back(child);
    }
    return count;
}

uint32_t Transform::GetHierarchyCapacity() const
{
    return m_Hierarchy ? m_Hierarchy->capacity : 0;
}

uint32_t Transform::GetHierarchyCount() const
{
    return m_Hierarchy ? m_Hierarchy->GetCount() : 0;
}

void Transform::EnsureHierarchy()
{
    if (m_Hierarchy == nullptr)
        BuildHierarchyForRoot(this);
}

int32_t Transform::GetLastDescendantIndex() const
{
    const Transform* t = this;
    while (!t->m_Children.empty())
        t = t->m_Children[t->m_Children.size() - 1];
    return int32_t(t->m_NodeIndex);
}

void Transform::ReEstablishIndices(TransformHierarchy* h, int32_t first)
{
    h->MarkPlacementChanged();
    int32_t node = first;
    for (uint32_t n = h->deepChildCount[first]; n > 0; --n, node = h->nextIndices[node])
    {
        Transform* t = h->transforms[node];
        t->m_Hierarchy = h;
        t->m_NodeIndex = uint32_t(node);
        if (node == first && first == 0)
            h->parentIndices[node] = -1;
        else
            h->parentIndices[node] = t->m_Father ? int32_t(t->m_Father->m_NodeIndex) : -1;
    }
}

namespace
{
struct BuildState
{
    TransformHierarchy* h;
    uint32_t next;
    uint32_t hasChangedMask;
};

// One node, after its parent's: its values from the block it was in, or from its own fields.
uint32_t FillOne(BuildState& state, Transform* t, int32_t parentIndex, TransformHierarchy*& oldRootHierarchy)
{
    TransformHierarchy& h = *state.h;
    const uint32_t index = state.next++;
    TransformHierarchy* old = t->GetHierarchy();
    if (old != nullptr)
    {
        const uint32_t oi = t->GetNodeIndex();
        h.localTransforms[index] = old->localTransforms[oi];
        h.transformTypes[index] = old->transformTypes[oi];
        h.SetWantsChangedMessage(index, old->WantsChangedMessage(oi));
        h.systemChanged[index] = old->systemChanged[oi];
        h.systemInterested[index] = old->systemInterested[oi];
        h.hierarchySystemInterested[index] = old->hierarchySystemInterested[oi];
        if (parentIndex == -1)
            oldRootHierarchy = old;
    }
    else
    {
        TransformTRS& n = h.localTransforms[index];
        n.position = t->m_LocalPosition;
        n.rotation = t->m_LocalRotation;
        n.scale = t->m_LocalScale;
        n.pad0 = n.pad1 = 0.0f;
        h.transformTypes[index] = ComputeNodeTransformType(n.scale);
        GameObject* go = t->GetGameObjectPtr();
        h.SetWantsChangedMessage(index, go && go->WillHandleMessage(kOnTransformChanged));
        h.systemChanged[index] = state.hasChangedMask;
        h.systemInterested[index] = state.hasChangedMask;
        h.hierarchySystemInterested[index] = 0;
    }
    h.combinedSystemChanged |= h.systemChanged[index];
    h.parentIndices[index] = parentIndex;
    h.transforms[index] = t;
    h.changeFlags[index] = 0;
    return index;
}

// The tree in depth-first order, each node's deep child count once its children are filled; a
// list of the nodes on the way down in place of a stack frame each (a loaded tree may be any
// depth).
void FillTree(BuildState& state, Transform* root, TransformHierarchy*& oldRootHierarchy)
{
    struct OnTheWay
    {
        Transform* t;
        uint32_t index;
        size_t nextChild;
    };
    dynamic_array<OnTheWay> path(kMemTempAlloc);
    path.push_back(OnTheWay{root, FillOne(state, root, -1, oldRootHierarchy), 0});
    while (!path.empty())
    {
        OnTheWay& top = path.back();
        if (top.nextChild < top.t->m_Children.size())
        {
            Transform* child = top.t->m_Children[top.nextChild++];
            const uint32_t index = FillOne(state, child, int32_t(top.index), oldRootHierarchy);
            path.push_back(OnTheWay{child, index, 0});
            continue;
        }
        state.h->deepChildCount[top.index] = state.next - top.index;
        path.pop_back();
    }
}
} // namespace

void Transform::BuildHierarchyForRoot(Transform* transform)
{
    Transform* root = transform->GetRoot();
    const uint32_t count = uint32_t(root->CountTransformsInTree());
    TransformHierarchy* h = TransformHierarchy::Create(count, root->GetMemoryLabel());
    h->TakeRun(count);
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    BuildState state{h, 0, dispatch ? dispatch->GetHasChangedSystemMask() : 0};
    TransformHierarchy* oldRoot = nullptr;
    FillTree(state, root, oldRoot);
    // The nodes are filled; only now may the transforms point at the new block.
    h->MarkPlacementChanged();
    for (uint32_t i = 0; i < count; ++i)
    {
        h->transforms[i]->m_Hierarchy = h;
        h->transforms[i]->m_NodeIndex = i;
    }
    TransformHierarchy::Release(oldRoot);
    if (TransformHierarchyChangeDispatch* hd = TransformHierarchyChangeDispatch::Get())
        hd->DispatchSubtree(h, 0, HierarchyReplaced);
}

void Transform::SetHierarchyCapacity(uint32_t newCapacity)
{
    TransformHierarchy* old = m_Hierarchy;
    if (old == nullptr || newCapacity == old->capacity)
        return;
    const uint32_t count = old->GetCount();
    if (newCapacity < count)
        newCapacity = count;
    Transform* root = old->transforms[0];
    TransformHierarchy* h = TransformHierarchy::Create(newCapacity, root->GetMemoryLabel());
    int32_t dst = h->TakeRun(count);
    int32_t src = 0;
    for (uint32_t n = 0; n < count; ++n, src = old->nextIndices[src], dst = h->nextIndices[dst])
        CopyTransformNode(*old, uint32_t(src), *h, uint32_t(dst));
    root->ReEstablishIndices(h, 0);
    TransformHierarchy::Release(old);
    if (TransformChangeDispatch* d = TransformChangeDispatch::Get())
        d->QueueHierarchy(h);
    if (TransformHierarchyChangeDispatch* hd = TransformHierarchyChangeDispatch::Get())
        hd->DispatchSubtree(h, 0, HierarchyReplaced);
}

void Transform::ReserveHierarchyCapacity(uint32_t extra)
{
    if (m_Hierarchy == nullptr)
        return;
    const uint32_t needed = m_Hierarchy->GetCount() + extra;
    if (m_Hierarchy->capacity < needed)
        SetHierarchyCapacity(2 * needed);
}

void Transform::DissolveHierarchy()
{
    TransformHierarchy* h = m_Hierarchy;
    if (h == nullptr)
        return;
    int32_t node = 0;
    for (uint32_t n = h->GetCount(); n > 0; --n, node = h->nextIndices[node])
    {
        Transform* t = h->transforms[node];
        const TransformTRS& v = h->localTransforms[node];
        t->m_LocalPosition = v.position;
        t->m_LocalRotation = v.rotation;
        t->m_LocalScale = v.scale;
        t->m_Hierarchy = nullptr;
        t->m_NodeIndex = uint32_t(-1);
    }
    TransformHierarchy::Release(h);
}

void Transform::SupportedMessagesChanged(bool handlesTransformChanged)
{
    if (m_Hierarchy != nullptr)
        m_Hierarchy->SetWantsChangedMessage(m_NodeIndex, handlesTransformChanged);
}

// ---------------------------------------------------------------------------------------------
// Reads

Vector3f Transform::GetLocalPosition() const
{
    return m_Hierarchy->localTransforms[m_NodeIndex].position;
}
Quaternionf Transform::GetLocalRotation() const
{
    return m_Hierarchy->localTransforms[m_NodeIndex].rotation;
}
Vector3f Transform::GetLocalScale() const
{
    return m_Hierarchy->localTransforms[m_NodeIndex].scale;
}

Vector3f Transform::GetPosition() const
{
    const TransformHierarchy& h = *m_Hierarchy;
    const Vector3f& local = h.localTransforms[m_NodeIndex].position;
    int32_t a = h.parentIndices[m_NodeIndex];
    // A root's position is its local one, returned as stored: the loop's result is put together
    // from single floats through the stack, a load waiting on two stores on every read.
    if (a == -1)
        return local;
    Vector3f v = local;
    for (; a != -1; a = h.parentIndices[a])
    {
        const TransformTRS& n = h.localTransforms[a];
        v = n.position + Rotate(n.rotation, Scale(n.scale, v));
    }
    return v;
}

Quaternionf Transform::GetRotation() const
{
    const TransformHierarchy& h = *m_Hierarchy;
    Quaternionf r = h.localTransforms[m_NodeIndex].rotation;
    for (int32_t a = h.parentIndices[m_NodeIndex]; a != -1; a = h.parentIndices[a])
    {
        const TransformTRS& n = h.localTransforms[a];
        r = Mul(n.rotation, Mirror(r, n.scale));
    }
    return r;
}

void Transform::GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const
{
    const TransformHierarchy& h = *m_Hierarchy;
    Vector3f v = h.localTransforms[m_NodeIndex].position;
    Quaternionf r = h.localTransforms[m_NodeIndex].rotation;
    for (int32_t a = h.parentIndices[m_NodeIndex]; a != -1; a = h.parentIndices[a])
    {
        const TransformTRS& n = h.localTransforms[a];
        v = n.position + Rotate(n.rotation, Scale(n.scale, v));
        r = Mul(n.rotation, Mirror(r, n.scale));
    }
    position = v;
    rotation = r;
}

Matrix3x3f Transform::GetWorldScaleMatrix() const
{
    const TransformHierarchy& h = *m_Hierarchy;
    const TransformTRS& self = h.localTransforms[m_NodeIndex];
    Matrix3x3f M = RotationScale(self.rotation, self.scale);
    for (int32_t a = h.parentIndices[m_NodeIndex]; a != -1; a = h.parentIndices[a])
        M = Mul3(RotationScale(h.localTransforms[a].rotation, h.localTransforms[a].scale), M);
    return Mul3(Transposed(RotationMatrix(GetRotation())), M);
}

Vector3f Transform::GetWorldScale() const
{
    // The diagonal of GetWorldScaleMatrix, computed with the same float operations in the same
    // order (so the same bits) but without the off-diagonal terms nobody reads.
    const TransformHierarchy& h = *m_Hierarchy;
    const TransformTRS& self = h.localTransforms[m_NodeIndex];
    int32_t a = h.parentIndices[m_NodeIndex];
    if (a == -1)
    {
        // A root: its world rotation is its own, so one rotation matrix serves both factors.
        const Matrix3x3f R = RotationMatrix(self.rotation);
        const float s[3] = {self.scale.x, self.scale.y, self.scale.z};
        float d[3];
        for (int i = 0; i < 3; ++i)
            d[i] = R.Get(0, i) * (R.Get(0, i) * s[i]) + R.Get(1, i) * (R.Get(1, i) * s[i]) +
                   R.Get(2, i) * (R.Get(2, i) * s[i]);
        return Vector3f(d[0], d[1], d[2]);
    }
    // One walk up for both the product of the ancestors' rotation-scales and the world rotation.
    Matrix3x3f M = RotationScale(self.rotation, self.scale);
    Quaternionf r = self.rotation;
    for (; a != -1; a = h.parentIndices[a])
    {
        const TransformTRS& n = h.localTransforms[a];
        M = Mul3(RotationScale(n.rotation, n.scale), M);
        r = Mul(n.rotation, Mirror(r, n.scale));
    }
    const Matrix3x3f R = RotationMatrix(r);
    float d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = R.Get(0, i) * M.Get(0, i) + R.Get(1, i) * M.Get(1, i) + R.Get(2, i) * M.Get(2, i);
    return Vector3f(d[0], d[1], d[2]);
}

Matrix4x4f Transform::GetLocalToWorldMatrix() const
{
    Matrix4x4f m;
    CalculateLocalToWorldMatrix(*m_Hierarchy, int32_t(m_NodeIndex), m);
    return m;
}

void Transform::CopyLocalToWorldMatrix(Matrix4x4f& out) const
{
    CalculateLocalToWorldMatrix(*m_Hierarchy, int32_t(m_NodeIndex), out);
}

Matrix4x4f Transform::GetWorldToLocalMatrix() const
{
    Matrix4x4f m;
    CalculateWorldToLocalMatrix(*m_Hierarchy, int32_t(m_NodeIndex), m);
    m.Get(3, 0) = 0.0f;
    m.Get(3, 1) = 0.0f;
    m.Get(3, 2) = 0.0f;
    m.Get(3, 3) = 1.0f;
    return m;
}

Matrix4x4f Transform::GetRigidLocalToWorldMatrix() const
{
    Vector3f p;
    Quaternionf q;
    GetPositionAndRotation(p, q);
    const Matrix3x3f R = RotationMatrix(q);
    Matrix4x4f m;
    m.SetIdentity();
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            m.Get(r, c) = R.Get(r, c);
    m.Get(0, 3) = p.x;
    m.Get(1, 3) = p.y;
    m.Get(2, 3) = p.z;
    return m;
}

Matrix4x4f Transform::GetRigidWorldToLocalMatrix() const
{
    Vector3f p;
    Quaternionf q;
    GetPositionAndRotation(p, q);
    const Matrix3x3f Rt = Transposed(RotationMatrix(q));
    const Vector3f t = -Mul3(Rt, p);
    Matrix4x4f m;
    m.SetIdentity();
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            m.Get(r, c) = Rt.Get(r, c);
    m.Get(0, 3) = t.x;
    m.Get(1, 3) = t.y;
    m.Get(2, 3) = t.z;
    return m;
}

Vector3f Transform::TransformPoint(const Vector3f& in) const
{
    const TransformHierarchy& h = *m_Hierarchy;
    Vector3f v = in;
    for (int32_t a = int32_t(m_NodeIndex); a != -1; a = h.parentIndices[a])
    {
        const TransformTRS& n = h.localTransforms[a];
        v = n.position + Rotate(n.rotation, Scale(n.scale, v));
    }
    return v;
}

Vector3f Transform::TransformVector(const Vector3f& in) const
{
    const TransformHierarchy& h = *m_Hierarchy;
    Vector3f v = in;
    for (int32_t a = int32_t(m_NodeIndex); a != -1; a = h.parentIndices[a])
    {
        const TransformTRS& n = h.localTransforms[a];
        v = Rotate(n.rotation, Scale(n.scale, v));
    }
    return v;
}

Vector3f Transform::TransformDirection(const Vector3f& in) const
{
    const TransformHierarchy& h = *m_Hierarchy;
    Vector3f v = Rotate(h.localTransforms[m_NodeIndex].rotation, in);
    for (int32_t a = h.parentIndices[m_NodeIndex]; a != -1; a = h.parentIndices[a])
    {
        const TransformTRS& n = h.localTransforms[a];
        if (n.scale.x < 0.0f)
            v.x = -v.x;
        if (n.scale.y < 0.0f)
            v.y = -v.y;
        if (n.scale.z < 0.0f)
            v.z = -v.z;
        v = Rotate(n.rotation, v);
    }
    return v;
}

Vector3f Transform::InverseTransformPoint(const Vector3f& in) const
{
    Vector3f v = in;
    InverseTransformPointAtNode(*m_Hierarchy, int32_t(m_NodeIndex), v);
    return v;
}

Vector3f Transform::InverseTransformVector(const Vector3f& in) const
{
    const TransformHierarchy& h = *m_Hierarchy;
    Chain chain(h, int32_t(m_NodeIndex));
    Vector3f v = in;
    for (uint32_t k = chain.count; k-- > 0;)
    {
        const TransformTRS& n = h.localTransforms[chain.data[k]];
        v = Scale(InvScale(n.scale), Rotate(Conj(n.rotation), v));
    }
    return v;
}

Vector3f Transform::InverseTransformDirection(const Vector3f& in) const
{
    Vector3f v = in;
    InverseTransformDirectionAtNode(*m_Hierarchy, int32_t(m_NodeIndex), v);
    return v;
}

uint32_t Transform::GetTransformType() const
{
    return CalculateTransformType(*m_Hierarchy, int32_t(m_NodeIndex));
}

// ---------------------------------------------------------------------------------------------
// Writes

void Transform::MarkChanged(uint32_t kindMask)
{
    MarkTransformChanged(*m_Hierarchy, int32_t(m_NodeIndex), kindMask);
}

void Transform::QueueForDispatch()
{
    if (TransformChangeDispatch* d = TransformChangeDispatch::Get())
        d->QueueHierarchy(m_Hierarchy);
}

namespace
{
bool SetLocalPositionAtNode(TransformHierarchy& h, uint32_t index, const Vector3f& v)
{
    TransformTRS& n = h.localTransforms[index];
    if (n.position == v)
        return false;
    n.position = v;
    MarkTransformChanged(h, int32_t(index), 1);
    return true;
}

bool SetLocalRotationAtNode(TransformHierarchy& h, uint32_t index, const Quaternionf& in)
{
    const Quaternionf q = NormalizeSafe(in);
    TransformTRS& n = h.localTransforms[index];
    if (n.rotation == q)
        return false;
    n.rotation = q;
    MarkTransformChanged(h, int32_t(index), 3);
    return true;
}

bool SetLocalScaleAtNode(TransformHierarchy& h, uint32_t index, const Vector3f& s)
{
    TransformTRS& n = h.localTransforms[index];
    if (n.scale == s)
        return false;
    n.scale = s;
    h.transformTypes[index] = ComputeNodeTransformType(s);
    MarkTransformChanged(h, int32_t(index), 7);
    return true;
}
} // namespace

void SetLocalPositionWithoutNotification(TransformAccess at, const Vector3f& v)
{
    if (SetLocalPositionAtNode(*at.hierarchy, at.index, v))
        at.hierarchy->changeFlags[at.index] |= PositionChanged;
}

void SetLocalRotationWithoutNotification(TransformAccess at, const Quaternionf& q)
{
    if (SetLocalRotationAtNode(*at.hierarchy, at.index, q))
        at.hierarchy->changeFlags[at.index] |= RotationChanged;
}

void SetLocalScaleWithoutNotification(TransformAccess at, const Vector3f& s)
{
    if (SetLocalScaleAtNode(*at.hierarchy, at.index, s))
        at.hierarchy->changeFlags[at.index] |= ScaleChanged;
}

bool Transform::SetLocalPositionInternal(const Vector3f& v)
{
    return SetLocalPositionAtNode(*m_Hierarchy, m_NodeIndex, v);
}

bool Transform::SetLocalRotationInternal(const Quaternionf& in)
{
    return SetLocalRotationAtNode(*m_Hierarchy, m_NodeIndex, in);
}

uint32_t Transform::SetLocalScaleInternal(const Vector3f& s, bool* changed)
{
    *changed = SetLocalScaleAtNode(*m_Hierarchy, m_NodeIndex, s);
    return *changed ? 7 : 0;
}

void Transform::SetLocalPosition(const Vector3f& v)
{
    if (SetLocalPositionInternal(v))
        SendTransformChanged(PositionChanged);
}

void Transform::SetLocalPositionWithoutNotification(const Vector3f& v)
{
    if (SetLocalPositionInternal(v))
        m_Hierarchy->changeFlags[m_NodeIndex] |= PositionChanged;
}

void Transform::SetWorldPositionInternal(const Vector3f& world, bool notify)
{
    Vector3f v = world;
    const int32_t parent = m_Hierarchy->parentIndices[m_NodeIndex];
    if (parent != -1)
        InverseTransformPointAtNode(*m_Hierarchy, parent, v);
    if (SetLocalPositionInternal(v) && notify)
        SendTransformChanged(PositionChanged);
}

void Transform::SetPosition(const Vector3f& v)
{
    SetWorldPositionInternal(v, true);
}
void Transform::SetPositionWithoutNotification(const Vector3f& v)
{
    SetWorldPositionInternal(v, false);
}

void Transform::SetLocalRotation(const Quaternionf& q)
{
    if (SetLocalRotationInternal(q))
        SendTransformChanged(RotationChanged);
}

void Transform::SetLocalRotationWithoutNotification(const Quaternionf& q)
{
    if (SetLocalRotationInternal(q))
        m_Hierarchy->changeFlags[m_NodeIndex] |= RotationChanged;
}

void Transform::SetWorldRotationInternal(const Quaternionf& world, bool notify)
{
    Quaternionf q = world;
    const int32_t parent = m_Hierarchy->parentIndices[m_NodeIndex];
    if (parent != -1)
        WorldToLocalRotationAtNode(*m_Hierarchy, parent, q);
    if (SetLocalRotationInternal(q) && notify)
        SendTransformChanged(RotationChanged);
}

void Transform::SetRotation(const Quaternionf& q)
{
    SetWorldRotationInternal(q, true);
}
void Transform::SetRotationWithoutNotification(const Quaternionf& q)
{
    SetWorldRotationInternal(q, false);
}

void Transform::SetLocalScale(const Vector3f& s)
{
    bool changed;
    SetLocalScaleInternal(s, &changed);
    if (changed)
        SendTransformChanged(PositionChanged | RotationChanged | ScaleChanged);
}

void Transform::SetLocalScaleWithoutNotification(const Vector3f& s)
{
    bool changed;
    SetLocalScaleInternal(s, &changed);
    if (changed)
        m_Hierarchy->changeFlags[m_NodeIndex] |= ScaleChanged;
}

void Transform::SetPositionAndRotation(const Vector3f& world, const Quaternionf& worldRotation)
{
    Vector3f v = world;
    Quaternionf q = worldRotation;
    const int32_t parent = m_Hierarchy->parentIndices[m_NodeIndex];
    if (parent != -1)
        WorldToLocalPositionAndRotation(*m_Hierarchy, parent, v, q);
    const bool p = SetLocalPositionInternal(v);
    const bool r = SetLocalRotationInternal(q);
    if (p || r)
        SendTransformChanged(PositionChanged | RotationChanged);
}

void Transform::SetPositionAndRotationWithoutNotification(const Vector3f& world, const Quaternionf& worldRotation)
{
    Vector3f v = world;
    Quaternionf q = worldRotation;
    const int32_t parent = m_Hierarchy->parentIndices[m_NodeIndex];
    if (parent != -1)
        WorldToLocalPositionAndRotation(*m_Hierarchy, parent, v, q);
    SetLocalPositionInternal(v);
    SetLocalRotationInternal(q);
}

void Transform::SetLocalPositionRotationAndScale(const Vector3f& v, const Quaternionf& q, const Vector3f& s)
{
    const bool p = SetLocalPositionInternal(v);
    const bool r = SetLocalRotationInternal(q);
    bool sc;
    SetLocalScaleInternal(s, &sc);
    if (sc)
        SendTransformChanged(PositionChanged | RotationChanged | ScaleChanged);
    else if (p || r)
        SendTransformChanged(PositionChanged | RotationChanged);
}

void Transform::SetLocalEulerAngles(const Vector3f& degrees, int order)
{
    SetLocalRotation(EulerAnglesToQuaternion(degrees, order));
}

void Transform::RotateAroundWorldAxis(const Vector3f& axisIn, float angle)
{
    const Vector3f axis = ScaledIntoFloatRange(axisIn);
    Vector3f e(0.0f, 0.0f, 0.0f);
    const float sq = SqrMagnitude(axis);
    if (sq > 1e-30f)
        e = axis * (angle / std::sqrt(sq));
    const float theta = Magnitude(e);
    Quaternionf r(0.0f, 0.0f, 0.0f, 1.0f);
    if (theta != 0.0f)
    {
        float s, c;
        PolySinCos(theta * 0.5f * 0.15915494f, s, c);
        const Vector3f a = e * (s / theta);
        r = Quaternionf(a.x, a.y, a.z, c);
    }
    SetWorldRotationInternal(Mul(r, GetRotation()), true);
}

void Transform::AlignLocalPointToWorld(const Vector3f& target, const Vector3f& localPoint)
{
    SetPosition(target - TransformPoint(localPoint) + GetPosition());
}

// ---------------------------------------------------------------------------------------------
// Notification

void Transform::SendTransformChanged(uint32_t flags)
{
    // A receiver (a canvas renderer passes the change on to scripts) may destroy this object.
    const uint64_t epoch = GetComponentSetEpoch();
    const int32_t selfID = GetInstanceID();
    SendTransformChangeMessages(*m_Hierarchy, int32_t(m_NodeIndex), flags);
    if (StillThere(this, selfID, epoch))
        QueueForDispatch();
}

void Transform::SendTransformChangedAndRelatedMessages(uint32_t flags)
{
    // Each step's receivers (the change message's, the scripts woken or put to sleep by the
    // move) may destroy this object: the next step runs only while it is still there.
    const uint64_t epoch = GetComponentSetEpoch();
    const int32_t selfID = GetInstanceID();
    SendTransformChanged(flags);
    if (!StillThere(this, selfID, epoch))
        return;
    if (flags & ParentChanged)
    {
        if (m_GameObject)
            m_GameObject->UpdateActiveAfterReparent();
        if (!StillThere(this, selfID, epoch))
            return;
        MessageData data;
        BroadcastMessage(kOnTransformParentChanged, data);
    }
    else if (flags & SiblingOrderChanged)
    {
        if (m_Father && m_Father->m_GameObject)
        {
            MessageData data;
            m_Father->m_GameObject->SendMessage(kOnTransformChildrenChanged, data);
        }
    }
}

void Transform::FlushPendingChangeMessages(uint32_t extraFlags)
{
    QueueForDispatch();
    // A receiver may destroy any object of the tree (this one too) or move its nodes (within
    // the tree, out of it, into it, the whole tree elsewhere; a block that grows is freed): after
    // a message that did so the walk starts again over the tree as it now is (the nodes already
    // told have no pending change left), or ends once this object is gone.
    uint64_t epoch = GetComponentSetEpoch();
    uint64_t placement = GetTransformPlacementEpoch();
    uint64_t order = GetTransformOrderEpoch();
    const int32_t selfID = GetInstanceID();
    TransformHierarchy* h = m_Hierarchy;
    int32_t node = int32_t(m_NodeIndex);
    uint32_t remaining = h->deepChildCount[m_NodeIndex];
    while (remaining > 0 && node != -1)
    {
        const uint8_t pending = h->changeFlags[node];
        if (pending != 0)
        {
            const uint32_t skip = h->deepChildCount[node];
            SendTransformChangeMessages(*h, node, (extraFlags & 0x3C0) | pending);
            if (GetComponentSetEpoch() != epoch || GetTransformPlacementEpoch() != placement ||
                GetTransformOrderEpoch() != order)
            {
                if (!StillThere(this, selfID, epoch))
                    return;
                epoch = GetComponentSetEpoch();
                placement = GetTransformPlacementEpoch();
                order = GetTransformOrderEpoch();
                h = m_Hierarchy;
                node = int32_t(m_NodeIndex);
                remaining = h->deepChildCount[m_NodeIndex];
                continue;
            }
            for (uint32_t i = 0; i < skip && node != -1; ++i)
                node = h->nextIndices[node];
            remaining -= skip;
        }
        else
        {
            node = h->nextIndices[node];
            --remaining;
        }
    }
}

bool Transform::GetHasChanged() const
{
    const TransformChangeDispatch* d = TransformChangeDispatch::Get();
    return d && (m_Hierarchy->systemChanged[m_NodeIndex] & d->GetHasChangedSystemMask()) != 0;
}

void Transform::SetHasChanged(bool on)
{
    const TransformChangeDispatch* d = TransformChangeDispatch::Get();
    if (d == nullptr)
        return;
    const uint32_t mask = d->GetHasChangedSystemMask();
    if (on)
    {
        m_Hierarchy->systemChanged[m_NodeIndex] |= mask;
        m_Hierarchy->combinedSystemChanged |= mask;
    }
    else
        m_Hierarchy->systemChanged[m_NodeIndex] &= ~mask;
}

void TransformHierarchy::RelinkTransforms(int32_t first, uint32_t count, const TransformHierarchy& source,
                                          int32_t sourceFirst)
{
    MarkPlacementChanged();
    dynamic_array<int32_t> sourceToNew(source.capacity, -1, kMemTempAlloc);
    int32_t node = first;
    int32_t src = sourceFirst;
    for (uint32_t n = 0; n < count; ++n, node = nextIndices[node], src = source.nextIndices[src])
    {
        sourceToNew[src] = node;
        // Inside the run the parent comes from the source shape; the run's first node keeps
        // the parent index the cloner gave it (-1 for a new root).
        if (n != 0)
            parentIndices[node] = sourceToNew[source.parentIndices[src]];
        Transform* t = transforms[node];
        t->m_Hierarchy = this;
        t->m_NodeIndex = uint32_t(node);
        t->m_Father = parentIndices[node] == -1 ? nullptr : transforms[parentIndices[node]];
    }
    node = first;
    src = sourceFirst;
    for (uint32_t n = 0; n < count; ++n, node = nextIndices[node], src = source.nextIndices[src])
    {
        Transform* copy = transforms[node];
        const Transform* original = source.transforms[src];
        copy->m_Children.clear();
        for (Transform* child : original->m_Children)
        {
            const int32_t mapped = child->GetHierarchy() == &source ? sourceToNew[child->GetNodeIndex()] : -1;
            if (mapped != -1)
                copy->m_Children.push_back(transforms[mapped]);
        }
    }
}
