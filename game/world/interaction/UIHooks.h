#pragma once
// UI hooks for the scripts: UIEventHelper (a handler added to one of the fourteen events of the
// framework's UI event listener), ClickThrough (the framework's click pass-through under the
// game's name: the click goes on to the object below too) and OcclusionItemList (a list of
// OcclusionItme records, an object and a material, that the scripts read and change).
#include "engine/scripting/api/ManagedBehaviour.h"
#include "framework/ui/components/UIControlHelpers.h"

namespace managed
{
class Array;
class Delegate;
class Image;
} // namespace managed

namespace VelmoraGame
{
struct UIEventHelper
{
    // A null listener raises NullReferenceException.
    static void AddBeginDrag(VelmoraRuntime::EventListener* listener, managed::Delegate* handler);
    static void AddCancel(VelmoraRuntime::EventListener* listener, managed::Delegate* handler);
    static void AddDeselect(VelmoraRuntime::EventListener* listener, managed::Delegate* handler);
    static void AddDrag(VelmoraRuntime::EventListener* listener, managed::Delegate* handler);
    static void AddDrop(VelmoraRuntime::EventListener* listener, managed::Delegate* handler);
    static void AddEndDrag(VelmoraRuntime::EventListener* listener, managed::Delegate* handler);
    static void AddMove(VelmoraRuntime::EventListener* listener, managed::Delegate* handler);
    static void AddPointerClick(VelmoraRuntime::EventListener* listener, managed::Delegate* handler);
    static void AddPointerDown(VelmoraRuntime::EventListener* listener, managed::Delegate* handler);
    static void AddPointerEnter(VelmoraRuntime::EventListener* listener, managed::Delegate* handler);
    static void AddPointerExit(VelmoraRuntime::EventListener* listener, managed::Delegate* handler);
    static void AddPointerUp(VelmoraRuntime::EventListener* listener, managed::Delegate* handler);
    static void AddSelect(VelmoraRuntime::EventListener* listener, managed::Delegate* handler);
    static void AddSubmit(VelmoraRuntime::EventListener* listener, managed::Delegate* handler);
};

// One thing under two names: the pass-through of the framework.
class ClickThrough : public VelmoraRuntime::ClickPassThrough
{
    MANAGED_OBJECT(ClickThrough)
};

class OcclusionItme : public managed::Object
{
    MANAGED_OBJECT(OcclusionItme)
public:
    managed::Ref<QuarnEngine::Object> renderer;
    managed::Ref<managed::Object> material;
};

class OcclusionItemList : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(OcclusionItemList)
public:
    // OcclusionItme entries.
    managed::Ref<managed::Array> items;
    managed::Array* Items() const { return items.Get(); }
};

void RegisterUIHookClasses(managed::Image& image);
} // namespace VelmoraGame
