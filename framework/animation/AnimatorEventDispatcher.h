#pragma once
// Animator events for game code: the dispatcher component on an animator's game object keeps
// the listeners of each event name (ordinal names, registration order; a handle releases one
// registration, a once-listener releases itself). Names are resolved to process-wide ids once,
// so a source that keeps the id dispatches without looking at the text again; and the timeline of a state fires its events
// once per loop of the state's normalized time, catching up an event a frame step jumped over at
// the loop boundary. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "engine/scripting/api/ConditionalYield.h" // WaitUntil is returned by value
#include "engine/scripting/api/ManagedBehaviour.h"
#include "framework/utility/LinkedListHandle.h"

namespace managed
{
class Delegate;
class String;
} // namespace managed
namespace QuarnEngine
{
struct AnimatorStateInfo;
} // namespace QuarnEngine

namespace VelmoraRuntime
{
// An event a state behaviour raises: its name and a parameter handed to every listener.
struct AnimatorEvent
{
    std::string eventName;
    std::string eventParameter;

    // The dispatcher on the animator's game object (looked up, never added) dispatches the name
    // with the parameter; without a live one nothing happens. A null animator raises
    // NullReferenceException.
    void Dispatch(managed::Object* animator, const QuarnEngine::AnimatorStateInfo& state) const;
    // The state-event form of the same thing (key and argument).
    void Raise(managed::Object* animator, const QuarnEngine::AnimatorStateInfo& state) const { Dispatch(animator, state); }
};
// The pair a state behaviour raises on a state event: the same record.
typedef AnimatorEvent StateEventPair;

typedef std::function<void(const std::string& parameter, const QuarnEngine::AnimatorStateInfo& state)>
    AnimatorEventCallback;

// A native listener: a plain function called with the target it was registered with.
typedef void (*AnimatorEventFunction)(void* target, const std::string& parameter, const QuarnEngine::AnimatorStateInfo& state);

class AnimatorEventListener : public LinkedListNode
{
    MANAGED_OBJECT(AnimatorEventListener)
public:
    AnimatorEventCallback callback;
    // Set in place of the callback by the native form.
    AnimatorEventFunction function = nullptr;
    void* target = nullptr;
    // Set for once-listeners: released before the callback runs.
    managed::Ref<LinkedListHandle> self;
};

class AnimatorEventDispatcher : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(AnimatorEventDispatcher)
public:
    static const char* const kMenuPath;
    AnimatorEventDispatcher();
    ~AnimatorEventDispatcher() override;
    // The id of an event name, the same for every dispatcher (handed out at first use).
    static int32_t EventId(std::string_view name);
    // The id of a name already in use, else -1 (nobody listens to it anywhere).
    static int32_t FindEventId(std::string_view name);

    // Calls the name's listeners in registration order; a name nobody listens to is ignored.
    // The caller holds a reference on the dispatcher through the call (a listener may drop the
    // others).
    void Dispatch(const std::string& name, const std::string& parameter, const QuarnEngine::AnimatorStateInfo& state);
    // The same by the name's id (an id that is not one is ignored).
    void Dispatch(int32_t eventId, const std::string& parameter, const QuarnEngine::AnimatorStateInfo& state);
    // A callback that is empty is refused: the assertion is reported and the handle is empty
    // (a listener without a callback could only fail when its event comes).
    managed::Ref<LinkedListHandle> ListenEvent(const std::string& name, AnimatorEventCallback callback);
    managed::Ref<LinkedListHandle> ListenEventOnce(const std::string& name, AnimatorEventCallback callback);
    // The native form for listeners on every event's path (no callable object to go through):
    // the target must outlive the registration. A null function is refused like an empty
    // callback.
    managed::Ref<LinkedListHandle> ListenEvent(const std::string& name, AnimatorEventFunction function, void* target);
    int32_t ListenerCount(const std::string& name) const;
    // The state-event form of Dispatch (key, argument, state information).
    void Raise(const std::string& key, const std::string& argument, const QuarnEngine::AnimatorStateInfo& state)
    {
        Dispatch(key, argument, state);
    }
    // A yield object that keeps a coroutine waiting until the name has been dispatched once; its
    // registration releases itself then.
    managed::Ref<QuarnEngine::WaitUntil> WaitEvent(const std::string& name);

    // The dispatcher on the component's game object, or null (a null component raises).
    static managed::Ref<AnimatorEventDispatcher> Find(managed::Object* component);
    // The same, adding one (hide flags 52: never saved) when there is none.
    static managed::Ref<AnimatorEventDispatcher> FindOrAdd(managed::Object* component);
    // The component forms: the dispatcher found or added on the component's game object.
    static managed::Ref<QuarnEngine::WaitUntil> WaitEvent(managed::Object* component, const std::string& name);
    static managed::Ref<LinkedListHandle> ListenEvent(managed::Object* component, const std::string& name,
                                                      AnimatorEventCallback callback);
    static managed::Ref<LinkedListHandle> ListenEventOnce(managed::Object* component, const std::string& name,
                                                          AnimatorEventCallback callback);
    // What scripts call: names as strings and an AnimatorEventCallback delegate (parameter,
    // state); a null delegate is refused like an empty callback.
    static managed::Ref<QuarnEngine::WaitUntil> WaitEventScript(managed::Object* component, managed::String* name);
    static managed::Ref<LinkedListHandle> ListenEventScript(managed::Object* component, managed::String* name,
                                                            managed::Delegate* callback);
    static managed::Ref<LinkedListHandle> ListenEventOnceScript(managed::Object* component, managed::String* name,
                                                                managed::Delegate* callback);

private:
    // One listener as a dispatch reaches it: what to call, and the next listener of the same
    // list (the walk's cursor while this one runs). Callback and once-listeners go through a
    // function of their own with the listener as target, so every slot is called alike.
    struct Slot
    {
        AnimatorEventFunction function;
        void* target;
        AnimatorEventListener* next;
    };
    // The slots of one event id.
    struct Range
    {
        int32_t eventId;
        uint32_t begin;
        uint32_t end;
        LinkedListBase* list;
    };
    // A dispatch walking the flat copy of one list, on the dispatch's stack; joined to the list's
    // walks at the first change to any list.
    struct PendingWalk
    {
        LinkedListBase* list = nullptr;
        LinkedListBase::Walk walk;
        PendingWalk* outer = nullptr;
        bool joined = false;
    };
    struct PendingScope
    {
        PendingScope(AnimatorEventDispatcher& d, LinkedListBase* list);
        ~PendingScope();
        AnimatorEventDispatcher& dispatcher;
        PendingWalk pending;
    };
    struct Watcher final : LinkedListWatcher
    {
        void ListChanging(LinkedListBase& list) override;
        static void JoinPending(PendingWalk* pending);
        AnimatorEventDispatcher* owner = nullptr;
    };
    managed::Ref<LinkedListHandle> Add(const std::string& name, managed::Ref<AnimatorEventListener> listener, bool once);
    void Rebuild();

    // The listener list of each event id in use, ordered by id (a dispatcher listens to a few);
    // the handles refer to these.
    std::vector<std::pair<int32_t, managed::Ref<LinkedListBase>>> m_Lists;
    // A flat copy of all lists for dispatching, made again after any of them changed.
    std::vector<Range> m_Ranges;
    std::vector<Slot> m_Slots;
    // Advanced by every change to a list (the watcher).
    uint64_t m_Changes = 0;
    uint64_t m_BuiltAt = UINT64_MAX;
    Watcher m_Watcher;
    // The innermost dispatch in progress (they nest when a listener dispatches).
    PendingWalk* m_Pending = nullptr;
};

// A timeline event of a state: fires `action` when the state's time in its loop reaches
// `normalizedTime` (0 to 1), once per loop.
struct AnimatorTimelineEvent
{
    float normalizedTime = 0.0f;
    AnimatorEvent action;
    int32_t lastLoop = 0;
    bool fired = false;
};

// One timeline event at normalized time t: the boundary catch-up, then the event when reached.
// `fire` is called for each firing (at most twice: the catch-up and this loop's).
void AnimatorTimelineStep(float normalizedTime, int32_t& lastLoop, bool& fired, float t, const std::function<void()>& fire);

// On state enter: every event waits for its time in loop 0.
void AnimatorTimelineEnter(std::vector<AnimatorTimelineEvent>& events);
// On state update at normalized time t: the boundary catch-up, then the events reached.
void AnimatorTimelineUpdate(std::vector<AnimatorTimelineEvent>& events, float t,
                            const std::function<void(const AnimatorEvent&)>& fire);

managed::Class* RegisterAnimatorEventDispatcherClass();
} // namespace VelmoraRuntime
