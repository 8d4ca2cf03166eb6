#include "framework/ui/UIBindTables.h"

#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "framework/logging/LogChannel.h"
#include "framework/ui/UIBindCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Dictionary.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
const char* const UINameTable::kMenuPath = "Velmora/UI/Bind/UI Name Table";
const char* const UIEventTable::kMenuPath = "Velmora/UI/Bind/UI Event Table";
const char* const UIEventTable::kChannelName = "UIEventTable";

namespace uibindtables_detail
{
typedef managed::Dictionary<managed::Ref<managed::String>, managed::Ref<QuarnEngine::Object>> WidgetDictionary;

managed::Ref<LogChannel> EventLog()
{
    static managed::Ref<LogChannel> channel = LogChannel::Get(UIEventTable::kChannelName);
    return channel;
}
managed::Ref<LogChannel> NameLog()
{
    static managed::Ref<LogChannel> channel = LogChannel::Get("UINameTable");
    return channel;
}
std::string Text(const managed::String* s) { return s != nullptr ? managed::Utf8Of(managed::ViewOf(s)) : std::string(); }
} // namespace uibindtables_detail

// ---- BindEvent ---------------------------------------------------------------------------
managed::Ref<LinkedListHandle> BindEvent::Listen(std::function<void(managed::Array*)> callback)
{
    if (!m_Listeners)
        m_Listeners = managed::New<LinkedListBase>();
    managed::Ref<BindEventListener> node = managed::New<BindEventListener>();
    node->callback = std::move(callback);
    m_Listeners->AddLast(node.Get());
    return managed::New<LinkedListHandle>(m_Listeners.Get(), node.Get());
}

managed::Ref<LinkedListHandle> BindEvent::ListenDelegate(managed::Delegate* callback)
{
    if (callback == nullptr)
        managed::ThrowNullReference();
    managed::Ref<managed::Delegate> target(callback);
    return Listen([target](managed::Array* args) {
        void* slots[1] = {args};
        target->Call(slots);
    });
}

void BindEvent::Clear()
{
    if (m_Listeners)
        m_Listeners->Clear();
}

void BindEvent::Invoke(managed::Array* args)
{
    if (!m_Listeners)
        return;
    managed::Ref<LinkedListBase> list = m_Listeners;
    LinkedListBase::Walk walk;
    list->BeginWalk(walk);
    try
    {
        while (LinkedListNode* node = list->Next(walk))
        {
            auto* listener = static_cast<BindEventListener*>(node);
            if (listener->callback)
                listener->callback(args);
        }
    }
    catch (...)
    {
        list->EndWalk(walk);
        throw;
    }
    list->EndWalk(walk);
}

// ---- UINameTable -------------------------------------------------------------------------
void UINameTable::Build()
{
    m_Built = true;
    m_Dictionary = managed::New<uibindtables_detail::WidgetDictionary>();
    if (binds)
    {
        for (uint64_t i = 0; i < binds->GetLength(); ++i)
        {
            auto* pair = static_cast<BindPair*>(binds->GetRef(int64_t(i)));
            if (pair != nullptr && pair->name)
                Insert(pair->name, pair->Widget);
        }
    }
    binds = nullptr;
}

void UINameTable::Insert(const managed::Ref<managed::String>& name, const managed::Ref<QuarnEngine::Object>& widget)
{
    std::u16string key(managed::ViewOf(name.Get()));
    if (m_Lookup.count(key) != 0)
    {
        // A repeated name keeps the first widget and the build goes on.
        uibindtables_detail::NameLog()->LogText(LogLevel::Error,
                                                "UINameTable " + UIBindCalls::NameOf(this) + " has the name \"" +
                                                    managed::Utf8Of(key) + "\" more than once; the first one is used",
                                                this);
        return;
    }
    m_Lookup.emplace(key, widget);
    static_cast<uibindtables_detail::WidgetDictionary*>(m_Dictionary.Get())->Add(name, widget);
}

managed::Ref<QuarnEngine::Object> UINameTable::Find(const managed::String* name)
{
    if (!m_Built)
        Build();
    if (name == nullptr)
        return nullptr;
    auto it = m_Lookup.find(std::u16string(managed::ViewOf(name)));
    return it != m_Lookup.end() ? it->second : nullptr;
}

managed::Ref<QuarnEngine::Object> UINameTable::Find(std::string_view name)
{
    managed::Ref<managed::String> text = managed::String::NewUTF8(std::string(name).c_str());
    return Find(text.Get());
}

managed::Ref<managed::Object> UINameTable::GetLookup()
{
    if (!m_Built)
        Build();
    return m_Dictionary;
}

int32_t UINameTable::Count()
{
    if (!m_Built)
        Build();
    return int32_t(m_Lookup.size());
}

void UINameTable::AddBind(const char* name, QuarnEngine::Object* widget)
{
    managed::Ref<BindPair> pair = managed::New<BindPair>();
    pair->name = managed::String::NewUTF8(name);
    pair->Widget = managed::Ref<QuarnEngine::Object>(widget);
    // The records are gone once the lookup is built: a later pair goes straight into it.
    if (m_Built)
    {
        Insert(pair->name, pair->Widget);
        return;
    }
    uint64_t n = binds ? binds->GetLength() : 0;
    managed::Ref<managed::Array> grown = managed::Array::New(BindPair::StaticClass(), n + 1);
    for (uint64_t i = 0; i < n; ++i)
        grown->SetRef(int64_t(i), binds->GetRef(int64_t(i)));
    grown->SetRef(int64_t(n), pair.Get());
    binds = grown;
}

// ---- UIEventTable ------------------------------------------------------------------------
void UIEventTable::Build()
{
    m_Built = true;
    if (events)
    {
        for (uint64_t i = 0; i < events->GetLength(); ++i)
        {
            auto* name = static_cast<managed::String*>(events->GetRef(int64_t(i)));
            // A null name can never be raised or listened to; it does not stop the others.
            if (name == nullptr)
                continue;
            std::u16string key(managed::ViewOf(name));
            if (m_Lookup.count(key) == 0)
                m_Lookup.emplace(std::move(key), managed::New<BindEvent>());
        }
    }
    events = nullptr;
}

managed::Ref<BindEvent> UIEventTable::FindEvent(const managed::String* name)
{
    if (!m_Built)
        Build();
    if (name == nullptr || managed::ViewOf(name).empty())
        return nullptr;
    auto it = m_Lookup.find(std::u16string(managed::ViewOf(name)));
    return it != m_Lookup.end() ? it->second : nullptr;
}

managed::Ref<BindEvent> UIEventTable::FindEvent(std::string_view name)
{
    if (!m_Built)
        Build();
    if (name.empty())
        return nullptr;
    auto it = m_Lookup.find(managed::U16(name));
    return it != m_Lookup.end() ? it->second : nullptr;
}

managed::Ref<LinkedListHandle> UIEventTable::ListenEvent(const managed::String* eventName,
                                                         std::function<void(managed::Array*)> callback)
{
    managed::Ref<BindEvent> e = FindEvent(eventName);
    if (e)
        return e->Listen(std::move(callback));
    uibindtables_detail::EventLog()->LogText(LogLevel::Warning,
                                             "UIEventTable " + UIBindCalls::NameOf(this) + " can not listen to the event \"" +
                                                 uibindtables_detail::Text(eventName) + "\": it has no such event",
                                             this);
    return managed::New<LinkedListHandle>(nullptr, nullptr);
}

managed::Ref<LinkedListHandle> UIEventTable::ListenEventDelegate(const managed::String* eventName, managed::Delegate* callback)
{
    managed::Ref<BindEvent> e = FindEvent(eventName);
    if (e)
        return e->ListenDelegate(callback);
    return ListenEvent(eventName, nullptr);
}

void UIEventTable::ClearEvent(const managed::String* eventName)
{
    managed::Ref<BindEvent> e = FindEvent(eventName);
    if (e)
    {
        e->Clear();
        return;
    }
    uibindtables_detail::EventLog()->LogText(LogLevel::Warning,
                                             "UIEventTable " + UIBindCalls::NameOf(this) + " can not clear the event \"" +
                                                 uibindtables_detail::Text(eventName) + "\": it has no such event",
                                             this);
}

void UIEventTable::ClearAllEvents()
{
    if (!m_Built)
        Build();
    for (auto& pair : m_Lookup)
        pair.second->Clear();
}

void UIEventTable::AddEventName(const char* name)
{
    managed::Ref<managed::String> text = managed::String::NewUTF8(name);
    // As for the name table: after the build the name goes straight into the lookup.
    if (m_Built)
    {
        std::u16string key(managed::ViewOf(text.Get()));
        if (m_Lookup.count(key) == 0)
            m_Lookup.emplace(std::move(key), managed::New<BindEvent>());
        return;
    }
    uint64_t n = events ? events->GetLength() : 0;
    managed::Ref<managed::Array> grown = managed::Array::New(managed::Corlib().string, n + 1);
    for (uint64_t i = 0; i < n; ++i)
        grown->SetRef(int64_t(i), events->GetRef(int64_t(i)));
    grown->SetRef(int64_t(n), text.Get());
    events = grown;
}

void RegisterUIBindTableClasses()
{
    static bool done = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        RegisterLinkedListClasses();
        managed::ClassBuilder<BindEventListener>(*image, "VelmoraRuntime", "BindEventListener").Parent(LinkedListNode::StaticClass());
        managed::ClassBuilder<BindEvent>(*image, "VelmoraRuntime", "BindEvent").Constructor();
        managed::ClassBuilder<BindPair>(*image, "VelmoraRuntime", "BindPair")
            .Flags(managed::kClassSerializable)
            .Constructor()
            .Field("name", &BindPair::name)
            .Field("Widget", &BindPair::Widget, QuarnEngine::Object::StaticClass(), managed::kFieldPublic);
        managed::Class* base = UICore::UIComponentBase::StaticClass();
        managed::ClassBuilder<UINameTable>(*image, "VelmoraRuntime", "UINameTable")
            .Parent(base)
            .Field("binds", &UINameTable::binds, BindPair::StaticClass()->GetArrayClass(1), managed::kFieldPublic);
        managed::ClassBuilder<UIEventTable>(*image, "VelmoraRuntime", "UIEventTable")
            .Parent(base)
            .Field("events", &UIEventTable::events, managed::Corlib().string->GetArrayClass(1), managed::kFieldPublic);
        return true;
    }();
    (void)done;
}
} // namespace VelmoraRuntime
