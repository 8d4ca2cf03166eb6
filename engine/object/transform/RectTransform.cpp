#include "engine/object/transform/RectTransform.h"
#include <cstdlib>
#include <cstring>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ComponentSetEpoch.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/TransformChangeDispatch.h"

using namespace Messages;

namespace UI
{
RectTransform::RectTransform(MemLabelId label, int creationMode)
    : Transform(label, creationMode), m_CachedRect{0, 0, 0, 0}, m_AnchorMin(0.5f, 0.5f), m_AnchorMax(0.5f, 0.5f),
      m_AnchoredPosition(0.0f, 0.0f), m_SizeDelta(100.0f, 100.0f), m_Pivot(0.5f, 0.5f), m_ReapplyAnchors(false),
      m_RectDirty(true)
{
}

RectTransform::~RectTransform() = default;

const Type* RectTransform::GetTypeRecord() const
{
    return &TypeStorage::RectTransform;
}
const Type* RectTransform::GetTypeStatic()
{
    return &TypeStorage::RectTransform;
}

namespace
{
void OnTransformChangedMessage(void* receiver, int, MessageData& data)
{
    static_cast<RectTransform*>(receiver)->OnTransformChanged(int(data.intValue));
}

bool IsRect(const Transform* t)
{
    const Type* type = t ? t->GetTypeRecord() : nullptr;
    const Type* rect = TypeOf<RectTransform>();
    if (type == rect)
        return true;
    return type && type->IsRegistered() && rect->IsRegistered() && type->IsDerivedFrom(rect);
}
} // namespace

void RectTransform::InitializeClass()
{
    // The field rename of the older "m_Position" lives with the type-tree reader and is
    // registered when that reader exists; the message callback goes to the class table.
    GetMessageHandler().RegisterMessageCallback(TypeOf<RectTransform>(), kOnTransformChanged, OnTransformChangedMessage,
                                                kOnTransformChanged.parameterType);
}

void RectTransform::CleanupClass() {}

void RectTransform::Reset()
{
    Transform::Reset();
    m_AnchorMin = Vector2f(0.5f, 0.5f);
    m_AnchorMax = Vector2f(0.5f, 0.5f);
    m_AnchoredPosition = Vector2f(0.0f, 0.0f);
    m_SizeDelta = Vector2f(100.0f, 100.0f);
    m_Pivot = Vector2f(0.5f, 0.5f);
    m_RectDirty = true;
}

void RectTransform::RestoreRectDefaults()
{
    m_AnchorMin = Vector2f(0.5f, 0.5f);
    m_AnchorMax = Vector2f(0.5f, 0.5f);
    m_SizeDelta = Vector2f(100.0f, 100.0f);
    m_Pivot = Vector2f(0.5f, 0.5f);
    m_RectDirty = true;
}

RectT RectTransform::GetRect()
{
    if (m_RectDirty && GetHierarchy())
        UpdateRect();
    return m_CachedRect;
}

RectT RectTransform::GetRectInParentSpace()
{
    RectT p{0, 0, 0, 0};
    if (IsRect(m_Father))
        p = static_cast<RectTransform*>(m_Father)->GetRect();
    const float ax = p.x + p.width * m_AnchorMin.x;
    const float ay = p.y + p.height * m_AnchorMin.y;
    RectT r;
    r.x = ax + m_AnchoredPosition.x - m_SizeDelta.x * m_Pivot.x;
    r.y = ay + m_AnchoredPosition.y - m_SizeDelta.y * m_Pivot.y;
    r.width = (p.x + p.width * m_AnchorMax.x) - ax + m_SizeDelta.x;
    r.height = (p.y + p.height * m_AnchorMax.y) - ay + m_SizeDelta.y;
    return r;
}

Vector3f RectTransform::CalculateLocalPosition()
{
    const RectT r = GetRectInParentSpace();
    return Vector3f(r.x + r.width * m_Pivot.x, r.y + r.height * m_Pivot.y, GetLocalPosition().z);
}

uint32_t RectTransform::UpdateRect()
{
    uint32_t flags = 0;
    const Vector3f v = CalculateLocalPosition();
    if (v != GetLocalPosition())
    {
        SetLocalPositionWithoutNotification(v);
        flags |= 1;
    }
    const RectT r = GetRectInParentSpace();
    const RectT cached{-r.width * m_Pivot.x, -r.height * m_Pivot.y, r.width, r.height};
    if (cached != m_CachedRect)
    {
        m_CachedRect = cached;
        flags |= 2;
    }
    m_RectDirty = false;
    return flags;
}

bool RectTransform::UpdateForPropagation(bool notify, const RectT* newRect)
{
    if (GetHierarchy() == nullptr)
        return false;
    if (newRect)
    {
        if (*newRect == m_CachedRect)
            return false;
        m_CachedRect = *newRect;
        return true;
    }
    const uint32_t flags = UpdateRect();
    if ((flags & 1) && notify)
    {
        // A receiver (a canvas renderer passes the move on to scripts) may destroy this object.
        const uint64_t epoch = GetComponentSetEpoch();
        const int32_t selfID = GetInstanceID();
        SendTransformChangeMessages(*GetHierarchy(), int32_t(GetNodeIndex()), PositionChanged | ChangedByRectLayout);
        if (!StillThere(this, selfID, epoch))
            return false;
        QueueForDispatch();
    }
    return (flags & 2) != 0;
}

void RectTransform::UpdateAndPropagate(bool notify, const RectT* newRect)
{
    // Down the rect children whose rect changed, each told after its own children; a list of the
    // rects on the way down in place of a stack frame each (a loaded tree may be any depth).
    // Each message's receivers (the change message's, the dimensions message's scripts) may
    // destroy or move any object: each level's children are listed with their instance ids when
    // it is entered, and after a message the way down keeps only the part still there, each
    // entry checked by instance id; a child gone or moved elsewhere is passed over.
    struct Child
    {
        Transform* t;
        int32_t id;
    };
    struct OnTheWay
    {
        RectTransform* t;
        int32_t id;
        size_t begin, next, end; // its children in `children`
    };
    const uint64_t epoch = GetComponentSetEpoch();
    const int32_t selfID = GetInstanceID();
    if (!UpdateForPropagation(notify, newRect) || !StillThere(this, selfID, epoch))
        return;
    dynamic_array<Child> children(kMemTempAlloc);
    dynamic_array<OnTheWay> path(kMemTempAlloc);
    auto enter = [&](RectTransform* t, int32_t id) {
        const size_t begin = children.size();
        for (Transform* child : t->m_Children)
            children.push_back(Child{child, child->GetInstanceID()});
        path.push_back(OnTheWay{t, id, begin, begin, children.size()});
    };
    auto keepWhatIsThere = [&]() {
        if (GetComponentSetEpoch() == epoch)
            return;
        size_t kept = 0;
        while (kept < path.size() && StillThere(path[kept].t, path[kept].id, epoch) &&
               (kept == 0 || path[kept].t->m_Father == path[kept - 1].t))
            ++kept;
        if (kept < path.size())
        {
            children.resize_uninitialized(path[kept].begin);
            path.resize_uninitialized(kept);
        }
    };
    enter(this, selfID);
    while (!path.empty())
    {
        OnTheWay& top = path.back();
        if (top.next < top.end)
        {
            const Child child = children[top.next++];
            RectTransform* parent = top.t;
            if (!StillThere(child.t, child.id, epoch) || child.t->m_Father != parent || !IsRect(child.t))
                continue;
            RectTransform* rect = static_cast<RectTransform*>(child.t);
            const bool changed = rect->UpdateForPropagation(notify, nullptr);
            keepWhatIsThere();
            if (changed && !path.empty() && path.back().t == parent && StillThere(rect, child.id, epoch) &&
                rect->m_Father == parent)
                enter(rect, child.id);
            continue;
        }
        RectTransform* done = top.t;
        children.resize_uninitialized(top.begin);
        path.pop_back();
        if (notify && done->m_GameObject)
        {
            MessageData data;
            done->m_GameObject->SendMessage(kOnRectTransformDimensionsChange, data);
            keepWhatIsThere();
        }
    }
}

} // namespace UI

// Declared for every user of the header, so defined outside the namespace.
bool RectValuesEqual(float a, float b)
{
    if (std::signbit(a) != std::signbit(b))
        return a == b;
    int32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    return std::abs(int64_t(ia) - int64_t(ib)) <= 10;
}

namespace UI
{

bool RectTransform::StoreIfDifferent(Vector2f& field, const Vector2f& value)
{
    // Equal values are the common case of a layout rewriting what it wrote last frame.
    if (field.x == value.x && field.y == value.y)
        return false;
    if (RectValuesEqual(field.x, value.x) && RectValuesEqual(field.y, value.y))
        return false;
    field = value;
    UpdateAndPropagate(true, nullptr);
    return true;
}

void RectTransform::SetAnchorMin(const Vector2f& v)
{
    StoreIfDifferent(m_AnchorMin, v);
}
void RectTransform::SetAnchorMax(const Vector2f& v)
{
    StoreIfDifferent(m_AnchorMax, v);
}
void RectTransform::SetAnchoredPosition(const Vector2f& v)
{
    StoreIfDifferent(m_AnchoredPosition, v);
}
void RectTransform::SetSizeDelta(const Vector2f& v)
{
    StoreIfDifferent(m_SizeDelta, v);
}
void RectTransform::SetPivot(const Vector2f& v)
{
    StoreIfDifferent(m_Pivot, v);
}

void RectTransform::OnTransformChanged(int flags)
{
    if (flags & ParentChanged)
    {
        UpdateAndPropagate(true, nullptr);
        return;
    }
    if (!(flags & PositionChanged) || (flags & (ChangedByRectLayout | SiblingOrderChanged)))
        return;
    if (m_ReapplyAnchors)
    {
        const Vector3f anchored = CalculateLocalPosition();
        SetLocalPositionWithoutNotification(Vector3f(anchored.x, anchored.y, GetLocalPosition().z));
        m_ReapplyAnchors = false;
    }
    const RectT r = GetRectInParentSpace();
    const Vector3f local = GetLocalPosition();
    const Vector2f next(m_AnchoredPosition.x + (local.x - (r.x + r.width * m_Pivot.x)),
                        m_AnchoredPosition.y + (local.y - (r.y + r.height * m_Pivot.y)));
    if (flags & ChangedByCanvas)
        m_AnchoredPosition = next;
    else
        SetAnchoredPosition(next);
}

void RectTransform::GetWorldPositionAndSize(Vector3f& position, float size[2])
{
    if (m_RectDirty)
        UpdateRect();
    position = GetPosition();
    size[0] = m_CachedRect.width;
    size[1] = m_CachedRect.height;
}

void RectTransform::RestoreWorldPositionAndSize(const Vector3f& position, const float size[2], bool notify)
{
    const RectT r = GetRectInParentSpace();
    m_SizeDelta.x += size[0] - r.width;
    m_SizeDelta.y += size[1] - r.height;
    UpdateRect();
    const Vector3f d = position - GetPosition();
    Matrix4x4f m;
    const TransformHierarchy& h = *GetHierarchy();
    const int32_t parent = h.parentIndices[GetNodeIndex()];
    CalculateWorldToLocalMatrix(h, parent != -1 ? parent : int32_t(GetNodeIndex()), m);
    const Vector3f md = m.MultiplyVector3(d);
    m_AnchoredPosition.x += md.x;
    m_AnchoredPosition.y += md.y;
    UpdateAndPropagate(notify, nullptr);
}

void RectTransform::PostLoad(int mode)
{
    Transform::PostLoad(mode);
    // The dimensions message's scripts may destroy this object.
    const uint64_t epoch = GetComponentSetEpoch();
    const int32_t selfID = GetInstanceID();
    UpdateAndPropagate((mode & 0x0D) == 0, nullptr);
    if (!StillThere(this, selfID, epoch))
        return;
    m_ReapplyAnchors = false;
    if ((mode & 0x0D) == 0)
        SendReapplyDrivenProperties();
}

void RectTransform::Deactivate(int kind)
{
    if (kind == 1)
    {
        MessageData data;
        BroadcastMessage(kOnRectTransformRemoved, data);
    }
    SendReapplyDrivenProperties();
}

void RectTransform::SendReapplyDrivenProperties()
{
    // Invokes the managed "QuarnEngine.RectTransform.SendReapplyDrivenProperties" once the
    // scripting manager exists; until then there is nothing to reapply.
}
} // namespace UI
