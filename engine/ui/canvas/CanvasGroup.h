#pragma once
// The canvas group: fades and locks a whole branch of the UI. Its alpha multiplies the alpha of
// every graphic below it down to the next group that ignores its parents; the interactable and
// blocks-raycasts switches are read by the UI system. Any change tells the branch through
// "OnCanvasGroupChanged". Main thread only.
#include "engine/object/Behaviour.h"

class Transform;

namespace UI
{
class Canvas;

class CanvasGroup : public Behaviour
{
public:
    explicit CanvasGroup(MemLabelId label);
    ~CanvasGroup() override;

    void PostLoad(int mode) override;
    void CheckConsistency() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    void AddToManager() override;
    void RemoveFromManager() override;

    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    static void InitializeClass();
    static void CleanupClass();

    float GetAlpha() const { return m_Alpha; }
    void SetAlpha(float alpha);
    bool GetInteractable() const { return m_Interactable; }
    void SetInteractable(bool on);
    bool GetBlocksRaycasts() const { return m_BlocksRaycasts; }
    void SetBlocksRaycasts(bool on);
    bool GetIgnoreParentGroups() const { return m_IgnoreParentGroups; }
    void SetIgnoreParentGroups(bool on);
    // Broadcasts "OnCanvasGroupChanged" from the group's transform while its game object is
    // active in the hierarchy.
    void NotifyGroupChanged();

private:
    float m_Alpha;
    bool m_Interactable;
    bool m_BlocksRaycasts;
    bool m_IgnoreParentGroups;
};

// The product of the enabled groups' alphas from the transform up to (not including) the stop
// transform, stopping after a group that ignores its parents (then `base` is not applied and
// `stoppedAtIgnoringGroup`, when given, is set).
float GetGroupAlphaBetween(Transform* transform, Transform* stop, float base, bool* stoppedAtIgnoringGroup = nullptr);
// The group alpha of a whole canvas: nested canvases multiply their parent's.
float GetCanvasInheritedAlpha(Canvas* canvas);

void RegisterCanvasGroupClass();
} // namespace UI
