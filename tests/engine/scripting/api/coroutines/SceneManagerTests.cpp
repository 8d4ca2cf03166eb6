#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/api/SceneManager.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "tests/engine/scripting/api/coroutines/CoroutineTestSupport.h"

using QuarnEngine::LoadSceneMode;
using QuarnEngine::Scene;
using QuarnEngine::SceneManager;

namespace scenemanagertests
{
std::vector<std::string> g_Calls;

// Handlers: instances tell themselves apart by their tag.
class Listener : public managed::Object
{
    MANAGED_OBJECT(Listener)
public:
    explicit Listener(const char* tag = "") : m_Tag(tag) {}
    void OnLoaded(Scene scene, LoadSceneMode mode)
    {
        g_Calls.push_back(m_Tag + ":loaded " + std::to_string(scene.m_Handle) + " " + std::to_string(int(mode)));
    }
    void OnUnloaded(Scene scene) { g_Calls.push_back(m_Tag + ":unloaded " + std::to_string(scene.m_Handle)); }
    void OnActiveChanged(Scene previous, Scene next)
    {
        g_Calls.push_back(m_Tag + ":active " + std::to_string(previous.m_Handle) + ">" + std::to_string(next.m_Handle));
    }
    void Fail(Scene, LoadSceneMode)
    {
        g_Calls.push_back(m_Tag + ":fail");
        managed::RaiseException("System", "InvalidOperationException", "handler failed");
    }
    std::string m_Tag;
};

class SceneEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        coroutinetest::EnsureStarted();
        static bool registered = [] {
            managed::ClassBuilder<Listener>(*managed::GetOrCreateImage("QuarnEngineApiTests.dll"), "ApiTests",
                                            "Listener")
                .Method("OnLoaded", &Listener::OnLoaded)
                .Method("OnUnloaded", &Listener::OnUnloaded)
                .Method("OnActiveChanged", &Listener::OnActiveChanged)
                .Method("Fail", &Listener::Fail);
            return true;
        }();
        (void)registered;
        g_Calls.clear();
    }
    void TearDown() override
    {
        // The events are process-wide: leave them empty for the next test.
        for (managed::EventField* field :
             {&SceneManager::LoadedEvent(), &SceneManager::UnloadedEvent(), &SceneManager::ActiveChangedEvent()})
            field->Remove(field->Get());
    }

    static managed::Ref<managed::Delegate> Handler(const managed::Ref<Listener>& target, const char* method,
                                                   managed::Class* delegateClass)
    {
        return managed::Delegate::Create(managed::Ref<managed::Object>(target.Get()),
                                         managed::FindMethod(Listener::StaticClass(), method, -1), delegateClass);
    }
    // The native side's call of an entry point, through the class cache.
    static ScriptingExceptionPtr Fire(ScriptingMethodPtr entry, Scene a, int32_t mode, Scene b, bool two)
    {
        ScriptingInvocation call(entry);
        call.logException = false;
        call.AddStruct(&a);
        if (two)
            call.AddStruct(&b);
        else if (mode >= 0)
            call.AddEnum(mode);
        ScriptingExceptionPtr error = nullptr;
        call.Invoke(&error, false);
        return error;
    }
};

TEST_F(SceneEvents, HandlersAddedTwiceRunTwiceInTheOrderAdded)
{
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    ASSERT_NE(core.SceneManager_Internal_SceneLoaded, nullptr);
    managed::Ref<Listener> first = managed::New<Listener>("first");
    managed::Ref<Listener> second = managed::New<Listener>("second");
    managed::Class* loaded = SceneManager::LoadedHandlerClass();
    SceneManager::add_sceneLoaded(Handler(first, "OnLoaded", loaded).Get());
    SceneManager::add_sceneLoaded(Handler(second, "OnLoaded", loaded).Get());
    SceneManager::add_sceneLoaded(Handler(first, "OnLoaded", loaded).Get());
    ASSERT_EQ(Fire(core.SceneManager_Internal_SceneLoaded, Scene{7}, 1, Scene{}, false), nullptr);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"first:loaded 7 1", "second:loaded 7 1", "first:loaded 7 1"}));

    // Removing takes out the last occurrence; a handler never added changes nothing.
    g_Calls.clear();
    SceneManager::remove_sceneLoaded(Handler(first, "OnLoaded", loaded).Get());
    managed::Ref<Listener> stranger = managed::New<Listener>("stranger");
    SceneManager::remove_sceneLoaded(Handler(stranger, "OnLoaded", loaded).Get());
    SceneManager::remove_sceneLoaded(nullptr);
    Fire(core.SceneManager_Internal_SceneLoaded, Scene{8}, 0, Scene{}, false);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"first:loaded 8 0", "second:loaded 8 0"}));
}

TEST_F(SceneEvents, EachEntryPointRaisesItsOwnEventWithItsArguments)
{
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    managed::Ref<Listener> l = managed::New<Listener>("l");
    // With no handlers nothing happens.
    EXPECT_EQ(Fire(core.SceneManager_Internal_SceneUnloaded, Scene{1}, -1, Scene{}, false), nullptr);
    EXPECT_EQ(Fire(core.SceneManager_Internal_ActiveSceneChanged, Scene{1}, -1, Scene{2}, true), nullptr);
    EXPECT_TRUE(g_Calls.empty());

    SceneManager::add_sceneUnloaded(Handler(l, "OnUnloaded", SceneManager::UnloadedHandlerClass()).Get());
    SceneManager::add_activeSceneChanged(Handler(l, "OnActiveChanged", SceneManager::ActiveChangedHandlerClass()).Get());
    EXPECT_EQ(Fire(core.SceneManager_Internal_SceneUnloaded, Scene{3}, -1, Scene{}, false), nullptr);
    EXPECT_EQ(Fire(core.SceneManager_Internal_ActiveSceneChanged, Scene{3}, -1, Scene{4}, true), nullptr);
    EXPECT_EQ(Fire(core.SceneManager_Internal_SceneLoaded, Scene{5}, 1, Scene{}, false), nullptr);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"l:unloaded 3", "l:active 3>4"}));

    SceneManager::remove_sceneUnloaded(Handler(l, "OnUnloaded", SceneManager::UnloadedHandlerClass()).Get());
    SceneManager::remove_activeSceneChanged(
        Handler(l, "OnActiveChanged", SceneManager::ActiveChangedHandlerClass()).Get());
    EXPECT_FALSE(SceneManager::UnloadedEvent().Get());
    EXPECT_FALSE(SceneManager::ActiveChangedEvent().Get());
}

TEST_F(SceneEvents, AFailingHandlerStopsTheRestAndReachesTheNativeCaller)
{
    managed::Ref<Listener> a = managed::New<Listener>("a");
    managed::Ref<Listener> b = managed::New<Listener>("b");
    managed::Class* loaded = SceneManager::LoadedHandlerClass();
    SceneManager::add_sceneLoaded(Handler(a, "OnLoaded", loaded).Get());
    SceneManager::add_sceneLoaded(Handler(b, "Fail", loaded).Get());
    SceneManager::add_sceneLoaded(Handler(a, "OnLoaded", loaded).Get());
    ScriptingExceptionPtr error = Fire(GetCoreScriptingClasses().SceneManager_Internal_SceneLoaded, Scene{9}, 0,
                                        Scene{}, false);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->GetClass()->name, "InvalidOperationException");
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"a:loaded 9 0", "b:fail"}));
}

TEST_F(SceneEvents, AHandlerOfAnotherDelegateTypeIsAnInvalidCast)
{
    managed::Ref<Listener> l = managed::New<Listener>("l");
    managed::Ref<managed::Delegate> wrong = Handler(l, "OnUnloaded", SceneManager::UnloadedHandlerClass());
    EXPECT_EQ(apitest::RaisedClass([&] { SceneManager::add_sceneLoaded(wrong.Get()); }), "InvalidCastException");
    EXPECT_FALSE(SceneManager::LoadedEvent().Get());
    // The registered accessors name the delegate classes by their generic form.
    managed::Class* loaded = SceneManager::LoadedHandlerClass();
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->name, "EventAction`2");
    ASSERT_EQ(loaded->genericArguments.size(), 2u);
    EXPECT_EQ(loaded->genericArguments[0], managed::ClassOf<Scene>());
    EXPECT_EQ(loaded->genericArguments[1], managed::ClassOf<LoadSceneMode>());
    managed::Method* add = managed::FindMethod(GetCoreScriptingClasses().SceneManager, "add_sceneLoaded", 1);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->parameters[0], loaded);
}

// Registration from several threads at once loses no handler and leaves the list whole.
TEST_F(SceneEvents, ConcurrentAddsAndRemovesKeepEveryHandler)
{
    const int kThreads = 4;
    const int kPerThread = 50;
    std::vector<managed::Ref<Listener>> keepers;
    for (int t = 0; t < kThreads; ++t)
        keepers.push_back(managed::New<Listener>("k"));
    managed::Class* loaded = SceneManager::LoadedHandlerClass();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            managed::LocalScope scope;
            for (int i = 0; i < kPerThread; ++i)
            {
                managed::Ref<managed::Delegate> h = Handler(keepers[size_t(t)], "OnLoaded", loaded);
                SceneManager::add_sceneLoaded(h.Get());
                if (i % 2 == 1)
                    SceneManager::remove_sceneLoaded(h.Get());
            }
        });
    for (std::thread& t : threads)
        t.join();
    managed::Ref<managed::Delegate> all = SceneManager::LoadedEvent().Get();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->GetInvocationCount(), kThreads * kPerThread / 2);
}
} // namespace scenemanagertests
