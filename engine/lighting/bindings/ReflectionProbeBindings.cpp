#include "engine/lighting/bindings/ReflectionProbeBindings.h"

#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/lighting/ReflectionProbe.h"
#include "engine/lighting/ReflectionProbes.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingListFill.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
void RegisterReflectionProbeScriptingClasses()
{
    static const bool registered = [] {
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        managed::ClassBuilder<ReflectionProbe>(*image, "QuarnEngine", "ReflectionProbe").Parent(RegisterBehaviourClass());
        managed::ClassBuilder<Rendering::ReflectionProbeBlendInfo>(*image, "QuarnEngine.Rendering",
                                                                  "ReflectionProbeBlendInfo")
            .Field("probe", &Rendering::ReflectionProbeBlendInfo::probe, ReflectionProbe::StaticClass(), managed::kFieldPublic)
            .Field("weight", &Rendering::ReflectionProbeBlendInfo::weight);
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine

void RendererGetClosestReflectionProbesInternal(managed::Object* renderer, managed::Object* result)
{
    Object* native = renderer != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(renderer)) : nullptr;
    if (native == nullptr || !native->IsDerivedFrom(TypeOf<Quarn::Renderer>()))
        ScriptingRaiseNullReferenceForMissingObject();
    Quarn::Renderer& r = *static_cast<Quarn::Renderer*>(native);
    dynamic_array<ReflectionProbeBlendEntry> entries(kMemTempAlloc);
    if (ReflectionProbes* manager = GetReflectionProbes())
    {
        Transform* anchor = PPtr<Transform>(r.GetProbeAnchor()).Dereference();
        manager->GetClosestProbes(r.GetWorldAABB(), anchor, r.GetReflectionProbeUsage(), entries);
    }
    FillReflectionProbeBlendList(entries, result);
}

void FillReflectionProbeBlendList(const dynamic_array<ReflectionProbeBlendEntry>& entries, managed::Object* result)
{
    typedef QuarnEngine::Rendering::ReflectionProbeBlendInfo Info;
    static_assert(sizeof(Info) == 16, "the blend record is 16 bytes");
    void* items = ScriptingListPrepareFill(result, int32_t(sizeof(Info)), int32_t(entries.size()));
    if (items == nullptr)
        return;
    Info* out = static_cast<Info*>(items);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        out[i].probe = managed::Ref<managed::Object>(
            static_cast<managed::Object*>(GetScriptingWrapperForObject(entries[i].probe)));
        out[i].weight = entries[i].weight;
    }
}

void RegisterReflectionProbeScriptingCalls()
{
    managed::RegisterTypedInternalCall("QuarnEngine.Renderer::GetClosestReflectionProbesInternal",
                                       &RendererGetClosestReflectionProbesInternal);
}
