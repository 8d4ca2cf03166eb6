#pragma once
// The name table (widgets by name) and the event table (named events that event binds raise
// and Lua listens to) of a screen's root, and BindEvent, one event's listener list. Main thread.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include "engine/ui/core/UIComponentBase.h"
#include "framework/utility/LinkedListHandle.h"

namespace managed
{
class Array;
class Delegate;
class String;
} // namespace managed

namespace VelmoraRuntime
{
// One listener: a callback taking the event's argument array.
class BindEventListener : public LinkedListNode
{
    MANAGED_OBJECT(BindEventListener)
public:
    std::function<void(managed::Array*)> callback;
};

class BindEvent : public managed::Object
{
    MANAGED_OBJECT(BindEvent)
public:
    // The listener list is made on the first Listen.
    managed::Ref<LinkedListHandle> Listen(std::function<void(managed::Array*)> callback);
    // A BindEventCallback delegate (a Lua function through the bridge): called with the array.
    managed::Ref<LinkedListHandle> ListenDelegate(managed::Delegate* callback);
    void Clear();
    // Each listener in order with the array; the next one is taken before the current one
    // runs, so a listener may release its own handle. A failure stops the rest.
    void Invoke(managed::Array* args);
    int32_t ListenerCount() const { return m_Listeners ? m_Listeners->GetCount() : 0; }

private:
    managed::Ref<LinkedListBase> m_Listeners;
};

class BindPair : public managed::Object
{
    MANAGED_OBJECT(BindPair)
public:
    managed::Ref<managed::String> name;
    managed::Ref<QuarnEngine::Object> Widget;
};

class UINameTable : public UICore::UIComponentBase
{
    MANAGED_OBJECT(UINameTable)
public:
    static const char* const kMenuPath;
    // Serialized: BindPair records; dropped once the lookup is built.
    managed::Ref<managed::Array> binds;

    managed::Ref<QuarnEngine::Object> Find(const managed::String* name);
    managed::Ref<QuarnEngine::Object> Find(std::string_view name);
    // The lookup itself as a managed dictionary of string to object (built if needed).
    managed::Ref<managed::Object> GetLookup();
    // C++ set-up (tests and builders); after the first lookup it adds to the lookup itself.
    void AddBind(const char* name, QuarnEngine::Object* widget);
    int32_t Count();

private:
    void Build();
    void Insert(const managed::Ref<managed::String>& name, const managed::Ref<QuarnEngine::Object>& widget);
    bool m_Built = false;
    std::unordered_map<std::u16string, managed::Ref<QuarnEngine::Object>> m_Lookup;
    managed::Ref<managed::Object> m_Dictionary;
};

class UIEventTable : public UICore::UIComponentBase
{
    MANAGED_OBJECT(UIEventTable)
public:
    static const char* const kMenuPath;
    // Serialized: the event names; dropped once the lookup is built.
    managed::Ref<managed::Array> events;

    managed::Ref<BindEvent> FindEvent(const managed::String* name);
    managed::Ref<BindEvent> FindEvent(std::string_view name);
    // An unknown name logs a warning and answers an empty handle.
    managed::Ref<LinkedListHandle> ListenEvent(const managed::String* eventName, std::function<void(managed::Array*)> callback);
    managed::Ref<LinkedListHandle> ListenEventDelegate(const managed::String* eventName, managed::Delegate* callback);
    void ClearEvent(const managed::String* eventName);
    void ClearAllEvents();
    // After the first lookup the name goes into the lookup itself.
    void AddEventName(const char* name);

    static const char* const kChannelName;

private:
    void Build();
    bool m_Built = false;
    std::unordered_map<std::u16string, managed::Ref<BindEvent>> m_Lookup;
};

void RegisterUIBindTableClasses();
} // namespace VelmoraRuntime
