#include "engine/ui/canvas/CanvasGroup.h"

#include <cmath>

#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/Transform.h"
#include "engine/ui/canvas/Canvas.h"

namespace canvasgroup_detail
{
Object* ProduceCanvasGroup(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) UI::CanvasGroup(label);
}

void OnHierarchyMessage(void* receiver, int, MessageData&)
{
    UI::CanvasGroup* group = static_cast<UI::CanvasGroup*>(receiver);
    if (group->GetEnabled())
        group->NotifyGroupChanged();
}
} // namespace canvasgroup_detail

namespace UI
{
CanvasGroup::CanvasGroup(MemLabelId label)
    : Behaviour(label), m_Alpha(1.0f), m_Interactable(true), m_BlocksRaycasts(true), m_IgnoreParentGroups(false)
{
}

CanvasGroup::~CanvasGroup() = default;

const Type* CanvasGroup::GetTypeRecord() const
{
    return &TypeStorage::CanvasGroup;
}
const Type* CanvasGroup::GetTypeStatic()
{
    return &TypeStorage::CanvasGroup;
}

void CanvasGroup::InitializeClass()
{
    MessageHandler& handler = GetMessageHandler();
    handler.RegisterMessageCallback(TypeOf<CanvasGroup>(), Messages::kOnTransformParentChanged,
                                    canvasgroup_detail::OnHierarchyMessage, nullptr);
    handler.RegisterMessageCallback(TypeOf<CanvasGroup>(), Messages::kOnTransformChildrenChanged,
                                    canvasgroup_detail::OnHierarchyMessage, nullptr);
}

void CanvasGroup::CleanupClass() {}

void RegisterCanvasGroupClass()
{
    ClassImplementation implementation;
    implementation.factory = canvasgroup_detail::ProduceCanvasGroup;
    implementation.size = int32_t(sizeof(CanvasGroup));
    implementation.initializeClass = &CanvasGroup::InitializeClass;
    implementation.cleanupClass = &CanvasGroup::CleanupClass;
    SetClassImplementation(TypeStorage::CanvasGroup, implementation);
}

void CanvasGroup::NotifyGroupChanged()
{
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr || !go->IsActive() || go->QueryTransform() == nullptr)
        return;
    MessageData data;
    go->GetTransform().BroadcastMessage(Messages::kOnCanvasGroupChanged, data);
}

void CanvasGroup::AddToManager()
{
    NotifyGroupChanged();
}

void CanvasGroup::RemoveFromManager()
{
    NotifyGroupChanged();
}

void CanvasGroup::PostLoad(int mode)
{
    Behaviour::PostLoad(mode);
    if ((mode & 5) != 5)
        NotifyGroupChanged();
}

void CanvasGroup::CheckConsistency()
{
    Behaviour::CheckConsistency();
    // A stored alpha that is no number counts as the group's default (fully shown).
    if (std::isnan(m_Alpha))
        m_Alpha = 1.0f;
    if (m_Alpha < 0.0f)
        m_Alpha = 0.0f;
    if (m_Alpha > 1.0f)
        m_Alpha = 1.0f;
}

void CanvasGroup::SetAlpha(float alpha)
{
    // A value that is no number (a script's 0/0, a tween reading one) is refused: the last alpha
    // stays, so the branch neither vanishes nor reads back NaN to every later fade.
    if (std::isnan(alpha) || alpha == m_Alpha)
        return;
    m_Alpha = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
    if (GetEnabled())
        NotifyGroupChanged();
}

void CanvasGroup::SetInteractable(bool on)
{
    if (on == m_Interactable)
        return;
    m_Interactable = on;
    if (GetEnabled())
        NotifyGroupChanged();
}

void CanvasGroup::SetBlocksRaycasts(bool on)
{
    if (on == m_BlocksRaycasts)
        return;
    m_BlocksRaycasts = on;
    if (GetEnabled())
        NotifyGroupChanged();
}

void CanvasGroup::SetIgnoreParentGroups(bool on)
{
    if (on == m_IgnoreParentGroups)
        return;
    m_IgnoreParentGroups = on;
    if (GetEnabled())
        NotifyGroupChanged();
}

float GetGroupAlphaBetween(Transform* transform, Transform* stop, float base, bool* stoppedAtIgnoringGroup)
{
    if (stoppedAtIgnoringGroup != nullptr)
        *stoppedAtIgnoringGroup = false;
    float a = 1.0f;
    for (Transform* t = transform; t != nullptr && t != stop; t = t->GetParent())
    {
        GameObject* go = t->GetGameObjectPtr();
        if (go == nullptr)
            continue;
        CanvasGroup* group = go->QueryComponent<CanvasGroup>();
        if (group == nullptr || !group->GetEnabled())
            continue;
        a *= group->GetAlpha();
        if (group->GetIgnoreParentGroups())
        {
            if (stoppedAtIgnoringGroup != nullptr)
                *stoppedAtIgnoringGroup = true;
            return a;
        }
    }
    return a * base;
}

float GetCanvasInheritedAlpha(Canvas* canvas)
{
    GameObject* go = canvas->GetGameObjectPtr();
    Transform* transform = go != nullptr ? go->QueryTransform() : nullptr;
    if (Canvas* parent = canvas->GetParentCanvas())
    {
        GameObject* parentObject = parent->GetGameObjectPtr();
        Transform* stop = parentObject != nullptr ? parentObject->QueryTransform() : nullptr;
        return GetGroupAlphaBetween(transform, stop, GetCanvasInheritedAlpha(parent));
    }
    return GetGroupAlphaBetween(transform, nullptr, 1.0f);
}

float Canvas::GetInheritedAlpha(Canvas* canvas)
{
    return GetCanvasInheritedAlpha(canvas);
}
} // namespace UI
