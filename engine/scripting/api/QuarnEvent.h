#pragma once
// The serialisable events ("QuarnEngine.Events"): the persistent listener records stored with
// their owner (with the field names of older data as FormerlySerializedAs attributes),
// QuarnEventBase that turns usable records into calls through reflection and runs them
// after the runtime listeners' order rules of EventCallList, and the no-argument QuarnEvent.
#include <cstdint>
#include "engine/scripting/api/EventCalls.h"
#include "engine/scripting/api/QuarnEngineObject.h"

namespace QuarnEngine
{
class QuarnEventBase;

// "QuarnEngine.Serialization.FormerlySerializedAsAttribute": the former name of a field.
class FormerlySerializedAsAttribute : public managed::Object
{
    MANAGED_OBJECT(FormerlySerializedAsAttribute)
public:
    explicit FormerlySerializedAsAttribute(managed::String* oldName = nullptr) : m_oldName(oldName) {}
    managed::Ref<managed::String> get_oldName() const { return m_oldName; }
    managed::Ref<managed::String> m_oldName;
};
// The former names a field carries, in declaration order (empty when none).
int GetFormerFieldNames(const managed::Field* field, const char** out, int capacity);

enum class ListenerMode : int32_t
{
    FromEvent = 0,
    NoArgument = 1,
    ObjectArgument = 2,
    IntArgument = 3,
    FloatArgument = 4,
    StringArgument = 5,
    BoolArgument = 6,
};

enum class ListenerState : int32_t
{
    Off = 0,
    On = 1,
    OnAtRuntime = 2,
};

class ListenerArguments : public managed::Object
{
    MANAGED_OBJECT(ListenerArguments)
public:
    managed::Ref<QuarnEngine::Object> m_ObjectArg;
    managed::Ref<managed::String> m_ObjectArgTypeName;
    int32_t m_IntArg = 0;
    float m_FloatArg = 0;
    managed::Ref<managed::String> m_StringArg;
    bool m_BoolArg = false;

    // Cuts the type name before its first version, culture or public-key-token part.
    void TrimTypeName();
    void OnBeforeSerialize() { TrimTypeName(); }
    void OnAfterDeserialize() { TrimTypeName(); }
    // The class named by m_ObjectArgTypeName (tried with the engine module's qualifier
    // first), or QuarnEngine.Object; never raises.
    managed::Class* ResolveObjectArgumentClass() const;
};

class PersistentListener : public managed::Object
{
    MANAGED_OBJECT(PersistentListener)
public:
    PersistentListener();
    managed::Ref<QuarnEngine::Object> m_TargetObject;
    managed::Ref<managed::String> m_MethodToCall;
    ListenerMode m_ListenerMode = ListenerMode::FromEvent;
    managed::Ref<ListenerArguments> m_Args;
    ListenerState m_State = ListenerState::OnAtRuntime;

    bool IsUsable() const;
    managed::Ref<EventCall> MakeRuntimeCall(QuarnEventBase* event);
    static managed::Ref<EventCall> MakeObjectCall(const managed::Ref<QuarnEngine::Object>& target,
                                                  managed::Method* method, const ListenerArguments* arguments);
};

class PersistentListenerGroup : public managed::Object
{
    MANAGED_OBJECT(PersistentListenerGroup)
public:
    typedef managed::List<managed::Ref<PersistentListener>> Items;
    PersistentListenerGroup();
    int32_t get_Count() const { return m_Items->Count(); }
    managed::Ref<PersistentListener> GetListener(int32_t index) const { return m_Items->Get(index); }
    void Populate(EventCallList* calls, QuarnEventBase* event);
    managed::Ref<Items> m_Items;
};

class QuarnEventBase : public managed::Object
{
    MANAGED_OBJECT(QuarnEventBase)
public:
    ~QuarnEventBase() override;
    virtual managed::Method* FindEventMethod(managed::String* name, managed::Object* target) = 0;
    virtual managed::Ref<EventCall> MakeEventCall(const managed::Ref<QuarnEngine::Object>& target,
                                                  managed::Method* method) = 0;
    managed::Ref<managed::String> ToString() const override;

    void AddCall(const managed::Ref<EventCall>& call) { m_Calls->AddRuntimeCall(call); }
    void RemoveListener(const managed::Object* target, const managed::Method* method)
    {
        m_Calls->RemoveRuntimeCalls(target, method);
    }
    void RemoveAllListeners() { m_Calls->ClearRuntime(); }
    EventCallList::CallList* PrepareInvoke();
    void RebuildPersistentCalls();
    void MarkPersistentDirty();
    void OnBeforeSerialize() {}
    void OnAfterDeserialize();

    int32_t GetPersistentEventCount() const { return m_StoredListeners->get_Count(); }
    managed::Ref<QuarnEngine::Object> GetPersistentTarget(int32_t index) const;
    managed::Ref<managed::String> GetPersistentMethodName(int32_t index) const;
    void SetPersistentListenerState(int32_t index, ListenerState state);

    managed::Method* FindListenerMethod(const PersistentListener* record);
    managed::Method* FindMethod(managed::String* name, managed::Object* target, ListenerMode mode,
                                managed::Class* argumentClass);
    // Instance methods only, own class first, then the bases up to (not including) the root
    // object class; each parameter must agree with the request on being primitive.
    static managed::Method* FindValidMethod(managed::Object* target, managed::String* name,
                                            managed::Class* const* parameterTypes, int parameterCount);

    managed::Ref<EventCallList> m_Calls;
    managed::Ref<PersistentListenerGroup> m_StoredListeners;
    managed::Ref<managed::String> m_EventTypeName;
    bool m_CallsDirty = true;

protected:
    QuarnEventBase();
    // Called by the most derived constructor, once the object's class is known.
    void StoreEventTypeName();
};

class QuarnEvent : public QuarnEventBase
{
    MANAGED_OBJECT(QuarnEvent)
public:
    QuarnEvent();
    void AddListener(const managed::Ref<managed::Delegate>& action);
    void RemoveListener(const managed::Delegate* action);
    using QuarnEventBase::RemoveListener;
    managed::Method* FindEventMethod(managed::String* name, managed::Object* target) override;
    managed::Ref<EventCall> MakeEventCall(const managed::Ref<QuarnEngine::Object>& target,
                                          managed::Method* method) override;
    void Invoke();
    static managed::Ref<EventCall> WrapAction(const managed::Ref<managed::Delegate>& action);

    managed::Ref<managed::Array> m_InvokeArray;
};

// The qualifier of the engine module's types in qualified names.
extern const char* const kQuarnEngineModuleQualifier;

// Registers the classes above in "QuarnEngine.dll" (once).
void RegisterQuarnEvents();
} // namespace QuarnEngine
