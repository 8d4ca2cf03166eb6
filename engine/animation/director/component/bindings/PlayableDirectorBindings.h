#pragma once
// The scripting class QuarnEngine.Playables.PlayableDirector (the wrapper of native directors,
// registered in "QuarnEngine.dll"), its internal calls, and the managed PropertyName value the
// exposed references are keyed by. The managed members forward through the registered calls.
#include <cstdint>
#include "engine/animation/director/PlayableHandle.h"
#include "engine/scripting/api/Behaviour.h"

namespace QuarnEngine
{
// The key of an exposed reference.
struct PropertyName
{
    int32_t id = 0;
    bool operator==(const PropertyName& o) const { return id == o.id; }
};

namespace Playables
{
class PlayableDirector : public QuarnEngine::Behaviour
{
    MANAGED_OBJECT(PlayableDirector)
public:
    int32_t GetState();
    int32_t GetExtrapolationMode();
    void SetExtrapolationMode(int32_t mode);
    int32_t GetTimeUpdateMode();
    void SetTimeUpdateMode(int32_t mode);
    double GetTime();
    void SetTime(double time);
    double GetInitialTime();
    void SetInitialTime(double time);
    double GetDuration();
    void Evaluate();
    void DeferredEvaluate();
    void Play();
    void Stop();
    void StopImmediately();
    void Pause();
    void Resume();
    void SetPlayableAsset(managed::Object* asset);
    managed::Object* GetPlayableAsset();
    void SetReferenceValue(PropertyName id, managed::Object* value);
    // The stored object (null when absent); `valid` receives whether the id is stored.
    managed::Object* GetReferenceValue(PropertyName id, bool& valid);
    void ClearReferenceValue(PropertyName id);
    PlayableGraphHandle GetPlayableGraph();
    void SetGenericBinding(managed::Object* key, managed::Object* value);
    managed::Object* GetGenericBinding(managed::Object* key);
    bool HasGenericBinding(managed::Object* key);
};

managed::Class* RegisterPlayableDirectorScriptingClasses();
} // namespace Playables

// The value a resolver (the exposed-property table, a director) holds for the name; `found`
// tells whether it holds one. Null resolvers and other objects hold nothing.
managed::Object* ResolveExposedName(managed::Object* resolver, PropertyName name, bool& found);
// A value that is neither null nor of the requested type raises InvalidCastException.
[[noreturn]] void RaiseExposedReferenceCast();

// A reference to a scene object by exposed name, with a default for when the resolver has none.
template <typename T>
struct ExposedReference
{
    PropertyName exposedName;
    managed::Ref<managed::Object> defaultValue;

    managed::Ref<T> Resolve(managed::Object* resolver) const
    {
        bool found = false;
        managed::Object* value = ResolveExposedName(resolver, exposedName, found);
        if (!found)
            value = defaultValue.Get();
        if (value == nullptr)
            return managed::Ref<T>();
        managed::Ref<T> typed = managed::DynamicCast<T>(managed::Ref<managed::Object>(value));
        if (!typed)
            RaiseExposedReferenceCast();
        return typed;
    }
};

// The stored form's class of `ExposedReference<T>` for T's managed class: the value class
// "ExposedReference`1" constructed over it, made on first use (the layout is the same for every
// T: the exposed name, then the default value).
managed::Class* ExposedReferenceClass(managed::Class* argument);
} // namespace QuarnEngine

// The internal calls "QuarnEngine.Playables.PlayableDirector::..." (the classes join the engine
// assembly when it opens).
void RegisterPlayableDirectorScriptingCalls();
