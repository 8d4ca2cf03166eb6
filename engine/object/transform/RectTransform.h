#pragma once
// A transform that places a UI element as a rectangle inside its parent's rectangle.
#include "engine/core/math/Vector2f.h"
#include "engine/object/transform/Transform.h"

struct RectT
{
    float x, y, width, height;
    bool operator==(const RectT& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
    bool operator!=(const RectT& o) const { return !(*this == o); }
};

namespace UI
{
class RectTransform : public Transform
{
public:
    RectTransform(MemLabelId label, int creationMode = 0);
    ~RectTransform() override;

    void PostLoad(int mode) override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    void RestoreRectDefaults() override;
    // The deactivation hook: kind 1 broadcasts "OnRectTransformRemoved".
    void Deactivate(int kind) override;

    static void InitializeClass();
    static void CleanupClass();

    RectT GetRect();
    RectT GetRectInParentSpace();
    Vector3f CalculateLocalPosition();
    uint32_t UpdateRect();
    void UpdateAndPropagate(bool notify, const RectT* newRect);

    Vector2f GetAnchorMin() const { return m_AnchorMin; }
    Vector2f GetAnchorMax() const { return m_AnchorMax; }
    Vector2f GetAnchoredPosition() const { return m_AnchoredPosition; }
    Vector2f GetSizeDelta() const { return m_SizeDelta; }
    Vector2f GetPivot() const { return m_Pivot; }
    void SetAnchorMin(const Vector2f& v);
    void SetAnchorMax(const Vector2f& v);
    void SetAnchoredPosition(const Vector2f& v);
    void SetSizeDelta(const Vector2f& v);
    void SetPivot(const Vector2f& v);
    void SetAnchoredPositionRaw(const Vector2f& v) { m_AnchoredPosition = v; }

    void GetWorldPositionAndSize(Vector3f& position, float size[2]);
    void RestoreWorldPositionAndSize(const Vector3f& position, const float size[2], bool notify);
    void OnTransformChanged(int flags);
    void SendReapplyDrivenProperties();

    bool IsRectDirty() const { return m_RectDirty; }
    void SetRectDirty() { m_RectDirty = true; }
    RectT GetCachedRect() const { return m_CachedRect; }
    void SetResetPositionPending(bool on) { m_ReapplyAnchors = on; }
    bool GetResetPositionPending() const { return m_ReapplyAnchors; }

    RectT m_CachedRect;
    Vector2f m_AnchorMin;
    Vector2f m_AnchorMax;
    Vector2f m_AnchoredPosition;
    Vector2f m_SizeDelta;
    Vector2f m_Pivot;
    bool m_ReapplyAnchors;
    bool m_RectDirty;

private:
    // The rect's own part of UpdateAndPropagate: whether its children follow.
    bool UpdateForPropagation(bool notify, const RectT* newRect);
    bool StoreIfDifferent(Vector2f& field, const Vector2f& value);
};

// One edge's anchors, size and position (edge 0 left, 1 right, 2 top, 3 bottom), with the reads
// and writes of the four property round trips in their order. `rectOf()` gives the rect after
// each store, since a store's notifications may run code that destroys it; a null rect ends the
// write (false) and the caller decides what that means. A value the field already holds exactly
// is not stored (the setter's own first test: nothing would run).
template <typename RectOf>
bool WriteEdgeInsetAndSize(RectOf&& rectOf, int32_t edge, float inset, float size)
{
    const int axis = (edge == 2 || edge == 3) ? 1 : 0;
    const bool farEdge = edge == 1 || edge == 2;
    const float a = farEdge ? 1.0f : 0.0f;
    RectTransform* rect = rectOf();
    const auto store = [&](const Vector2f& now, const Vector2f& value,
                           void (RectTransform::*set)(const Vector2f&)) {
        if (now.x == value.x && now.y == value.y)
            return true;
        (rect->*set)(value);
        return (rect = rectOf()) != nullptr;
    };
    if (rect == nullptr)
        return false;
    Vector2f v = rect->GetAnchorMin();
    v[axis] = a;
    if (!store(rect->GetAnchorMin(), v, &RectTransform::SetAnchorMin))
        return false;
    v = rect->GetAnchorMax();
    v[axis] = a;
    if (!store(rect->GetAnchorMax(), v, &RectTransform::SetAnchorMax))
        return false;
    v = rect->GetSizeDelta();
    v[axis] = size;
    if (!store(rect->GetSizeDelta(), v, &RectTransform::SetSizeDelta))
        return false;
    v = rect->GetAnchoredPosition();
    const Vector2f pivot = rect->GetPivot();
    v[axis] = farEdge ? -inset - (1.0f - pivot[axis]) * size : inset + pivot[axis] * size;
    return store(rect->GetAnchoredPosition(), v, &RectTransform::SetAnchoredPosition);
}
} // namespace UI
using UI::RectTransform;

// Equal within 10 units in the last place; values of different sign only when equal as floats.
bool RectValuesEqual(float a, float b);
