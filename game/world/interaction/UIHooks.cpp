#include "game/world/interaction/UIHooks.h"

#include "framework/ui/components/UIComponentRegistration.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace uihooks_detail
{
void Add(VelmoraRuntime::EventListener* listener, UIEvents::EventKind kind, managed::Delegate* handler)
{
    if (listener == nullptr)
        managed::ThrowNullReference();
    listener->Add(kind, handler);
}
} // namespace uihooks_detail

#define QUARN_UI_EVENT_HELPER(NAME, KIND)                                                                              \
    void UIEventHelper::NAME(VelmoraRuntime::EventListener* listener, managed::Delegate* handler)                       \
    {                                                                                                                  \
        uihooks_detail::Add(listener, UIEvents::EventKind::KIND, handler);                                             \
    }
QUARN_UI_EVENT_HELPER(AddBeginDrag, BeginDrag)
QUARN_UI_EVENT_HELPER(AddCancel, Cancel)
QUARN_UI_EVENT_HELPER(AddDeselect, Deselect)
QUARN_UI_EVENT_HELPER(AddDrag, Drag)
QUARN_UI_EVENT_HELPER(AddDrop, Drop)
QUARN_UI_EVENT_HELPER(AddEndDrag, EndDrag)
QUARN_UI_EVENT_HELPER(AddMove, Move)
QUARN_UI_EVENT_HELPER(AddPointerClick, PointerClick)
QUARN_UI_EVENT_HELPER(AddPointerDown, PointerDown)
QUARN_UI_EVENT_HELPER(AddPointerEnter, PointerEnter)
QUARN_UI_EVENT_HELPER(AddPointerExit, PointerExit)
QUARN_UI_EVENT_HELPER(AddPointerUp, PointerUp)
QUARN_UI_EVENT_HELPER(AddSelect, Select)
QUARN_UI_EVENT_HELPER(AddSubmit, Submit)
#undef QUARN_UI_EVENT_HELPER

void RegisterUIHookClasses(managed::Image& image)
{
    if (OcclusionItemList::StaticClass() != nullptr)
        return;
    VelmoraRuntime::RegisterUIComponentClasses();
    managed::ClassBuilder<ClickThrough>(image, gamenames::kGameNamespace, "ClickThrough")
        .Parent(VelmoraRuntime::ClickPassThrough::StaticClass());
    managed::ClassBuilder<OcclusionItme>(image, gamenames::kGameNamespace, "OcclusionItme")
        .Flags(managed::kClassSerializable)
        .Constructor()
        .Field("renderer", &OcclusionItme::renderer)
        .Field("material", &OcclusionItme::material);
    managed::ClassBuilder<OcclusionItemList>(image, gamenames::kGameNamespace, "OcclusionItemList")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Field("items", &OcclusionItemList::items, managed::ClassOf<OcclusionItme>()->GetArrayClass(),
               managed::kFieldPublic);
}
} // namespace VelmoraGame
