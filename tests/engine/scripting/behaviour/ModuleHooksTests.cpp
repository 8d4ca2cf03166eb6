#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/behaviour/ManagedBehaviourPropertyBinding.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace modulehookstests
{
using behaviourtest::Calls;
using behaviourtest::Joined;

std::string g_Console;
bool CaptureConsole(int, const char* format, va_list args)
{
    char buffer[512];
    vsnprintf(buffer, sizeof(buffer), format, args);
    g_Console += buffer;
    return false;
}

struct Registered
{
    const Type* type = nullptr;
    int id = 0;
    IAnimationBinding* binding = nullptr;
};
Registered g_Registered;
int g_GUIJoined = 0;

class ModuleHooksTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        SetConsoleHook(nullptr);
        SetManagedBehaviourModuleHooks(ManagedBehaviourModuleHooks());
    }
    behaviourtest::World world;
};

TEST_F(ModuleHooksTest, OnGUIWithoutTheGUIModulePrintsTheNotice)
{
    g_Console.clear();
    SetConsoleHook(CaptureConsole);
    GameObject* go = world.MakeGameObject("gui");
    world.AddScript(*go, behaviourtest::GuiClass());
    go->Activate();
    EXPECT_NE(g_Console.find("OnGUI function detected on ManagedBehaviour, but not called, because IMGUI module is "
                             "stripped.\n"),
              std::string::npos);
    EXPECT_FALSE(behaviourtest::LogContains("OnGUI function detected"));
}

TEST_F(ModuleHooksTest, GUIModuleReceivesTheBehaviourAndRunsOnGUI)
{
    ManagedBehaviourModuleHooks hooks;
    g_GUIJoined = 0;
    hooks.addGUIBehaviour = [](BehaviourListNode&) { ++g_GUIJoined; };
    hooks.getGUITarget = [](ScriptingClassPtr) { return 7; };
    hooks.runOnGUI = [](ManagedBehaviour& b, void*, ScriptingMethodPtr method, int32_t, void*) { b.CallMethod(method); };
    SetManagedBehaviourModuleHooks(hooks);
    GameObject* go = world.MakeGameObject("gui");
    ManagedBehaviour* b = world.AddScript(*go, behaviourtest::GuiClass());
    go->Activate();
    EXPECT_EQ(g_GUIJoined, 1);
    EXPECT_EQ(b->GetGUITarget(), 7);
    b->DoGUI(nullptr);
    EXPECT_EQ(Joined(), "OnGUI");
}

TEST_F(ModuleHooksTest, AnimationModuleGetsTheEnabledBindingUnderId24)
{
    ManagedBehaviourModuleHooks hooks;
    hooks.registerAnimationBinding = [](const Type* type, int id, IAnimationBinding* binding) {
        g_Registered = Registered{type, id, binding};
    };
    SetManagedBehaviourModuleHooks(hooks);
    ASSERT_NE(g_Registered.binding, nullptr);
    EXPECT_EQ(g_Registered.type, &TypeStorage::ManagedBehaviour);
    EXPECT_EQ(g_Registered.id, 24);
    IAnimationBinding& binding = *g_Registered.binding;
    GenericBinding generic;
    EXPECT_TRUE(binding.GenerateBinding("m_Enabled", false, generic));
    EXPECT_FALSE(binding.GenerateBinding("m_Enabled", true, generic));
    EXPECT_FALSE(binding.GenerateBinding("m_Other", false, generic));
    uint32_t row = 9;
    EXPECT_EQ(binding.GetBindingType(nullptr, generic, row), &TypeStorage::Bool);

    GameObject* go = world.MakeGameObject("animated");
    ManagedBehaviour* b = world.AddScript(*go, behaviourtest::RecorderClass());
    go->Activate();
    BoundCurve bound;
    bound.targetObject = b;
    EXPECT_EQ(binding.GetFloatValue(bound), 1.0f);
    for (float v : {0.0f, 0.0009f, -0.001f})
    {
        binding.SetFloatValue(bound, v);
        EXPECT_FALSE(b->GetEnabled()) << v;
    }
    EXPECT_EQ(binding.GetFloatValue(bound), 0.0f);
    binding.SetFloatValue(bound, -0.5f);
    EXPECT_TRUE(b->GetEnabled());
}
} // namespace modulehookstests
