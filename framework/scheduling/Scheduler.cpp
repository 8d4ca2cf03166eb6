#include "framework/scheduling/Scheduler.h"

#include <cmath>

#include <mutex>
#include <string>
#include <vector>
#include "engine/core/memory/STLAllocator.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "framework/logging/LogChannel.h"
#include "framework/utility/EngineCalls.h"
#include "framework/utility/LinkedListHandle.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{

namespace scheduler_detail
{
template <typename T>
using List = std::vector<T, stl_allocator<T, kMemScriptManager>>;

// What a call is bound to beyond its action: an owner given (Delay with an owner). A call is
// gone once its owner is (an owner never alive counts too) or once its action is (a delegate
// whose every target is gone: Action::IsGone).
struct Binding
{
    managed::Ref<QuarnEngine::Object> owner;
    bool owned = false;

    bool Gone(const Action& action) const
    {
        if (owned && !QuarnEngine::ObjectIdentity::IsAlive(owner.Get()))
            return true;
        return action.IsGone();
    }
};

Binding BindOwner(QuarnEngine::Object* owner)
{
    Binding b;
    b.owner = managed::Ref<QuarnEngine::Object>(owner);
    b.owned = true;
    return b;
}

struct DeferredCall
{
    Action action;
    Binding binding;
    bool Gone() const { return binding.Gone(action); }
};
} // namespace scheduler_detail

class FrameListenerNode : public LinkedListNode
{
    MANAGED_OBJECT(FrameListenerNode)
public:
    explicit FrameListenerNode(Action action) : callback(std::move(action)) {}
    // A listener whose action is gone (a script function released with its state, a timer
    // whose callback is) is dropped, not called.
    Action callback;
};

namespace scheduler_detail
{

struct DelayedCall
{
    float dueTime;
    Action action;
    Binding binding;
    bool Gone() const { return binding.Gone(action); }
};

// Class-wide state, made once on first use and kept for the whole process.
struct State
{
    managed::Ref<LinkedListBase> frameListeners = managed::New<LinkedListBase>();
    // Each call keeps its binding up to the moment it runs: an earlier call of the same drain
    // may close the script state the later ones belong to.
    List<DeferredCall> working;
    std::mutex postedLock;
    List<DeferredCall> posted;
    List<DeferredCall> nextDrain;
    List<DelayedCall> delayed;
    managed::Ref<Scheduler> instance;
    managed::Ref<LogChannel> log = LogChannel::Get(Scheduler::kName);
    void (*releaseTick)() = nullptr;
};
State& GetState()
{
    static State* state = new State();
    return *state;
}

// Logs a failure of a listener or an action; a failing log listener does not stop the drain.
void LogFailure(const managed::ManagedExceptionThrow& failure)
{
    try
    {
        GetState().log->Exception(failure.exception.Get());
    }
    catch (const managed::ManagedExceptionThrow&)
    {
    }
}

// A frame listener's failure: one entry, the exception with its trace after a first line that
// says the listener is gone, so a reader knows why it stops.
void LogRemovedListener(const managed::ManagedExceptionThrow& failure)
{
    try
    {
        const std::string trace = managed::Utf8Of(failure.exception->ToString().Get());
        const std::string text = std::string(Scheduler::kListenerRemovedLog) + trace;
        GetState().log->Error(managed::String::NewUTF8(text.c_str(), text.size()).Get());
    }
    catch (const managed::ManagedExceptionThrow&)
    {
    }
}
} // namespace scheduler_detail

const char* const Scheduler::kName = "VelmoraScheduler";
const char* const Scheduler::kListenerRemovedLog = "A frame listener raised and was removed: ";

Scheduler::Scheduler()
{
    ClearAll();
}

void Scheduler::ClearAll()
{
    scheduler_detail::State& s = scheduler_detail::GetState();
    // Taken out first and dropped afterwards: dropping an action may run finalisers that post.
    scheduler_detail::List<scheduler_detail::DeferredCall> posted;
    {
        std::lock_guard<std::mutex> hold(s.postedLock);
        posted.swap(s.posted);
    }
    scheduler_detail::List<scheduler_detail::DeferredCall> working;
    scheduler_detail::List<scheduler_detail::DeferredCall> nextDrain;
    scheduler_detail::List<scheduler_detail::DelayedCall> delayed;
    working.swap(s.working);
    nextDrain.swap(s.nextDrain);
    delayed.swap(s.delayed);
    s.frameListeners->Clear();
}

managed::Ref<Scheduler> Scheduler::Instance()
{
    scheduler_detail::State& s = scheduler_detail::GetState();
    if (s.instance && QuarnEngine::ObjectIdentity::IsAlive(s.instance.Get()))
        return s.instance;
    s.instance = nullptr;
    if (!EngineCalls::IsPlaying())
        return nullptr;
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(RegisterSchedulerClass());
    managed::Ref<QuarnEngine::Object> go = EngineCalls::CreateGameObject(kName);
    EngineCalls::AddComponent(go.Get(), type.Get());
    EngineCalls::DontDestroyOnLoad(go.Get());
    managed::Ref<QuarnEngine::Object> component = EngineCalls::GetComponent(go.Get(), type.Get());
    s.instance = managed::Ref<Scheduler>(static_cast<Scheduler*>(component.Get()));
    return s.instance;
}

managed::Ref<LinkedListNode> Scheduler::AddFrameListener(Action callback)
{
    managed::Ref<FrameListenerNode> node = managed::New<FrameListenerNode>(std::move(callback));
    scheduler_detail::GetState().frameListeners->AddLast(node.Get());
    return node;
}

void Scheduler::RemoveFrameListener(LinkedListNode* handle)
{
    scheduler_detail::GetState().frameListeners->Remove(handle);
}

managed::Ref<managed::Object> Scheduler::RunCoroutine(managed::IEnumerator* routine)
{
    managed::Ref<Scheduler> dispatcher = Instance();
    if (!dispatcher)
        managed::ThrowNullReference();
    return EngineCalls::StartCoroutine(dispatcher.Get(), routine);
}

void Scheduler::KillCoroutine(managed::Object* coroutine)
{
    managed::Ref<Scheduler> dispatcher = Instance();
    if (!dispatcher)
        managed::ThrowNullReference();
    EngineCalls::StopCoroutine(dispatcher.Get(), coroutine);
}

void Scheduler::PostToMainThread(Action action)
{
    scheduler_detail::State& s = scheduler_detail::GetState();
    std::lock_guard<std::mutex> hold(s.postedLock);
    s.posted.push_back({std::move(action), {}});
}

namespace scheduler_detail
{
void Defer(Action action, Binding binding)
{
    GetState().nextDrain.push_back({std::move(action), std::move(binding)});
}
void DelayBy(Action action, float seconds, Binding binding)
{
    // A NaN delay (a script's 0/0) is no delay: as a due time it would never come, and the call
    // and what it holds would wait for the life of the process.
    if (std::isnan(seconds))
        seconds = 0;
    float due = EngineCalls::RealtimeSinceStartup() + seconds;
    GetState().delayed.push_back({due, std::move(action), std::move(binding)});
}
} // namespace scheduler_detail

void Scheduler::Delay(Action action)
{
    scheduler_detail::Defer(std::move(action), {});
}

void Scheduler::Delay(Action action, float seconds)
{
    scheduler_detail::DelayBy(std::move(action), seconds, {});
}

void Scheduler::Delay(QuarnEngine::Object* owner, Action action)
{
    scheduler_detail::Defer(std::move(action), scheduler_detail::BindOwner(owner));
}

void Scheduler::Delay(QuarnEngine::Object* owner, Action action, float seconds)
{
    scheduler_detail::DelayBy(std::move(action), seconds, scheduler_detail::BindOwner(owner));
}

managed::Ref<LinkedListNode> Scheduler::AddFrameListenerDelegate(managed::Delegate* callback)
{
    return AddFrameListener(Action::FromDelegate(callback));
}
void Scheduler::PostToMainThreadDelegate(managed::Delegate* action)
{
    PostToMainThread(Action::FromDelegate(action));
}
void Scheduler::DelayDelegate(managed::Delegate* action)
{
    Delay(Action::FromDelegate(action));
}
void Scheduler::DelayDelegateSeconds(managed::Delegate* action, float seconds)
{
    Delay(Action::FromDelegate(action), seconds);
}
void Scheduler::DelayForDelegate(QuarnEngine::Object* owner, managed::Delegate* action)
{
    Delay(owner, Action::FromDelegate(action));
}
void Scheduler::DelayForDelegateSeconds(QuarnEngine::Object* owner, managed::Delegate* action, float seconds)
{
    Delay(owner, Action::FromDelegate(action), seconds);
}

int32_t Scheduler::GetPendingCount()
{
    const scheduler_detail::State& s = scheduler_detail::GetState();
    return int32_t(s.nextDrain.size() + s.delayed.size());
}

void Scheduler::SetReleaseTick(void (*tick)())
{
    scheduler_detail::GetState().releaseTick = tick;
}

LogChannel* Scheduler::GetLog()
{
    return scheduler_detail::GetState().log.Get();
}

int32_t Scheduler::GetFrameListenerCount()
{
    return scheduler_detail::GetState().frameListeners->GetCount();
}

void Scheduler::Awake()
{
    EngineCalls::DontDestroyOnLoad(this);
}

void Scheduler::Update()
{
    Drain();
}

void Scheduler::OnDestroy()
{
    ClearAll();
}

void Scheduler::Drain()
{
    scheduler_detail::State& s = scheduler_detail::GetState();

    // 1. Frame listeners. The walk's cursor moves past any entry removed during a call, so a
    // listener may remove itself or any other; removed entries live until the walk ends.
    {
        LinkedListBase* list = s.frameListeners.Get();
        LinkedListBase::Walk walk;
        list->BeginWalk(walk);
        // Ends the walk however the loop is left.
        struct WalkEnd
        {
            LinkedListBase* list;
            LinkedListBase::Walk* walk;
            ~WalkEnd() { list->EndWalk(*walk); }
        } end{list, &walk};
        while (LinkedListNode* node = list->Next(walk))
        {
            auto* listener = static_cast<FrameListenerNode*>(node);
            if (listener->callback.IsGone())
            {
                list->Remove(node);
                continue;
            }
            try
            {
                listener->callback();
            }
            catch (const managed::ManagedExceptionThrow& failure)
            {
                if (node->GetList() == list)
                    list->Remove(node);
                scheduler_detail::LogRemovedListener(failure);
            }
        }
    }

    // 2. Posted actions: one move under the lock.
    {
        std::lock_guard<std::mutex> hold(s.postedLock);
        if (!s.posted.empty())
        {
            for (scheduler_detail::DeferredCall& call : s.posted)
                s.working.push_back(std::move(call));
            s.posted.clear();
        }
    }

    // 3. Next-drain actions (those whose object is gone are dropped). The drop is taken out of
    // the list first: freeing a call's captures may run finalisers that queue more.
    if (!s.nextDrain.empty())
    {
        scheduler_detail::List<scheduler_detail::DeferredCall> calls;
        calls.swap(s.nextDrain);
        for (scheduler_detail::DeferredCall& call : calls)
            if (!call.Gone())
                s.working.push_back(std::move(call));
        calls.clear();
        if (s.nextDrain.empty())
            s.nextDrain.swap(calls); // keeps the list's storage for the next frames
    }

    // 4. Delayed calls that are due, in registration order; the rest keep theirs. Those whose
    // object is gone are dropped, due or not.
    if (!s.delayed.empty())
    {
        float now = EngineCalls::RealtimeSinceStartup();
        scheduler_detail::List<Action> dropped;
        size_t kept = 0;
        for (size_t i = 0; i < s.delayed.size(); ++i)
        {
            scheduler_detail::DelayedCall& call = s.delayed[i];
            if (call.Gone())
                dropped.push_back(std::move(call.action));
            else if (call.dueTime <= now)
                s.working.push_back({std::move(call.action), std::move(call.binding)});
            else if (kept != i)
                s.delayed[kept++] = std::move(call);
            else
                ++kept;
        }
        s.delayed.resize(kept);
    }

    // 5. The working list. Each action is moved out before it runs, so an action that
    // destroys the dispatcher (which empties the lists) does not destroy itself.
    for (size_t i = 0; i < s.working.size(); ++i)
    {
        scheduler_detail::DeferredCall call = std::move(s.working[i]);
        if (call.Gone())
            continue;
        try
        {
            call.action();
        }
        catch (const managed::ManagedExceptionThrow& failure)
        {
            scheduler_detail::LogFailure(failure);
        }
    }
    s.working.clear();

    // 6. Releases of pooled assets queued on other threads.
    if (s.releaseTick != nullptr)
        s.releaseTick();
}

managed::Class* RegisterSchedulerClass()
{
    static managed::Class* klass = [] {
        RegisterLinkedListClasses();
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        managed::ClassBuilder<FrameListenerNode>(*image, "VelmoraRuntime", "FrameListenerNode")
            .Parent(LinkedListNode::StaticClass());
        typedef void (*DelayOne)(managed::Delegate*);
        typedef void (*DelayTwo)(managed::Delegate*, float);
        return managed::ClassBuilder<Scheduler>(*image, "VelmoraRuntime", "Scheduler")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Method("Awake", &Scheduler::Awake)
            .Method("Update", &Scheduler::Update)
            .Method("OnDestroy", &Scheduler::OnDestroy)
            .Method("AddFrameListener", &Scheduler::AddFrameListenerDelegate)
            .Method("RemoveFrameListener", &Scheduler::RemoveFrameListener)
            .Method("RunCoroutine", &Scheduler::RunCoroutine)
            .Method("KillCoroutine", &Scheduler::KillCoroutine)
            .Method("PostToMainThread", &Scheduler::PostToMainThreadDelegate)
            .Method("Delay", static_cast<DelayOne>(&Scheduler::DelayDelegate))
            .Method("Delay", static_cast<DelayTwo>(&Scheduler::DelayDelegateSeconds))
            .Method("DelayFor", &Scheduler::DelayForDelegate)
            .Method("DelayFor", &Scheduler::DelayForDelegateSeconds)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
