#include <gtest/gtest.h>

#include <cstring>
#include "engine/core/threads/Thread.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/api/RegistrationWatch.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/bindings/BindingsTestSupport.h"

namespace objectbindingstests
{
using behaviourtest::Calls;
using bindingstest::NewString;
using bindingstest::Raised;
using bindingstest::Utf8;
using bindingstest::WrapperOf;
typedef managed::Object MObj;
typedef managed::String MStr;

class ObjectBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bindingstest::EnsureBindings();
        parent = world.MakeGameObject("parent", true);
        child = world.MakeGameObject("child", true);
        child->GetTransform().SetParent(&parent->GetTransform());
        script = world.AddScript(*child, behaviourtest::SteeredClass());
        parent->Activate();
        child->Activate();
        world.Frame();
        Calls().clear();
        behaviourtest::Logged().clear();
    }
    // A wrapper whose native object is gone.
    MObj* DeadWrapper()
    {
        GameObject* go = world.MakeGameObject("doomed", true);
        MObj* wrapper = WrapperOf(go);
        DestroyObjectImmediate(go);
        return wrapper;
    }
    behaviourtest::World world;
    GameObject* parent = nullptr;
    GameObject* child = nullptr;
    ManagedBehaviour* script = nullptr;
};

TEST_F(ObjectBindingsTest, NamesHideFlagsAndToString)
{
    static managed::InternalCall<MStr* (*)(MObj*)> getName("QuarnEngine.Object::get_name()");
    static managed::InternalCall<void (*)(MObj*, MStr*)> setName("QuarnEngine.Object::set_name(System.String)");
    static managed::InternalCall<MStr* (*)(MObj*)> toString("QuarnEngine.Object::ToString(QuarnEngine.Object)");
    static managed::InternalCall<int32_t (*)(MObj*)> getHide("QuarnEngine.Object::get_hideFlags()");
    static managed::InternalCall<void (*)(MObj*, int32_t)> setHide("QuarnEngine.Object::set_hideFlags(System.Int32)");
    MObj* w = WrapperOf(parent);
    setName(w, NewString("renamed"));
    EXPECT_EQ(Utf8(getName(w)), "renamed");
    EXPECT_EQ(Utf8(toString(w)), "renamed (QuarnEngine.GameObject)");
    // A script component names its script class and answers its game object's name.
    EXPECT_EQ(Utf8(getName(WrapperOf(script))), "child");
    EXPECT_EQ(Utf8(toString(WrapperOf(script))), "child (" + std::string(script->GetScriptFullClassName().c_str()) + ")");
    setHide(w, 0x7F);
    EXPECT_EQ(getHide(w), 0x7F);
    setHide(w, 0);
    EXPECT_EQ(getHide(w), 0);

    MObj* dead = DeadWrapper();
    EXPECT_EQ(Utf8(toString(dead)), "null");
    EXPECT_EQ(Utf8(toString(nullptr)), "null");
    std::string message = "x";
    EXPECT_EQ(Raised([&] { getName(dead); }, &message), "NullReferenceException");
    EXPECT_EQ(message, "");
    EXPECT_EQ(Raised([&] { setHide(dead, 1); }), "NullReferenceException");
}

TEST_F(ObjectBindingsTest, InstanceIDOffsetMatchesTheNativeLayout)
{
    static managed::InternalCall<int32_t (*)()> offset("QuarnEngine.Object::GetOffsetOfInstanceIDInCPlusPlusObject()");
    int32_t at = offset();
    ASSERT_EQ(at, 8);
    int32_t stored = 0;
    std::memcpy(&stored, reinterpret_cast<const char*>(static_cast<::Object*>(parent)) + at, sizeof(stored));
    EXPECT_EQ(stored, parent->GetInstanceID());
}

TEST_F(ObjectBindingsTest, InstanceIDExistenceAndDestruction)
{
    static managed::InternalCall<bool (*)(int32_t)> exists("QuarnEngine.Object::DoesObjectWithInstanceIDExist(System.Int32)");
    static managed::InternalCall<void (*)(QuarnEngine::Object*, float)> destroy(
        "QuarnEngine.Object::Destroy(QuarnEngine.Object,System.Single)");
    static managed::InternalCall<void (*)(MObj*, bool)> destroyNow(
        "QuarnEngine.Object::DestroyImmediate(QuarnEngine.Object,System.Boolean)");
    EXPECT_FALSE(exists(0));
    int32_t id = child->GetInstanceID();
    EXPECT_TRUE(exists(id));
    destroy(static_cast<QuarnEngine::Object*>(WrapperOf(child)), 0.0f);
    world.Frame();
    EXPECT_FALSE(exists(id));
    // Null arguments are the services' "nothing to do".
    destroy(nullptr, 0.0f);
    destroyNow(nullptr, true);
    int32_t parentID = parent->GetInstanceID();
    destroyNow(WrapperOf(parent), false);
    EXPECT_FALSE(exists(parentID));
}

// The registration watch as the script loaders and the texture cache reach it (the engine's calls
// resolved by name with their registered types): an object made while the watch was open came in
// with it; one in memory before, a dead wrapper and null did not.
TEST_F(ObjectBindingsTest, RegistrationWatchAnswersForTheObjectItWasGiven)
{
    GameObject* made = nullptr;
    {
        QuarnEngine::RegistrationWatch watch;
        made = world.MakeGameObject("made", true);
        EXPECT_TRUE(watch.BroughtIn(WrapperOf(made)));
    }
    {
        QuarnEngine::RegistrationWatch watch;
        EXPECT_FALSE(watch.BroughtIn(WrapperOf(made))) << "in memory before this watch";
    }
    {
        QuarnEngine::RegistrationWatch watch;
        world.MakeGameObject("other", true);
        EXPECT_FALSE(watch.BroughtIn(WrapperOf(parent)));
    }
    {
        QuarnEngine::RegistrationWatch watch;
        EXPECT_FALSE(watch.BroughtIn(DeadWrapper()));
    }
    {
        QuarnEngine::RegistrationWatch watch;
        EXPECT_FALSE(watch.BroughtIn(nullptr));
    }
}

TEST_F(ObjectBindingsTest, DontDestroyOnLoadGoesThroughTheHookForLiveObjectsOnly)
{
    static managed::InternalCall<void (*)(MObj*)> keep("QuarnEngine.Object::DontDestroyOnLoad(QuarnEngine.Object)");
    static std::vector<::Object*> kept;
    kept.clear();
    keep(WrapperOf(parent)); // no hook installed: nothing happens
    CoreBindingHooks hooks;
    hooks.dontDestroyOnLoad = [](::Object* o) {
        kept.push_back(o);
        return true;
    };
    SetCoreBindingHooks(hooks);
    keep(nullptr);
    keep(DeadWrapper());
    keep(WrapperOf(parent));
    SetCoreBindingHooks(CoreBindingHooks());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], parent);
}

TEST_F(ObjectBindingsTest, EnsureRunningOnMainThreadRaisesElsewhere)
{
    static managed::InternalCall<void (*)()> ensure("QuarnEngine.Object::EnsureRunningOnMainThread()");
    EXPECT_EQ(Raised([&] { ensure(); }), "");
    Thread::ThreadID mainID = Thread::mainThreadId;
    Thread::mainThreadId = Thread::ThreadID();
    std::string message;
    std::string raised = Raised([&] { ensure(); }, &message);
    Thread::mainThreadId = mainID;
    EXPECT_EQ(raised, "QuarnException");
    EXPECT_EQ(message, "EnsureRunningOnMainThread can only be called from the main thread");
}

TEST_F(ObjectBindingsTest, CloneAndInstantiateNameTheCloneAndTakeTheParent)
{
    static managed::InternalCall<MObj* (*)(MObj*)> clone("QuarnEngine.Object::Internal_CloneSingle(QuarnEngine.Object)");
    static managed::InternalCall<MObj* (*)(MObj*, MObj*, bool)> cloneUnder(
        "QuarnEngine.Object::Internal_CloneSingleWithParent(QuarnEngine.Object,QuarnEngine.Transform,System.Boolean)");
    MObj* copy = clone(WrapperOf(child));
    ASSERT_NE(copy, nullptr);
    GameObject* made = static_cast<GameObject*>(ScriptingObjectGetCachedPtr(copy));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetName(), "child(Clone)");
    MObj* under = cloneUnder(WrapperOf(child), WrapperOf(&parent->GetTransform()), true);
    GameObject* placed = static_cast<GameObject*>(ScriptingObjectGetCachedPtr(under));
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->GetTransform().GetParent(), &parent->GetTransform());
    // The parent must be a live transform.
    EXPECT_EQ(Raised([&] { cloneUnder(WrapperOf(child), WrapperOf(parent), true); }), "NullReferenceException");
    DestroyObjectImmediate(made);
    DestroyObjectImmediate(placed);
}
} // namespace objectbindingstests
