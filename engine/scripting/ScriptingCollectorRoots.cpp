#include "engine/scripting/ScriptingCollectorRoots.h"

#include <unordered_map>
#include <vector>
#include "engine/object/Object.h"
#include "engine/player/services/UnusedAssetCollector.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/ScriptHolders.h"
#include "platform/managed/Runtime.h"

namespace scriptingcollectorroots_detail
{
// The live engine object a wrapper stands for, or null (destroyed, or not an engine object).
::Object* NativeOf(managed::Object* wrapper, const managed::Class* engineClass)
{
    const managed::Class* c = wrapper != nullptr ? wrapper->GetClass() : nullptr;
    if (c == nullptr || !c->IsSubclassOf(engineClass))
        return nullptr;
    ::Object* native = static_cast<::Object*>(static_cast<QuarnEngine::Object*>(wrapper)->m_CachedPtr);
    if (native == nullptr || FindObjectInInstanceIDMap(native->GetInstanceID()) != native)
        return nullptr;
    return native;
}

struct Walk
{
    GenericSlowGarbageCollector* collector;
    const managed::Class* engineClass;
};

void Report(managed::Object** objects, int count, void* user)
{
    Walk& walk = *static_cast<Walk*>(user);
    for (int i = 0; i < count; ++i)
        if (::Object* native = NativeOf(objects[i], walk.engineClass))
            MarkObjectReachable(native->GetInstanceID(), *walk.collector);
}

void PushRoot(managed::Object* object, void* state)
{
    managed::LivenessFromRoot(object, static_cast<managed::LivenessState*>(state));
}

void CollectStrongTarget(managed::Object* target, void* user)
{
    static_cast<std::vector<managed::Object*>*>(user)->push_back(target);
}

// Every engine object holds its wrapper through a strong handle of its own: that one keeps
// nothing (else every object with a wrapper would stay). Any other strong handle is a holder.
void PushStrongHandles(managed::LivenessState* state, const managed::Class* engineClass)
{
    std::vector<managed::Object*> targets;
    managed::ForEachStrongHandle(&CollectStrongTarget, &targets);
    std::unordered_map<managed::Object*, int> counts;
    for (managed::Object* target : targets)
        ++counts[target];
    for (const auto& [target, count] : counts)
    {
        int holders = count;
        if (::Object* native = NativeOf(target, engineClass))
        {
            const ScriptingGCHandle& own = native->GetScriptingHandle();
            if (own.GetWeakness() == kGCHandleStrong && own.GetCachedTarget() == target)
                --holders;
        }
        if (holders > 0)
            managed::LivenessFromRoot(target, state);
    }
}
} // namespace scriptingcollectorroots_detail

void SettleManagedRoots()
{
    QuarnEngine::ScriptHolders::SettleAll();
}

void MarkFromManagedRoots(GenericSlowGarbageCollector& collector)
{
    using namespace scriptingcollectorroots_detail;
    managed::Class* engineClass = QuarnEngine::Object::StaticClass();
    if (engineClass == nullptr)
        return;
    Walk walk{&collector, engineClass};
    managed::LivenessState* state = managed::LivenessBegin(engineClass, 1024, &Report, &walk);
    QuarnEngine::ScriptHolders::ForEachHeld(&PushRoot, state);
    managed::LivenessFromStatics(state);
    PushStrongHandles(state, engineClass);
    managed::LivenessEnd(state);
}
