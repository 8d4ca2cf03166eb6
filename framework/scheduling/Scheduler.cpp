#include "framework/scheduling/Scheduler.h"

#include <mutex>
#include <vector>
#include "engine/core/memory/STLAllocator.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "framework/logging/LogChannel.h"
#include "framework/utility/EngineCalls.h"
#include "framework/utility/LinkedListHandle.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
class FrameListenerNode : public LinkedListNode
{
    MANAGED_OBJECT(FrameListenerNode)
public:
    explicit FrameListenerNode(Action action) : callback(std::move(action)) {}
    Action callback;
};

namespace scheduler_detail
{
template <typename T>
using List = std::vector<T, stl_allocator<T, kMemScriptManager>>;

struct DelayedCall
{
    float dueTime;
    Action action;
};

// Class-wide state, made once on first use and kept for the whole process.
struct State
{
    managed::Ref<LinkedListBase> frameListeners = managed::New<LinkedListBase>();
    List<Action> working;
    std::mutex postedLock;
    List<Action> posted;
    List<Action> nextDrain;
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
} // namespace scheduler_detail

const char* const Scheduler::kName = "VelmoraScheduler";

Scheduler::Scheduler()
{
    ClearAll();
}

void Scheduler::ClearAll()
{
    scheduler_detail::State& s = scheduler_detail::GetState();
    // Taken out first and dropped afterwards: dropping an action may run finalisers that post.
    scheduler_detail::List<Action> posted;
    {
        std::lock_guard<std::mutex> hold(s.postedLock);
        posted.swap(s.posted);
    }
    scheduler_detail::List<Action> working, nextDrain;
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
    s.posted.push_back(std::move(action));
}

void Scheduler::Delay(Action action)
{
    scheduler_detail::GetState().nextDrain.push_back(std::move(action));
}

void Scheduler::Delay(Action action, float seconds)
{
    float due = EngineCalls::RealtimeSinceStartup() + seconds;
    scheduler_detail::GetState().delayed.push_back({due, std::move(action)});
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
            try
            {
                static_cast<FrameListenerNode*>(node)->callback();
            }
            catch (const managed::ManagedExceptionThrow& failure)
            {
                if (node->GetList() == list)
                    list->Remove(node);
                scheduler_detail::LogFailure(failure);
            }
        }
    }

    // 2. Posted actions: one move under the lock.
    {
        std::lock_guard<std::mutex> hold(s.postedLock);
        if (!s.posted.empty())
        {
            for (Action& a : s.posted)
                s.working.push_back(std::move(a));
            s.posted.clear();
        }
    }

    // 3. Next-drain actions.
    if (!s.nextDrain.empty())
    {
        for (Action& a : s.nextDrain)
            s.working.push_back(std::move(a));
        s.nextDrain.clear();
    }

    // 4. Delayed calls that are due, in registration order; the rest keep theirs.
    if (!s.delayed.empty())
    {
        float now = EngineCalls::RealtimeSinceStartup();
        size_t kept = 0;
        for (size_t i = 0; i < s.delayed.size(); ++i)
        {
            scheduler_detail::DelayedCall& call = s.delayed[i];
            if (call.dueTime <= now)
                s.working.push_back(std::move(call.action));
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
        Action action = std::move(s.working[i]);
        try
        {
            action();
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
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
