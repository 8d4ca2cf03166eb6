#include "framework/animation/AnimatorEventDispatcher.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include "engine/animation/animator/bindings/StateMachineBehaviourBindings.h"
#include "engine/scripting/api/Assert.h"
#include "engine/scripting/api/ConditionalYield.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace animatoreventdispatcher_detail
{
// Dispatchers added for scripts are never saved with the scene.
const int32_t kAddedDispatcherHideFlags = 52;

std::string Text(const managed::String* s) { return managed::Utf8Of(s); }

// Event names to their ids, looked up by any view of the text.
struct NameHash
{
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
typedef std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>> EventNames;
EventNames& Names()
{
    static EventNames names;
    return names;
}

managed::Object* GameObjectOf(managed::Object* component)
{
    static managed::InternalCall<managed::Object* (*)(const managed::Object*)> gameObject(
        "QuarnEngine.Component::get_gameObject");
    if (component == nullptr)
        managed::ThrowNullReference();
    return gameObject(component);
}

VelmoraRuntime::AnimatorEventCallback FromDelegate(managed::Delegate* callback)
{
    if (callback == nullptr)
        return VelmoraRuntime::AnimatorEventCallback();
    managed::Ref<managed::Delegate> d(callback);
    return [d](const std::string& parameter, const QuarnEngine::AnimatorStateInfo& state) {
        managed::Ref<managed::String> text = managed::String::NewUTF8(parameter.c_str());
        QuarnEngine::AnimatorStateInfo copy = state;
        void* args[] = {text.Get(), &copy};
        d->Call(args);
    };
}

managed::Ref<VelmoraRuntime::LinkedListHandle> Refused()
{
    QUARN_ASSERT_CALL(IsTrue, false);
    return managed::New<VelmoraRuntime::LinkedListHandle>(nullptr, nullptr);
}

managed::Ref<VelmoraRuntime::AnimatorEventListener> NewListener()
{
    VelmoraRuntime::RegisterAnimatorEventDispatcherClass();
    return managed::New<VelmoraRuntime::AnimatorEventListener>();
}

managed::Ref<VelmoraRuntime::AnimatorEventListener> WithCallback(VelmoraRuntime::AnimatorEventCallback callback)
{
    managed::Ref<VelmoraRuntime::AnimatorEventListener> listener = NewListener();
    listener->callback = std::move(callback);
    return listener;
}

void Call(VelmoraRuntime::AnimatorEventListener* listener, const std::string& parameter,
          const QuarnEngine::AnimatorStateInfo& state)
{
    if (listener->self)
    {
        managed::Ref<VelmoraRuntime::LinkedListHandle> handle = std::move(listener->self);
        handle->ReleaseEntry();
    }
    if (listener->function != nullptr)
        listener->function(listener->target, parameter, state);
    else if (listener->callback)
        listener->callback(parameter, state);
}

// The slot function of listeners that are not plain native ones (the target is the listener).
void CallListener(void* listener, const std::string& parameter, const QuarnEngine::AnimatorStateInfo& state)
{
    Call(static_cast<VelmoraRuntime::AnimatorEventListener*>(listener), parameter, state);
}
} // namespace animatoreventdispatcher_detail

namespace VelmoraRuntime
{
void AnimatorEvent::Dispatch(managed::Object* animator, const QuarnEngine::AnimatorStateInfo& state) const
{
    managed::Ref<AnimatorEventDispatcher> dispatcher = AnimatorEventDispatcher::Find(animator);
    if (dispatcher)
        dispatcher->Dispatch(eventName, eventParameter, state);
}

const char* const AnimatorEventDispatcher::kMenuPath = "Velmora/Animator/Animator Event Dispatcher";

int32_t AnimatorEventDispatcher::EventId(std::string_view name)
{
    animatoreventdispatcher_detail::EventNames& names = animatoreventdispatcher_detail::Names();
    auto it = names.find(name);
    if (it != names.end())
        return it->second;
    const int32_t id = int32_t(names.size());
    names.emplace(std::string(name), id);
    return id;
}

int32_t AnimatorEventDispatcher::FindEventId(std::string_view name)
{
    const animatoreventdispatcher_detail::EventNames& names = animatoreventdispatcher_detail::Names();
    auto it = names.find(name);
    return it != names.end() ? it->second : -1;
}

AnimatorEventDispatcher::AnimatorEventDispatcher() { m_Watcher.owner = this; }

AnimatorEventDispatcher::~AnimatorEventDispatcher()
{
    // Handles may keep the lists longer than this dispatcher lives.
    for (auto& entry : m_Lists)
        entry.second->SetWatcher(nullptr);
}

void AnimatorEventDispatcher::Rebuild()
{
    m_Ranges.clear();
    m_Slots.clear();
    for (const auto& entry : m_Lists)
    {
        Range range{entry.first, uint32_t(m_Slots.size()), 0, entry.second.Get()};
        for (LinkedListNode* n = entry.second->GetFirst(); n != nullptr; n = n->GetNext())
        {
            auto* l = static_cast<AnimatorEventListener*>(n);
            if (l->function != nullptr && !l->self)
                m_Slots.push_back(Slot{l->function, l->target, nullptr});
            else
                m_Slots.push_back(Slot{&animatoreventdispatcher_detail::CallListener, l, nullptr});
            m_Slots.back().next = static_cast<AnimatorEventListener*>(n->GetNext());
        }
        range.end = uint32_t(m_Slots.size());
        m_Ranges.push_back(range);
    }
    m_BuiltAt = m_Changes;
}

inline AnimatorEventDispatcher::PendingScope::PendingScope(AnimatorEventDispatcher& d, LinkedListBase* list) : dispatcher(d)
{
    pending.list = list;
    pending.outer = d.m_Pending;
    d.m_Pending = &pending;
}

inline AnimatorEventDispatcher::PendingScope::~PendingScope()
{
    dispatcher.m_Pending = pending.outer;
    if (pending.joined)
        pending.list->EndWalk(pending.walk);
}

void AnimatorEventDispatcher::Dispatch(const std::string& name, const std::string& parameter,
                                       const QuarnEngine::AnimatorStateInfo& state)
{
    const int32_t id = FindEventId(name);
    if (id >= 0)
        Dispatch(id, parameter, state);
}

void AnimatorEventDispatcher::Dispatch(int32_t eventId, const std::string& parameter,
                                       const QuarnEngine::AnimatorStateInfo& state)
{
    namespace d = animatoreventdispatcher_detail;
    if (m_BuiltAt != m_Changes)
        Rebuild();
    // A dispatcher listens to a few names: a scan of the ids beats a search.
    const Range* range = nullptr;
    for (const Range& r : m_Ranges)
        if (r.eventId >= eventId)
        {
            range = r.eventId == eventId ? &r : nullptr;
            break;
        }
    if (range == nullptr || range->begin == range->end)
        return;
    // The dispatcher (held by the caller) never drops a list, so the list outlives the walk.
    // While no list changes, the flat copy is walked with the walk's cursor kept on the next
    // entry, outside the list; the first change to any list joins the walk to its list (before
    // the change, so the list moves the cursor past a removed entry and keeps that entry alive
    // until the walk ends), and the walk goes on through the list from the cursor, as a walk of
    // the list alone would have.
    PendingScope scope(*this, range->list);
    LinkedListBase::Walk& walk = scope.pending.walk;
    const uint64_t built = m_BuiltAt;
    const Slot* const end = m_Slots.data() + range->end;
    for (const Slot* slot = m_Slots.data() + range->begin; slot != end; ++slot)
    {
        walk.next = slot->next;
        slot->function(slot->target, parameter, state);
        // A change may have rebuilt the copy: it is not touched again.
        if (m_Changes != built)
        {
            while (LinkedListNode* node = scope.pending.list->Next(walk))
                d::Call(static_cast<AnimatorEventListener*>(node), parameter, state);
            break;
        }
    }
}

void AnimatorEventDispatcher::Watcher::ListChanging(LinkedListBase&)
{
    ++owner->m_Changes;
    JoinPending(owner->m_Pending);
}

void AnimatorEventDispatcher::Watcher::JoinPending(PendingWalk* pending)
{
    // Outermost first: the lists' walks nest in the order the dispatches began.
    if (pending == nullptr || pending->joined)
        return;
    JoinPending(pending->outer);
    pending->list->JoinWalk(pending->walk);
    pending->joined = true;
}

managed::Ref<LinkedListHandle> AnimatorEventDispatcher::Add(const std::string& name,
                                                            managed::Ref<AnimatorEventListener> listener, bool once)
{
    const int32_t id = EventId(name);
    auto at = std::lower_bound(m_Lists.begin(), m_Lists.end(), id,
                               [](const std::pair<int32_t, managed::Ref<LinkedListBase>>& e, int32_t v) { return e.first < v; });
    if (at == m_Lists.end() || at->first != id)
    {
        at = m_Lists.emplace(at, id, managed::New<LinkedListBase>());
        at->second->SetWatcher(&m_Watcher);
        ++m_Changes;
    }
    LinkedListBase* list = at->second.Get();
    list->AddLast(listener.Get());
    managed::Ref<LinkedListHandle> handle = managed::New<LinkedListHandle>(list, listener.Get());
    if (once)
        listener->self = handle;
    return handle;
}

managed::Ref<LinkedListHandle> AnimatorEventDispatcher::ListenEvent(const std::string& name, AnimatorEventCallback callback)
{
    namespace d = animatoreventdispatcher_detail;
    return callback ? Add(name, d::WithCallback(std::move(callback)), false) : d::Refused();
}

managed::Ref<LinkedListHandle> AnimatorEventDispatcher::ListenEventOnce(const std::string& name,
                                                                        AnimatorEventCallback callback)
{
    namespace d = animatoreventdispatcher_detail;
    return callback ? Add(name, d::WithCallback(std::move(callback)), true) : d::Refused();
}

managed::Ref<LinkedListHandle> AnimatorEventDispatcher::ListenEvent(const std::string& name, AnimatorEventFunction function,
                                                                    void* target)
{
    namespace d = animatoreventdispatcher_detail;
    if (function == nullptr)
        return d::Refused();
    managed::Ref<AnimatorEventListener> listener = d::NewListener();
    listener->function = function;
    listener->target = target;
    return Add(name, std::move(listener), false);
}

int32_t AnimatorEventDispatcher::ListenerCount(const std::string& name) const
{
    const int32_t id = FindEventId(name);
    for (const auto& entry : m_Lists)
        if (entry.first == id)
            return entry.second->GetCount();
    return 0;
}

managed::Ref<QuarnEngine::WaitUntil> AnimatorEventDispatcher::WaitEvent(const std::string& name)
{
    QuarnEngine::RegisterConditionalYields();
    std::shared_ptr<bool> fired = std::make_shared<bool>(false);
    ListenEventOnce(name, [fired](const std::string&, const QuarnEngine::AnimatorStateInfo&) { *fired = true; });
    return managed::New<QuarnEngine::WaitUntil>([fired] { return *fired; });
}

managed::Ref<AnimatorEventDispatcher> AnimatorEventDispatcher::Find(managed::Object* component)
{
    managed::Object* go = animatoreventdispatcher_detail::GameObjectOf(component);
    if (go == nullptr)
        return managed::Ref<AnimatorEventDispatcher>();
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(RegisterAnimatorEventDispatcherClass());
    managed::Ref<QuarnEngine::Object> found = EngineCalls::GetComponent(static_cast<QuarnEngine::Object*>(go), type.Get());
    if (!found || !QuarnEngine::ObjectIdentity::IsAlive(found.Get()))
        return managed::Ref<AnimatorEventDispatcher>();
    return managed::DynamicCast<AnimatorEventDispatcher>(managed::Ref<managed::Object>(found.Get()));
}

managed::Ref<AnimatorEventDispatcher> AnimatorEventDispatcher::FindOrAdd(managed::Object* component)
{
    managed::Ref<AnimatorEventDispatcher> found = Find(component);
    if (found)
        return found;
    managed::Object* go = animatoreventdispatcher_detail::GameObjectOf(component);
    if (go == nullptr)
        return found;
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(RegisterAnimatorEventDispatcherClass());
    managed::Ref<QuarnEngine::Object> added = EngineCalls::AddComponent(static_cast<QuarnEngine::Object*>(go), type.Get());
    if (!added || !QuarnEngine::ObjectIdentity::IsAlive(added.Get()))
        return managed::Ref<AnimatorEventDispatcher>();
    static managed::InternalCall<void (*)(managed::Object*, int32_t)> setHideFlags("QuarnEngine.Object::set_hideFlags");
    setHideFlags(added.Get(), animatoreventdispatcher_detail::kAddedDispatcherHideFlags);
    return managed::DynamicCast<AnimatorEventDispatcher>(managed::Ref<managed::Object>(added.Get()));
}

managed::Ref<QuarnEngine::WaitUntil> AnimatorEventDispatcher::WaitEvent(managed::Object* component, const std::string& name)
{
    managed::Ref<AnimatorEventDispatcher> dispatcher = FindOrAdd(component);
    if (!dispatcher)
        return managed::Ref<QuarnEngine::WaitUntil>();
    return dispatcher->WaitEvent(name);
}

managed::Ref<LinkedListHandle> AnimatorEventDispatcher::ListenEvent(managed::Object* component, const std::string& name,
                                                                    AnimatorEventCallback callback)
{
    managed::Ref<AnimatorEventDispatcher> dispatcher = FindOrAdd(component);
    if (!dispatcher)
        return managed::New<LinkedListHandle>(nullptr, nullptr);
    return dispatcher->ListenEvent(name, std::move(callback));
}

managed::Ref<LinkedListHandle> AnimatorEventDispatcher::ListenEventOnce(managed::Object* component,
                                                                        const std::string& name,
                                                                        AnimatorEventCallback callback)
{
    managed::Ref<AnimatorEventDispatcher> dispatcher = FindOrAdd(component);
    if (!dispatcher)
        return managed::New<LinkedListHandle>(nullptr, nullptr);
    return dispatcher->ListenEventOnce(name, std::move(callback));
}

managed::Ref<QuarnEngine::WaitUntil> AnimatorEventDispatcher::WaitEventScript(managed::Object* component,
                                                                           managed::String* name)
{
    return WaitEvent(component, animatoreventdispatcher_detail::Text(name));
}

managed::Ref<LinkedListHandle> AnimatorEventDispatcher::ListenEventScript(managed::Object* component, managed::String* name,
                                                                          managed::Delegate* callback)
{
    namespace d = animatoreventdispatcher_detail;
    return ListenEvent(component, d::Text(name), d::FromDelegate(callback));
}

managed::Ref<LinkedListHandle> AnimatorEventDispatcher::ListenEventOnceScript(managed::Object* component,
                                                                              managed::String* name,
                                                                              managed::Delegate* callback)
{
    namespace d = animatoreventdispatcher_detail;
    return ListenEventOnce(component, d::Text(name), d::FromDelegate(callback));
}

void AnimatorTimelineEnter(std::vector<AnimatorTimelineEvent>& events)
{
    for (AnimatorTimelineEvent& e : events)
    {
        e.lastLoop = 0;
        e.fired = false;
    }
}

void AnimatorTimelineStep(float normalizedTime, int32_t& lastLoop, bool& fired, float t, const std::function<void()>& fire)
{
    const float floorT = std::floor(t);
    const int32_t loop = floorT > 2147483520.0f ? INT32_MAX : (floorT < -2147483520.0f ? INT32_MIN : int32_t(floorT));
    if (lastLoop < loop)
    {
        // A loop boundary: an event the last loop never reached fires now.
        if (fired)
            fired = false;
        else if (normalizedTime >= 0.0f && normalizedTime <= 1.0f)
            fire();
        lastLoop = loop;
    }
    if (!fired && normalizedTime <= t - float(loop))
    {
        fire();
        fired = true;
    }
}

void AnimatorTimelineUpdate(std::vector<AnimatorTimelineEvent>& events, float t,
                            const std::function<void(const AnimatorEvent&)>& fire)
{
    for (AnimatorTimelineEvent& e : events)
        AnimatorTimelineStep(e.normalizedTime, e.lastLoop, e.fired, t, [&] { fire(e.action); });
}

managed::Class* RegisterAnimatorEventDispatcherClass()
{
    static managed::Class* klass = [] {
        RegisterLinkedListClasses();
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        managed::ClassBuilder<AnimatorEventListener>(*image, "VelmoraRuntime", "AnimatorEventListener")
            .Parent(LinkedListNode::StaticClass());
        return managed::ClassBuilder<AnimatorEventDispatcher>(*image, "VelmoraRuntime", "AnimatorEventDispatcher")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
