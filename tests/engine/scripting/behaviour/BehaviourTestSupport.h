#pragma once
// Start-up of the behaviour tests (object model, managed runtime with the engine API classes and
// a script assembly of test behaviours, the real ManagedBehaviour class) and a frame driver:
// PlayerLoop frames on a clock the test advances.
#include <string>
#include <vector>
#include "engine/object/GameObject.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/services/DelayedCallManager.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/ScriptableObject.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Runtime.h"

namespace behaviourtest
{
// Every script call appends "<tag>:<method>" here.
std::vector<std::string>& Calls();
std::string Joined();

class Recorder : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(Recorder)
public:
    std::string tag = "r";
    void Note(const char* what) { Calls().push_back(tag + ":" + what); }
    void InternalAwake() { Note("__internalAwake"); }
    void Awake() { Note("Awake"); }
    void OnEnable() { Note("OnEnable"); }
    void Start() { Note("Start"); }
    void Main() { Note("Main"); }
    void Update() { Note("Update"); }
    void FixedUpdate() { Note("FixedUpdate"); }
    void LateUpdate() { Note("LateUpdate"); }
    void OnDisable() { Note("OnDisable"); }
    void OnDisableInternal() { Note("OnDisableINTERNAL"); }
    void OnDestroy() { Note("OnDestroy"); }
};

// Behaviour whose hooks the test steers.
class Steered : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(Steered)
public:
    static inline bool throwInAwake = false;
    static inline bool destroyInAwake = false;
    static inline bool destroyGameObjectInOnDestroy = false;
    static inline bool destroyInUpdate = false;
    // Back to plain hooks: a test that steers them leaves them so for no later test.
    static void ResetSteering()
    {
        throwInAwake = destroyInAwake = destroyGameObjectInOnDestroy = destroyInUpdate = false;
    }
    int32_t updates = 0;
    void Awake();
    void OnEnable() { Calls().push_back("s:OnEnable"); }
    void Start() { Calls().push_back("s:Start"); }
    void Update();
    void OnDestroy();
    void TakeFloat(float f) { Calls().push_back("TakeFloat:" + std::to_string(f)); }
    void TakeInt(int32_t i) { Calls().push_back("TakeInt:" + std::to_string(i)); }
    void TakeDouble(double d) { Calls().push_back("TakeDouble:" + std::to_string(d)); }
    void TakeTwo(int32_t, int32_t) { Calls().push_back("TakeTwo"); }
    void TakeLong(int64_t l) { Calls().push_back("TakeLong:" + std::to_string(l)); }
    void Ping() { Calls().push_back("Ping"); }
    void DestroyOwner();
    void OnAnimatorIK(int32_t layer) { Calls().push_back("IK:" + std::to_string(layer)); }
    void Interface() {}
    void OnApplicationPause(bool paused) { Calls().push_back(std::string("Pause:") + (paused ? "1" : "0")); }
    void OnTransformParentChanged() { Calls().push_back("ParentChanged"); }
    managed::Ref<managed::IEnumerator> Counter();
    managed::Ref<managed::IEnumerator> WaitSeconds();
    managed::Ref<managed::IEnumerator> Nested();
    managed::Ref<managed::IEnumerator> Inner();
    managed::Ref<managed::IEnumerator> EndOfFrame();
    managed::Ref<managed::IEnumerator> Fixed();
    managed::Ref<managed::IEnumerator> NaNWait();
    managed::Ref<managed::IEnumerator> Immediate();
    managed::Ref<managed::IEnumerator> Throws();
    managed::Ref<managed::IEnumerator> YieldAsync();
    managed::Ref<managed::IEnumerator> WaitOther();
    static inline void* awaitedCoroutine = nullptr;
    static inline void* asyncOperationObject = nullptr;
};

// A receiver of the message "Hit" (and of the engine's parent-changed message): notes "<tag>:Hit" (the tag is its instance's order of
// making unless set), then runs the test's action with its own native behaviour.
class Walker : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(Walker)
public:
    std::string tag;
    static inline void (*onHit)(Walker& self, ::ManagedBehaviour& native) = nullptr;
    void Hit();
    // An engine message, routed through the object's native send: the same notes and action.
    void OnTransformParentChanged() { Hit(); }
    // The life-cycle calls note "<tag>:<name>" and run the test's hook with the name.
    static inline void (*onCall)(Walker& self, ::ManagedBehaviour& native, const char* name) = nullptr;
    void Note(const char* name);
    void Awake() { Note("Awake"); }
    void OnEnable() { Note("OnEnable"); }
    void Start() { Note("Start"); }
    void Update() { Note("Update"); }
    void OnDisable() { Note("OnDisable"); }
    void OnDestroy() { Note("OnDestroy"); }
    void Ping() { Note("Ping"); }
    // Notes co1, co2, co3 (one step a frame, after a null yield each), then coEnd.
    managed::Ref<managed::IEnumerator> Run();
};

// A receiver of the engine's hierarchy messages and of OnEnable: notes "<tag>:<short name>"
// (Before, Parent, Children, Enable, Dims), then runs the test's action with its own native behaviour.
class HierarchyWatcher : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(HierarchyWatcher)
public:
    std::string tag;
    static inline void (*onMessage)(HierarchyWatcher& self, ::ManagedBehaviour& native, const char* name) = nullptr;
    void Note(const char* name);
    void OnBeforeTransformParentChanged() { Note("Before"); }
    void OnTransformParentChanged() { Note("Parent"); }
    void OnTransformChildrenChanged() { Note("Children"); }
    void OnEnable() { Note("Enable"); }
    void OnRectTransformDimensionsChange() { Note("Dims"); }
};

class Asset : public QuarnEngine::ScriptableObject
{
    MANAGED_OBJECT(Asset)
public:
    void Awake() { Calls().push_back("a:Awake"); }
    void OnEnable() { Calls().push_back("a:OnEnable"); }
    void OnDisable() { Calls().push_back("a:OnDisable"); }
    void OnDisableInternal() { Calls().push_back("a:OnDisableINTERNAL"); }
};

// A behaviour with serialized fields.
class Stats : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(Stats)
public:
    int32_t hp = 0;
    float speed = 0;
    void Awake() { Calls().push_back("stats:Awake hp=" + std::to_string(hp)); }
};

class AbstractScript : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(AbstractScript)
};

class Gui : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(Gui)
public:
    void OnGUI() { Calls().push_back("OnGUI"); }
};

void EnsureStarted();
managed::Class* StatsClass();
managed::Class* GuiClass();
managed::Class* AbstractScriptClass();
managed::Class* RecorderClass();
managed::Class* SteeredClass();
managed::Class* AssetClass();
managed::Class* WalkerClass();
managed::Class* HierarchyWatcherClass();

// Collected log entries of the test (message and mode).
struct LoggedEntry
{
    std::string message;
    int32_t mode;
    int32_t instanceID;
};
std::vector<LoggedEntry>& Logged();
bool LogContains(const std::string& text);

class World
{
public:
    World();
    ~World();
    void Frame(double seconds = 0.05);
    // Inactive; with a transform for hierarchy tests.
    GameObject* MakeGameObject(const char* name, bool withTransform = false);
    ManagedBehaviour* AddScript(GameObject& go, managed::Class* klass, bool enabled = true);
    DelayedCallManager& Delayed() { return *m_Delayed; }

    TimeManager time;
    static inline double now = 0;

private:
    DelayedCallManager* m_Delayed = nullptr;
    std::vector<GameObject*> m_Objects;
    std::vector<int32_t> m_ObjectIDs;
};
} // namespace behaviourtest
