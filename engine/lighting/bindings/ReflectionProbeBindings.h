#pragma once
// The reflection probes' scripting side: QuarnEngine.ReflectionProbe (the wrapper of native
// probes), the QuarnEngine.Rendering.ReflectionProbeBlendInfo record {probe, weight} and the
// renderer's probe query "QuarnEngine.Renderer::GetClosestReflectionProbesInternal".
#include "engine/core/containers/DynamicArray.h"
#include "engine/lighting/ReflectionProbes.h"
#include "engine/scripting/api/Behaviour.h"
#include "platform/managed/Object.h"

namespace QuarnEngine
{
class ReflectionProbe : public Behaviour
{
    MANAGED_OBJECT(ReflectionProbe)
};

namespace Rendering
{
// 16 bytes: the probe's scripting object and its weight.
struct ReflectionProbeBlendInfo
{
    managed::Ref<managed::Object> probe; // a QuarnEngine.ReflectionProbe
    float weight = 0.0f;
};
inline bool operator==(const ReflectionProbeBlendInfo& a, const ReflectionProbeBlendInfo& b)
{
    return a.probe.Get() == b.probe.Get() && a.weight == b.weight;
}
} // namespace Rendering

// Registers both classes (once); the lighting classes' registration calls it.
void RegisterReflectionProbeScriptingClasses();
} // namespace QuarnEngine

// The renderer's query: its world bounds, probe anchor and usage through the probes manager's
// GetClosestProbes; the result list (List<ReflectionProbeBlendInfo>) gets {probe, weight} pairs,
// its array grown when too small, its size set and its version advanced.
void RendererGetClosestReflectionProbesInternal(managed::Object* renderer, managed::Object* result);

// Writes the entries into a List<ReflectionProbeBlendInfo> (anything else is left alone).
void FillReflectionProbeBlendList(const dynamic_array<ReflectionProbeBlendEntry>& entries, managed::Object* result);

void RegisterReflectionProbeScriptingCalls();
