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
    bool StoreIfDifferent(Vector2f& field, const Vector2f& value);
};
} // namespace UI
using UI::RectTransform;

// Equal within 10 units in the last place; values of different sign only when equal as floats.
bool RectValuesEqual(float a, float b);
