#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/bindings/BindingsTestSupport.h"

namespace gameobjectbindingstests
{
using behaviourtest::Calls;
using behaviourtest::Logged;
using bindingstest::NewString;
using bindingstest::Raised;
using bindingstest::Utf8;
using bindingstest::WrapperOf;
typedef managed::Object MObj;
typedef managed::String MStr;
typedef managed::TypeObject MType;

class GameObjectBindingsTest : public ::testing::Test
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
        Logged().clear();
    }
    static MType* TypeOf(managed::Class* klass) { return static_cast<MType*>(ScriptingClassGetTypeObject(klass)); }
    behaviourtest::World world;
    GameObject* parent = nullptr;
    GameObject* child = nullptr;
    ManagedBehaviour* script = nullptr;
};

TEST_F(GameObjectBindingsTest, TagsLogOrRaiseByForm)
{
    static managed::InternalCall<MStr* (*)(MObj*)> getTag("QuarnEngine.GameObject::get_tag()");
    static managed::InternalCall<void (*)(MObj*, MStr*)> setTag("QuarnEngine.GameObject::set_tag(System.String)");
    static managed::InternalCall<bool (*)(MObj*, MStr*)> compare("QuarnEngine.GameObject::CompareTag(System.String)");
    static managed::InternalCall<MObj* (*)(MStr*)> findOne("QuarnEngine.GameObject::FindGameObjectWithTag(System.String)");
    static managed::InternalCall<managed::Array* (*)(MStr*)> findAll(
        "QuarnEngine.GameObject::FindGameObjectsWithTag(System.String)");
    MObj* w = WrapperOf(parent);
    // A tag number without a name.
    parent->SetTag(100);
    std::string message;
    EXPECT_EQ(Raised([&] { getTag(w); }, &message), "QuarnException");
    EXPECT_EQ(message, "GameObject has undefined tag!");

    setTag(w, NewString("Player"));
    EXPECT_EQ(Utf8(getTag(w)), "Player");
    EXPECT_TRUE(compare(w, NewString("Player")));
    EXPECT_FALSE(compare(w, NewString("Enemy")));
    EXPECT_TRUE(Logged().empty());
    // A component compares its game object's tag (it raised a null reference for every
    // component: the receiver was read as a game object); a game object is no component.
    static managed::InternalCall<bool (*)(MObj*, MStr*)> componentCompare(
        "QuarnEngine.Component::CompareTag(System.String)");
    EXPECT_TRUE(componentCompare(WrapperOf(&parent->GetTransform()), NewString("Player")));
    EXPECT_FALSE(componentCompare(WrapperOf(&parent->GetTransform()), NewString("Enemy")));
    EXPECT_FALSE(componentCompare(WrapperOf(script), NewString("Player"))) << "the child keeps its own tag";
    EXPECT_EQ(Raised([&] { componentCompare(w, NewString("Player")); }), "NullReferenceException");
    EXPECT_TRUE(Logged().empty());

    // The logged form: the message with the game object's id, tag unchanged, false.
    const struct
    {
        const char* name;
        const char* logged;
    } bad[] = {{nullptr, "Tag: tag name is null or empty."},
               {"", "Tag: tag name is null or empty."},
               {"Ghost", "Tag: Ghost is not defined."}};
    for (const auto& c : bad)
    {
        Logged().clear();
        EXPECT_FALSE(compare(w, NewString(c.name)));
        setTag(w, NewString(c.name));
        EXPECT_EQ(Utf8(getTag(w)), "Player");
        ASSERT_EQ(Logged().size(), 2u);
        EXPECT_EQ(Logged()[0].message, c.logged);
        EXPECT_EQ(Logged()[0].instanceID, parent->GetInstanceID());
        EXPECT_EQ(Logged()[0].mode & kLogModeError, kLogModeError);
    }

    // The raising form.
    EXPECT_EQ(Raised([&] { findOne(NewString("")); }, &message), "ArgumentException");
    EXPECT_EQ(message, "Tag: tag name is null or empty.");
    EXPECT_EQ(Raised([&] { findOne(NewString("Ghost")); }, &message), "QuarnException");
    EXPECT_EQ(message, "Tag: Ghost is not defined.");
    EXPECT_EQ(Raised([&] { findAll(nullptr); }), "ArgumentException");

    EXPECT_EQ(findOne(NewString("Player")), w);
    EXPECT_EQ(findOne(NewString("Enemy")), nullptr);
    managed::Array* all = findAll(NewString("Player"));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(ScriptingArrayLength(all), 1u);
    EXPECT_EQ(ScriptingArrayGetRef(all, 0), w);
    managed::Array* none = findAll(NewString("Enemy"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(ScriptingArrayLength(none), 0u);
}

TEST_F(GameObjectBindingsTest, LayerStaticAndActivation)
{
    static managed::InternalCall<int32_t (*)(MObj*)> getLayer("QuarnEngine.GameObject::get_layer()");
    static managed::InternalCall<void (*)(MObj*, int32_t)> setLayer("QuarnEngine.GameObject::set_layer(System.Int32)");
    static managed::InternalCall<bool (*)(MObj*)> getStatic("QuarnEngine.GameObject::get_isStatic()");
    static managed::InternalCall<void (*)(MObj*, bool)> setStatic("QuarnEngine.GameObject::set_isStatic(System.Boolean)");
    static managed::InternalCall<void (*)(MObj*, bool)> setActive("QuarnEngine.GameObject::SetActive(System.Boolean)");
    static managed::InternalCall<bool (*)(MObj*)> activeSelf("QuarnEngine.GameObject::get_activeSelf()");
    static managed::InternalCall<bool (*)(MObj*)> activeInHierarchy("QuarnEngine.GameObject::get_activeInHierarchy()");
    static managed::InternalCall<bool (*)(MObj*)> enabled("QuarnEngine.Behaviour::get_enabled()");
    static managed::InternalCall<bool (*)(MObj*)> activeAndEnabled("QuarnEngine.Behaviour::get_isActiveAndEnabled()");
    MObj* w = WrapperOf(parent);
    setLayer(w, 31);
    EXPECT_EQ(getLayer(w), 31);
    for (int32_t bad : {32, -1})
    {
        Logged().clear();
        setLayer(w, bad);
        EXPECT_EQ(getLayer(w), 31);
        ASSERT_EQ(Logged().size(), 1u);
        EXPECT_EQ(Logged()[0].message,
                  "A game object can only be in one layer. The layer needs to be in the range [0...31]");
    }
    setStatic(w, true);
    EXPECT_FALSE(getStatic(w));

    MObj* behaviour = WrapperOf(script);
    EXPECT_TRUE(activeAndEnabled(behaviour));
    setActive(w, false);
    EXPECT_FALSE(activeSelf(w));
    EXPECT_TRUE(activeSelf(WrapperOf(child)));
    EXPECT_FALSE(activeInHierarchy(WrapperOf(child)));
    // Enabled, but its game object is inactive.
    EXPECT_TRUE(enabled(behaviour));
    EXPECT_FALSE(activeAndEnabled(behaviour));
    setActive(w, true);
    EXPECT_TRUE(activeAndEnabled(behaviour));
}

TEST_F(GameObjectBindingsTest, ComponentSearchesAndTransforms)
{
    static managed::InternalCall<MObj* (*)(MObj*, MType*)> getComponent("QuarnEngine.GameObject::GetComponent(System.Type)");
    static managed::InternalCall<void (*)(MObj*, MType*, void*)> fastPath(
        "QuarnEngine.GameObject::GetComponentFastPath(System.Type,System.IntPtr)");
    static managed::InternalCall<MObj* (*)(MObj*, MType*, bool)> inChildren(
        "QuarnEngine.GameObject::GetComponentInChildren(System.Type,System.Boolean)");
    static managed::InternalCall<MObj* (*)(MObj*, MType*)> inParent("QuarnEngine.GameObject::GetComponentInParent(System.Type)");
    static managed::InternalCall<MObj* (*)(MObj*)> goTransform("QuarnEngine.GameObject::get_transform()");
    static managed::InternalCall<MObj* (*)(const MObj*)> compTransform("QuarnEngine.Component::get_transform()");
    static managed::InternalCall<MObj* (*)(const MObj*)> compGameObject("QuarnEngine.Component::get_gameObject()");
    MType* steered = TypeOf(behaviourtest::SteeredClass());
    MObj* scriptWrapper = WrapperOf(script);
    EXPECT_EQ(getComponent(WrapperOf(child), steered), scriptWrapper);
    EXPECT_EQ(getComponent(WrapperOf(parent), steered), nullptr);
    EXPECT_EQ(inChildren(WrapperOf(parent), steered, false), scriptWrapper);
    EXPECT_EQ(inParent(WrapperOf(parent), steered), nullptr);
    EXPECT_EQ(inParent(WrapperOf(child), steered), scriptWrapper);
    MObj* slot = WrapperOf(parent);
    fastPath(WrapperOf(child), steered, &slot + 1);
    EXPECT_EQ(slot, scriptWrapper);

    EXPECT_EQ(goTransform(WrapperOf(child)), WrapperOf(&child->GetTransform()));
    EXPECT_EQ(compTransform(scriptWrapper), WrapperOf(&child->GetTransform()));
    EXPECT_EQ(compGameObject(scriptWrapper), WrapperOf(child));

    // A dead game object: the slot is cleared, then the null-reference error.
    GameObject* doomed = world.MakeGameObject("doomed", true);
    MObj* dead = WrapperOf(doomed);
    DestroyObjectImmediate(doomed);
    slot = scriptWrapper;
    EXPECT_EQ(Raised([&] { fastPath(dead, steered, &slot + 1); }), "NullReferenceException");
    EXPECT_EQ(slot, nullptr);

    // A component on no game object.
    ::Object* loose = Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault);
    ASSERT_NE(loose, nullptr);
    std::string message;
    EXPECT_EQ(Raised([&] { compTransform(WrapperOf(loose)); }, &message), "QuarnException");
    EXPECT_EQ(message, "The component is not attached to any game object!");
    EXPECT_EQ(compGameObject(WrapperOf(loose)), nullptr);
    DestroyObjectImmediate(loose);
}

TEST_F(GameObjectBindingsTest, ManagedCollectionWrappersReachTheirBindings)
{
    auto* parentWrapper = dynamic_cast<QuarnEngine::GameObject*>(WrapperOf(parent));
    ASSERT_NE(parentWrapper, nullptr);
    managed::Class* steered = behaviourtest::SteeredClass();
    // Recursive from the parent, typed array: the child's script only.
    managed::Array* found =
        QuarnEngine::GenericLookupCalls::GetComponentsInternal(parentWrapper, steered, true, true, true, false, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetClass()->elementClass, steered);
    ASSERT_EQ(ScriptingArrayLength(found), 1u);
    EXPECT_EQ(ScriptingArrayGetRef(found, 0), static_cast<ScriptingObjectPtr>(WrapperOf(script)));
    // Not recursive: the parent has none.
    found = QuarnEngine::GenericLookupCalls::GetComponentsInternal(parentWrapper, steered, true, false, true, false,
                                                                   nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(ScriptingArrayLength(found), 0u);

    managed::Ref<managed::Array> all = QuarnEngine::ObjectIdentity::FindObjectsOfType(
        static_cast<MType*>(ScriptingClassGetTypeObject(parentWrapper->GetClass())));
    ASSERT_TRUE(all);
    std::set<ScriptingObjectPtr> objects;
    for (uint64_t i = 0; i < ScriptingArrayLength(all.Get()); ++i)
        objects.insert(ScriptingArrayGetRef(all.Get(), int32_t(i)));
    EXPECT_EQ(objects.count(WrapperOf(parent)), 1u);
    EXPECT_EQ(objects.count(WrapperOf(child)), 1u);
    EXPECT_EQ(objects.count(WrapperOf(script)), 0u);
}

TEST_F(GameObjectBindingsTest, FastPathForEngineComponentsAnswersLikeTheSearch)
{
    static managed::InternalCall<void (*)(MObj*, MType*, void*)> fastPath(
        "QuarnEngine.GameObject::GetComponentFastPath(System.Type,System.IntPtr)");
    managed::Class* transformClass = QuarnEngine::Transform::StaticClass();
    ASSERT_NE(transformClass, nullptr);
    MType* canonical = TypeOf(transformClass);
    // The class's own Type object (cached after the first call) and a second Type object of the
    // same class (never cached) give the same answers.
    managed::Ref<managed::TypeObject> other = managed::New<managed::TypeObject>(transformClass);
    GameObject* bare = world.MakeGameObject("bare", false);
    for (MType* type : {canonical, canonical, other.Get(), other.Get()})
    {
        MObj* slot = nullptr;
        fastPath(WrapperOf(child), type, &slot + 1);
        EXPECT_EQ(slot, WrapperOf(&child->GetTransform()));
        slot = WrapperOf(parent);
        fastPath(WrapperOf(bare), type, &slot + 1);
        EXPECT_EQ(slot, nullptr);
    }
    // The managed lookups hand the native side the word after their result record and read the
    // record's first word: both sides agree on where the answer goes.
    auto* childWrapper = dynamic_cast<QuarnEngine::GameObject*>(WrapperOf(child));
    ASSERT_NE(childWrapper, nullptr);
    EXPECT_EQ(QuarnEngine::GenericLookupCalls::GameObjectFastPath(childWrapper, transformClass),
              WrapperOf(&child->GetTransform()));
    auto* transformWrapper = dynamic_cast<QuarnEngine::Component*>(WrapperOf(&child->GetTransform()));
    ASSERT_NE(transformWrapper, nullptr);
    EXPECT_EQ(QuarnEngine::GenericLookupCalls::ComponentFastPath(transformWrapper, transformClass),
              WrapperOf(&child->GetTransform()));
}

// Both fast paths take a short way for a receiver whose class passed before, a cached engine
// type and a component whose wrapper is held; every other case (first read, no wrapper made yet,
// no such component, a receiver destroyed or of another class) must answer as the full path
// does. Each case is called twice, so that the second call meets the state the first one left.
TEST_F(GameObjectBindingsTest, FastPathsAnswerAlikeOnAndOffTheirShortWay)
{
    static managed::InternalCall<void (*)(MObj*, MType*, void*)> gameObjectFast(
        "QuarnEngine.GameObject::GetComponentFastPath(System.Type,System.IntPtr)");
    static managed::InternalCall<void (*)(MObj*, MType*, void*)> componentFast(
        "QuarnEngine.Component::GetComponentFastPath(System.Type,System.IntPtr)");
    MType* transformType = TypeOf(QuarnEngine::Transform::StaticClass());
    MType* steered = TypeOf(behaviourtest::SteeredClass());
    managed::Ref<managed::TypeObject> stranger = managed::New<managed::TypeObject>(QuarnEngine::Transform::StaticClass());
    enum Receiver
    {
        kReadBefore,
        kNeverRead,
        kDestroyedAfterARead,
        kOfAnotherClass
    };
    struct Case
    {
        const char* what;
        bool viaComponent;     // the receiver is a script on the game object, not the game object
        bool withTransform;
        bool wrapTransformFirst;
        Receiver receiver;
        bool askScript;        // the script's class (never cached) instead of Transform
        bool raises;
        bool findsTransform;   // else null (or the script when askScript)
    };
    const Case cases[] = {
        {"held wrapper, receiver read before", false, true, true, kReadBefore, false, false, true},
        {"held wrapper, receiver never read", false, true, true, kNeverRead, false, false, true},
        {"no wrapper made yet, receiver read before", false, true, false, kReadBefore, false, false, true},
        {"no wrapper made yet, receiver never read", false, true, false, kNeverRead, false, false, true},
        {"no such component, receiver read before", false, false, false, kReadBefore, false, false, false},
        {"a script class", false, true, true, kReadBefore, true, false, false},
        {"receiver destroyed after a read", false, true, true, kDestroyedAfterARead, false, true, false},
        {"receiver of another class", false, true, true, kOfAnotherClass, false, true, false},
        {"component: held wrapper, read before", true, true, true, kReadBefore, false, false, true},
        {"component: no wrapper made yet, read before", true, true, false, kReadBefore, false, false, true},
        {"component: never read", true, true, false, kNeverRead, false, false, true},
        {"component: destroyed after a read", true, true, true, kDestroyedAfterARead, false, true, false},
        {"component: of another class", true, true, true, kOfAnotherClass, false, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GameObject* go = world.MakeGameObject("fast", c.withTransform);
        ManagedBehaviour* owner = world.AddScript(*go, behaviourtest::SteeredClass());
        ::Object* receiverObject = c.viaComponent ? static_cast<::Object*>(owner) : static_cast<::Object*>(go);
        MObj* receiver = c.receiver == kOfAnotherClass ? stranger.Get() : WrapperOf(receiverObject);
        if (c.receiver == kReadBefore || c.receiver == kDestroyedAfterARead)
        {
            ASSERT_NE(ScriptingObjectGetCachedPtr(receiver), nullptr);
            ASSERT_TRUE(ScriptingObjectClassPassed(receiver));
        }
        if (c.wrapTransformFirst && c.withTransform)
        {
            ASSERT_NE(WrapperOf(&go->GetTransform()), nullptr);
        }
        if (!c.wrapTransformFirst && c.withTransform)
        {
            ASSERT_EQ(go->GetTransform().GetScriptingHandle().GetCachedTarget(), nullptr);
        }
        if (c.receiver == kDestroyedAfterARead)
            DestroyObjectImmediate(receiverObject);
        for (int call = 0; call < 2; ++call)
        {
            SCOPED_TRACE(call);
            MObj* slot = stranger.Get();
            const std::string raised = Raised([&] {
                (c.viaComponent ? componentFast : gameObjectFast)(receiver, c.askScript ? steered : transformType,
                                                                   &slot + 1);
            });
            EXPECT_EQ(raised, c.raises ? "NullReferenceException" : "");
            if (c.raises)
            {
                EXPECT_EQ(slot, nullptr);
            }
            else if (c.askScript)
            {
                EXPECT_EQ(slot, WrapperOf(owner));
            }
            else if (c.findsTransform)
            {
                ASSERT_NE(slot, nullptr);
                EXPECT_EQ(slot, WrapperOf(&go->GetTransform()));
            }
            else
            {
                EXPECT_EQ(slot, nullptr);
            }
        }
        // A value of another class is never marked as one that passed.
        if (c.receiver == kOfAnotherClass)
        {
            EXPECT_FALSE(ScriptingObjectClassPassed(receiver));
        }
        if (c.receiver != kDestroyedAfterARead)
            DestroyObjectImmediate(go);
        else if (c.viaComponent)
            DestroyObjectImmediate(go);
    }
}

TEST_F(GameObjectBindingsTest, CreateFindAndAddScriptComponents)
{
    static managed::InternalCall<void (*)(MObj*, MStr*)> create(
        "QuarnEngine.GameObject::Internal_CreateGameObject(QuarnEngine.GameObject,System.String)");
    static managed::InternalCall<MObj* (*)(MStr*)> find("QuarnEngine.GameObject::Find(System.String)");
    static managed::InternalCall<MObj* (*)(MObj*, MType*)> add(
        "QuarnEngine.GameObject::Internal_AddComponentWithType(System.Type)");
    managed::Class* goClass = GetScriptingClassByName("QuarnEngine.dll", "QuarnEngine", "GameObject");
    ASSERT_NE(goClass, nullptr);
    MObj* fresh = static_cast<MObj*>(ScriptingObjectNew(goClass));
    create(fresh, nullptr);
    GameObject* made = static_cast<GameObject*>(ScriptingObjectGetCachedPtr(fresh));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetName(), "New Game Object");
    ASSERT_NE(made->QueryTransform(), nullptr);
    EXPECT_EQ(WrapperOf(made), fresh);

    EXPECT_EQ(find(NewString("/parent/child")), WrapperOf(child));
    EXPECT_EQ(find(NewString("nobody")), nullptr);

    // Stats has no script object yet: the first add makes one, the second reuses it.
    MObj* first = add(WrapperOf(made), TypeOf(behaviourtest::StatsClass()));
    MObj* second = add(WrapperOf(made), TypeOf(behaviourtest::StatsClass()));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    auto* a = static_cast<ManagedBehaviour*>(ScriptingObjectGetCachedPtr(first));
    auto* b = static_cast<ManagedBehaviour*>(ScriptingObjectGetCachedPtr(second));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->GetScriptInstanceID(), 0);
    EXPECT_EQ(a->GetScriptInstanceID(), b->GetScriptInstanceID());
    EXPECT_EQ(a->GetGameObjectPtr(), made);
    DestroyObjectImmediate(made);
}

TEST_F(GameObjectBindingsTest, CoroutineBindingsCheckTheirArguments)
{
    static managed::InternalCall<MObj* (*)(MObj*, MObj*)> startAuto(
        "QuarnEngine.ManagedBehaviour::StartCoroutine_Auto_Internal(System.Collections.IEnumerator)");
    static managed::InternalCall<MObj* (*)(MObj*, MStr*, MObj*)> startByName(
        "QuarnEngine.ManagedBehaviour::StartCoroutine(System.String,System.Object)");
    static managed::InternalCall<void (*)(MObj*, MObj*)> stopAuto(
        "QuarnEngine.ManagedBehaviour::StopCoroutine_Auto(QuarnEngine.Coroutine)");
    static managed::InternalCall<void (*)(MObj*, MObj*)> stopEnumerator(
        "QuarnEngine.ManagedBehaviour::StopCoroutineViaEnumerator_Auto(System.Collections.IEnumerator)");
    static managed::InternalCall<MStr* (*)(MObj*)> className("QuarnEngine.ManagedBehaviour::GetScriptClassName()");
    MObj* behaviour = WrapperOf(script);
    std::string message;
    EXPECT_EQ(Raised([&] { startAuto(behaviour, nullptr); }, &message), "NullReferenceException");
    EXPECT_EQ(message, "(null)");
    EXPECT_EQ(Raised([&] { startByName(behaviour, nullptr, nullptr); }, &message), "NullReferenceException");
    EXPECT_EQ(message, "(null)");
    EXPECT_EQ(Raised([&] { stopAuto(behaviour, nullptr); }, &message), "NullReferenceException");
    EXPECT_EQ(message, "(null)");
    MObj* transform = WrapperOf(&child->GetTransform());
    EXPECT_EQ(Raised([&] { startByName(transform, NewString("Counter"), nullptr); }, &message), "ArgumentException");
    EXPECT_EQ(message, "Coroutines can only be started from a ManagedBehaviour");
    EXPECT_EQ(Raised([&] { stopEnumerator(transform, behaviour); }, &message), "ArgumentException");
    EXPECT_EQ(message, "Coroutines can only be stopped on a ManagedBehaviour");

    MObj* running = startByName(behaviour, NewString("Counter"), nullptr);
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(Raised([&] { stopAuto(behaviour, running); }), "");
    EXPECT_EQ(Utf8(className(behaviour)), script->GetScriptClassName().c_str());
}

TEST_F(GameObjectBindingsTest, InvokesByName)
{
    static managed::InternalCall<void (*)(MObj*, MStr*, float)> invoke(
        "QuarnEngine.ManagedBehaviour::Invoke(System.String,System.Single)");
    static managed::InternalCall<bool (*)(MObj*, MStr*)> isInvoking("QuarnEngine.ManagedBehaviour::IsInvoking(System.String)");
    static managed::InternalCall<bool (*)(MObj*)> isInvokingAll("QuarnEngine.ManagedBehaviour::Internal_IsInvokingAll()");
    static managed::InternalCall<void (*)(MObj*)> cancelAll("QuarnEngine.ManagedBehaviour::Internal_CancelInvokeAll()");
    MObj* behaviour = WrapperOf(script);
    invoke(behaviour, NewString("Ping"), 0.01f);
    EXPECT_TRUE(isInvoking(behaviour, NewString("Ping")));
    EXPECT_TRUE(isInvokingAll(behaviour));
    world.Frame();
    world.Frame();
    EXPECT_NE(behaviourtest::Joined().find("Ping"), std::string::npos);
    EXPECT_FALSE(isInvoking(behaviour, NewString("Ping")));
    invoke(behaviour, NewString("Ping"), 5.0f);
    cancelAll(behaviour);
    EXPECT_FALSE(isInvokingAll(behaviour));
}
} // namespace gameobjectbindingstests

namespace gameobjectbindingstests
{
TEST_F(GameObjectBindingsTest, AddComponentWithTypeChecksAndMessages)
{
    static managed::InternalCall<void (*)(MObj*, MStr*)> create(
        "QuarnEngine.GameObject::Internal_CreateGameObject(QuarnEngine.GameObject,System.String)");
    static managed::InternalCall<MObj* (*)(MObj*, MType*)> add(
        "QuarnEngine.GameObject::Internal_AddComponentWithType(System.Type)");
    managed::Class* goClass = GetScriptingClassByName("QuarnEngine.dll", "QuarnEngine", "GameObject");
    ASSERT_NE(goClass, nullptr);
    // An empty name stays empty; only a missing one gets the default.
    MObj* unnamed = static_cast<MObj*>(ScriptingObjectNew(goClass));
    create(unnamed, NewString(""));
    GameObject* made = static_cast<GameObject*>(ScriptingObjectGetCachedPtr(unnamed));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetName(), "");
    EXPECT_EQ(made->GetComponentCount(), 1);

    MObj* w = WrapperOf(made);
    const int32_t id = made->GetInstanceID();
    struct Case
    {
        const char* what;
        managed::Class* klass;
        const char* message;
        int32_t mode;
    };
    managed::Class* console = managed::GetCorlib()->FindClass("System", "Console");
    ASSERT_NE(console, nullptr);
    const Case cases[] = {
        {"no type", nullptr, "AddComponent asking for invalid type", kLogModeWarning},
        {"the script base itself", GetCoreScriptingClasses().ManagedBehaviour,
         "AddComponent with ManagedBehaviour is not allowed. Create a class that derives from ManagedBehaviour and add "
         "it instead.",
         kLogModeErrorPlain},
        {"neither script nor engine class", console,
         "AddComponent asking for \"Console\" which is not a Quarn engine type.", kLogModeWarning},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Logged().clear();
        EXPECT_EQ(add(w, c.klass != nullptr ? TypeOf(c.klass) : nullptr), nullptr);
        ASSERT_EQ(Logged().size(), 1u);
        EXPECT_EQ(Logged()[0].message, c.message);
        EXPECT_EQ(Logged()[0].mode, c.mode);
        EXPECT_EQ(Logged()[0].instanceID, id);
    }
    // The object model's refusal (a second Transform) is logged as a plain message.
    Logged().clear();
    managed::Class* transformClass = GetScriptingClassByName("QuarnEngine.dll", "QuarnEngine", "Transform");
    ASSERT_NE(transformClass, nullptr);
    EXPECT_EQ(add(w, TypeOf(transformClass)), nullptr);
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_FALSE(Logged()[0].message.empty());
    EXPECT_EQ(Logged()[0].mode, kLogModeLog);
    EXPECT_EQ(Logged()[0].instanceID, id);
    EXPECT_EQ(made->GetComponentCount(), 1);
    DestroyObjectImmediate(made);
}
} // namespace gameobjectbindingstests

namespace gameobjectbindingstests
{
// A behaviour class from an image the runtime never listed among its loaded assemblies (a module
// registers its classes straight into its own image).
class Unlisted : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(Unlisted)
public:
    void Awake() { Calls().push_back("unlisted:Awake"); }
};

TEST_F(GameObjectBindingsTest, AddComponentOfAClassFromAnUnlistedImageOnAnActiveObject)
{
    static managed::InternalCall<MObj* (*)(MObj*, MType*)> add(
        "QuarnEngine.GameObject::Internal_AddComponentWithType(System.Type)");
    static managed::Class* klass = [] {
        managed::Image& image = *managed::GetOrCreateImage("UnlistedBehaviours.dll");
        managed::ClassBuilder<Unlisted>(image, "Unlisted", "Unlisted")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Method("Awake", &Unlisted::Awake);
        return Unlisted::StaticClass();
    }();
    ASSERT_TRUE(child->IsActive());
    MObj* added = add(WrapperOf(child), TypeOf(klass));
    ASSERT_NE(added, nullptr);
    auto* b = static_cast<ManagedBehaviour*>(ScriptingObjectGetCachedPtr(added));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetClass(), klass);
    EXPECT_NE(b->GetScriptInstanceID(), 0);
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "unlisted:Awake"), 1);
    for (const auto& entry : Logged())
        EXPECT_EQ(entry.message.find("is missing"), std::string::npos) << entry.message;
    // The second add reuses the script object made by the first.
    MObj* again = add(WrapperOf(child), TypeOf(klass));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(static_cast<ManagedBehaviour*>(ScriptingObjectGetCachedPtr(again))->GetScriptInstanceID(),
              b->GetScriptInstanceID());
}
} // namespace gameobjectbindingstests

namespace gameobjectbindingstests
{
// The script sends with their options: the child's script has "Ping", the parent has no
// script. Model: each send reaches the scripts of its objects (the object; it and its parents;
// it and its children); with options 0 (a receiver required) a send that reached none is
// reported once against the object it was sent to, with options 1 never.
TEST_F(GameObjectBindingsTest, SendsReportAMissingReceiverOnlyWhenTheirOptionsRequireOne)
{
    typedef void (*Send)(MObj*, MStr*, MObj*, int32_t);
    struct Row
    {
        const char* call;
        bool fromComponent; // sent through the script's component rather than its game object
        bool toChild;
        const char* method;
        int32_t options;
        int reached;
    };
    const Row rows[] = {
        {"SendMessage", false, true, "Ping", 0, 1},        {"SendMessage", false, false, "Ping", 0, 0},
        {"SendMessage", false, false, "Ping", 1, 0},       {"SendMessage", false, true, "Pong", 0, 0},
        {"SendMessage", true, true, "Pong", 0, 0},         {"SendMessage", true, true, "Pong", 1, 0},
        {"SendMessageUpwards", false, true, "Ping", 0, 1}, {"SendMessageUpwards", false, false, "Ping", 0, 0},
        {"SendMessageUpwards", true, true, "Pong", 0, 0},  {"SendMessageUpwards", false, false, "Ping", 1, 0},
        {"BroadcastMessage", false, false, "Ping", 0, 1},  {"BroadcastMessage", false, true, "Ping", 0, 1},
        {"BroadcastMessage", false, false, "Pong", 0, 0},  {"BroadcastMessage", true, true, "Pong", 0, 0},
        {"BroadcastMessage", false, false, "Pong", 1, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.call) + (row.fromComponent ? " (component) " : " ") + row.method + " to " +
                     (row.toChild ? "child" : "parent") + " options " + std::to_string(row.options));
        const std::string name =
            std::string(row.fromComponent ? "QuarnEngine.Component::" : "QuarnEngine.GameObject::") + row.call;
        managed::InternalCall<Send> send(name.c_str());
        MObj* self = row.fromComponent ? WrapperOf(script) : WrapperOf(row.toChild ? child : parent);
        Calls().clear();
        Logged().clear();
        send(self, NewString(row.method), nullptr, row.options);
        EXPECT_EQ(int(std::count(Calls().begin(), Calls().end(), std::string("Ping"))), row.reached);
        int reports = 0;
        for (const behaviourtest::LoggedEntry& e : Logged())
            if (e.mode == kLogModeError && e.message.find(row.method) != std::string::npos &&
                e.message.find("no script") != std::string::npos)
            {
                ++reports;
                EXPECT_EQ(e.instanceID, (row.toChild ? child : parent)->GetInstanceID());
            }
        EXPECT_EQ(reports, row.reached == 0 && row.options == 0 ? 1 : 0);
    }
}
} // namespace gameobjectbindingstests
