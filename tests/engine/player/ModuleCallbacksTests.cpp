#include <gtest/gtest.h>

#include <string>
#include "engine/player/ModuleCallbacks.h"
#include "tests/engine/player/PlayerTestSupport.h"

namespace
{
std::string g_Trace;

void AudioInitialize() { g_Trace += "audio-init "; }
void AudioCleanup() { g_Trace += "audio-clean "; }
void AudioLate() { g_Trace += "audio-late "; }
void PhysicsInitialize() { g_Trace += "physics-init "; }
void PhysicsCleanup() { g_Trace += "physics-clean "; }
void PhysicsLate() { g_Trace += "physics-late "; }
void StaticEntry(ModuleCallbacks& callbacks)
{
    g_Trace += &callbacks == &GetModuleCallbacks() ? "static " : "wrong-record ";
}
void RuntimeInitializers() { g_Trace += "runtime "; }

void RegisterAudio(ModuleCallbacks& callbacks)
{
    g_Trace += "reg-audio ";
    callbacks.initializeLate.Register(&AudioLate);
    callbacks.initialize.Register(&AudioInitialize);
    callbacks.cleanup.Register(&AudioCleanup);
}
void RegisterPhysics(ModuleCallbacks& callbacks)
{
    g_Trace += "reg-physics ";
    callbacks.initializeLate.Register(&PhysicsLate);
    callbacks.initialize.Register(&PhysicsInitialize);
    callbacks.cleanup.Register(&PhysicsCleanup);
}
const ModuleRegistrationFunction kModules[] = {&RegisterAudio, &RegisterPhysics};

class ModuleCallbacksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FreeModuleCallbacks();
        g_Trace.clear();
        SetModuleRegistrationList(kModules, 2);
        SetRuntimeInitializersFunction(&RuntimeInitializers);
        GetModuleCallbacks().staticRegistration.Register(&StaticEntry);
    }
    void TearDown() override
    {
        FreeModuleCallbacks();
        SetModuleRegistrationList(nullptr, 0);
        SetRuntimeInitializersFunction(nullptr);
    }
};

TEST_F(ModuleCallbacksTest, StartUpAndCleanUpRunEachListOnceInRegistrationOrder)
{
    RunModuleInitializeCallbacks();
    EXPECT_EQ(g_Trace, "reg-audio reg-physics runtime static audio-init physics-init ");
    g_Trace.clear();
    RunModuleCleanupCallbacks();
    EXPECT_EQ(g_Trace, "audio-clean physics-clean ");
    EXPECT_TRUE(GetModuleCallbacks().staticRegistrationDone);
    EXPECT_EQ(GetModuleCallbacks().initializeLate.GetCount(), 2u);
}

TEST_F(ModuleCallbacksTest, CleanUpWithoutStartUpStillRegistersTheModulesOnce)
{
    RunModuleCleanupCallbacks();
    EXPECT_EQ(g_Trace, "reg-audio reg-physics runtime static audio-clean physics-clean ");
}

void Counted() { g_Trace += "x"; }

TEST_F(ModuleCallbacksTest, ASixtySixthCallbackIsRefusedWithTheError)
{
    ModuleCallbacks& callbacks = GetModuleCallbacks();
    for (int i = 0; i < CallbackArray::kMaxCallback; ++i)
        ASSERT_TRUE(callbacks.initialize.Register(&Counted, reinterpret_cast<void*>(intptr_t(i))));
    LogCapture capture;
    EXPECT_FALSE(callbacks.initialize.Register(&Counted, reinterpret_cast<void*>(intptr_t(65))));
    ASSERT_EQ(capture.entries.size(), 1u);
    EXPECT_EQ(capture.entries[0].message, "Callback registration failed. Increase kMaxCallback.");
    SetModuleRegistrationList(nullptr, 0);
    callbacks.initialize.Invoke<>();
    EXPECT_EQ(g_Trace, std::string(65, 'x'));
}
} // namespace
