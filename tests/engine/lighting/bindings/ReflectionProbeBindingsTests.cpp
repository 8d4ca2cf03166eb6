// The renderer's reflection probe query as scripts see it: the result list of {probe, weight}
// records, filled through the registered internal call's list writer.
#include <gtest/gtest.h>
#include <vector>
#include "engine/lighting/LightingModule.h"
#include "engine/lighting/ReflectionProbe.h"
#include "engine/lighting/ReflectionProbes.h"
#include "engine/lighting/bindings/LightBindings.h"
#include "engine/lighting/bindings/LightingClasses.h"
#include "engine/lighting/bindings/ReflectionProbeBindings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Class.h"
#include "platform/managed/List.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace reflectionprobebindingstests
{
typedef QuarnEngine::Rendering::ReflectionProbeBlendInfo Info;

class ReflectionProbeBindingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterLightingClasses();
            behaviourtest::EnsureStarted();
            QuarnEngine::RegisterLightingScriptingClasses();
            SetScriptingClassForRuntimeType(TypeOf<::ReflectionProbe>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::ReflectionProbe::StaticClass());
            RegisterLightingScriptingCalls();
            return true;
        }();
        (void)started;
    }
    void TearDown() override
    {
        for (GameObject* go : m_Objects)
            DestroyObjectImmediate(go, true);
        behaviourtest::Logged().clear();
    }
    ::ReflectionProbe* MakeProbe()
    {
        GameObject* go = CreateGameObjectWithComponents("Probe", "Transform", nullptr);
        ::ReflectionProbe* probe = static_cast<::ReflectionProbe*>(
            Object::Produce(&TypeStorage::ReflectionProbe, 0, kMemBaseObject, kCreateObjectDefault));
        probe->Reset();
        go->AddComponentInternal(probe);
        m_Objects.push_back(go);
        return probe;
    }
    behaviourtest::World m_World;
    std::vector<GameObject*> m_Objects;
};
} // namespace reflectionprobebindingstests

using reflectionprobebindingstests::ReflectionProbeBindingsTest;

TEST_F(ReflectionProbeBindingsTest, ResultListGetsProbeWrappersAndWeights)
{
    namespace d = reflectionprobebindingstests;
    ASSERT_NE(managed::ResolveInternalCall("QuarnEngine.Renderer::GetClosestReflectionProbesInternal",
                                           managed::InternalCallSignatureOf<void (*)(managed::Object*, managed::Object*)>()),
              nullptr);
    ::ReflectionProbe* a = MakeProbe();
    ::ReflectionProbe* b = MakeProbe();
    managed::Ref<managed::List<d::Info>> list = managed::New<managed::List<d::Info>>();
    const int32_t version = list->Version();
    dynamic_array<ReflectionProbeBlendEntry> entries(kMemTempAlloc);
    entries.push_back(ReflectionProbeBlendEntry{a, 0.75f});
    entries.push_back(ReflectionProbeBlendEntry{b, 0.25f});
    FillReflectionProbeBlendList(entries, list.Get());
    ASSERT_EQ(list->Count(), 2);
    EXPECT_GT(list->Version(), version);
    const d::Info* items = static_cast<const d::Info*>(list->Items()->GetData());
    EXPECT_EQ(items[0].probe.Get(), static_cast<managed::Object*>(GetScriptingWrapperForObject(a)));
    EXPECT_EQ(items[0].weight, 0.75f);
    EXPECT_EQ(items[1].probe.Get(), static_cast<managed::Object*>(GetScriptingWrapperForObject(b)));
    EXPECT_EQ(items[1].weight, 0.25f);
    EXPECT_EQ(items[0].probe->GetClass(), QuarnEngine::ReflectionProbe::StaticClass());
    // A shorter result keeps the array and sets the size.
    entries.pop_back();
    FillReflectionProbeBlendList(entries, list.Get());
    EXPECT_EQ(list->Count(), 1);
    // Any other object is left alone.
    managed::Ref<managed::List<int32_t>> other = managed::New<managed::List<int32_t>>();
    FillReflectionProbeBlendList(entries, other.Get());
    EXPECT_EQ(other->Count(), 0);
}

TEST_F(ReflectionProbeBindingsTest, ANullRendererRaisesTheMissingObjectError)
{
    namespace d = reflectionprobebindingstests;
    managed::Ref<managed::List<d::Info>> list = managed::New<managed::List<d::Info>>();
    bool raised = false;
    try
    {
        RendererGetClosestReflectionProbesInternal(nullptr, list.Get());
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        raised = true;
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(list->Count(), 0);
}
