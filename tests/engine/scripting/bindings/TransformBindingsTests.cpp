#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include "engine/core/log/Log.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/bindings/BindingsTestSupport.h"

namespace transformbindingstests
{
using bindingstest::NewString;
using bindingstest::Raised;
using bindingstest::WrapperOf;
typedef managed::Object MObj;
typedef QuarnEngine::Vector3 MV3;
typedef QuarnEngine::Quaternion MQ;

class TransformBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bindingstest::EnsureBindings();
        root = world.MakeGameObject("root", true);
        for (int i = 0; i < 3; ++i)
        {
            kids[i] = world.MakeGameObject(("kid" + std::to_string(i)).c_str(), true);
            kids[i]->GetTransform().SetParent(&root->GetTransform());
        }
        behaviourtest::Logged().clear();
    }
    Transform& T(GameObject* go) { return go->GetTransform(); }
    QuarnEngine::Transform* W(GameObject* go)
    {
        return static_cast<QuarnEngine::Transform*>(WrapperOf(&go->GetTransform()));
    }
    behaviourtest::World world;
    GameObject* root = nullptr;
    GameObject* kids[3] = {};
};

TEST_F(TransformBindingsTest, ManagedMembersReachTheNativeTransform)
{
    T(root).SetPosition(Vector3f(1, 2, 3));
    T(kids[0]).SetLocalPosition(Vector3f(0, 0, 1));
    // The wrapper's own members resolve the registered calls by their full names.
    MV3 p = W(kids[0])->get_position();
    EXPECT_FLOAT_EQ(p.x, 1);
    EXPECT_FLOAT_EQ(p.y, 2);
    EXPECT_FLOAT_EQ(p.z, 4);
    W(kids[1])->set_position(MV3(5, 5, 5));
    Vector3f native = T(kids[1]).GetPosition();
    EXPECT_FLOAT_EQ(native.x, 5);
    EXPECT_FLOAT_EQ(native.z, 5);
    EXPECT_EQ(W(root)->get_childCount(), 3);
    EXPECT_EQ(W(kids[2])->get_parentInternal().Get(), W(root));
    EXPECT_EQ(W(root)->get_parentInternal().Get(), nullptr);
    MV3 point = W(root)->TransformPoint(MV3(1, 0, 0));
    EXPECT_FLOAT_EQ(point.x, 2);
    MV3 back = W(root)->InverseTransformPoint(point);
    EXPECT_NEAR(back.x, 1, 1e-5);
}

TEST_F(TransformBindingsTest, GetChildBoundsRaiseTheEngineException)
{
    static managed::InternalCall<MObj* (*)(MObj*, int32_t)> getChild("QuarnEngine.Transform::GetChild(System.Int32)");
    EXPECT_EQ(getChild(W(root), 2), W(kids[2]));
    for (int32_t index : {-1, 3})
    {
        std::string message;
        EXPECT_EQ(Raised([&] { getChild(W(root), index); }, &message), "QuarnException") << index;
        EXPECT_EQ(message, "Transform child out of bounds");
    }
}

TEST_F(TransformBindingsTest, DeadWrapperRaisesNullReferenceBeforeAnyWork)
{
    static managed::InternalCall<void (*)(MObj*, const MV3*)> setPos(
        "QuarnEngine.Transform::INTERNAL_set_position(QuarnEngine.Vector3&)");
    static managed::InternalCall<bool (*)(MObj*, MObj*)> isChildOf(
        "QuarnEngine.Transform::IsChildOf(QuarnEngine.Transform)");
    GameObject* doomed = world.MakeGameObject("doomed", true);
    MObj* dead = W(doomed);
    DestroyObjectImmediate(doomed);
    MV3 v(1, 1, 1);
    std::string message = "x";
    EXPECT_EQ(Raised([&] { setPos(dead, &v); }, &message), "NullReferenceException");
    EXPECT_EQ(message, "");
    EXPECT_TRUE(isChildOf(W(kids[0]), W(root)));
    EXPECT_FALSE(isChildOf(W(root), W(kids[0])));
    EXPECT_EQ(Raised([&] { isChildOf(W(kids[0]), dead); }), "NullReferenceException");
}

// A property read takes its receiver's transform in place only when the receiver is an engine
// wrapper whose class passed before and whose object is a transform; every other value raises,
// before and after its class was read once.
TEST_F(TransformBindingsTest, PropertyReadTakesOnlyATransformsWrapper)
{
    static managed::InternalCall<void (*)(MObj*, MV3*)> getPos(
        "QuarnEngine.Transform::INTERNAL_get_position(QuarnEngine.Vector3&)");
    T(root).SetPosition(Vector3f(1, 2, 3));
    GameObject* doomed = world.MakeGameObject("doomed", true);
    MObj* dead = W(doomed);
    ASSERT_NE(ScriptingObjectGetCachedPtr(dead), nullptr);
    DestroyObjectImmediate(doomed);
    MObj* gameObject = WrapperOf(root);
    ASSERT_NE(ScriptingObjectGetCachedPtr(gameObject), nullptr);
    ASSERT_TRUE(ScriptingObjectClassPassed(gameObject));
    // A managed value of another class holding a live transform where a wrapper holds its object.
    managed::Ref<managed::TypeObject> stranger = managed::New<managed::TypeObject>(QuarnEngine::Transform::StaticClass());
    void* strangersOwn = *reinterpret_cast<void**>(reinterpret_cast<char*>(stranger.Get()) + 16);
    ScriptingObjectSetCachedPtr(stranger.Get(), &T(root));
    MObj* fresh = W(root);
    ASSERT_FALSE(ScriptingObjectClassPassed(fresh));
    const struct
    {
        const char* what;
        MObj* receiver;
        bool answers;
    } cases[] = {
        {"a transform's wrapper, its first read", fresh, true},
        {"the same wrapper, its class passed", fresh, true},
        {"null", nullptr, false},
        {"a game object's wrapper, its class passed", gameObject, false},
        {"a destroyed transform's wrapper, its class passed", dead, false},
        {"a value of another class", stranger.Get(), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (int call = 0; call < 2; ++call)
        {
            MV3 p(9, 9, 9);
            const std::string raised = Raised([&] { getPos(c.receiver, &p); });
            if (c.answers)
            {
                EXPECT_EQ(raised, "");
                EXPECT_FLOAT_EQ(p.x, 1);
                EXPECT_FLOAT_EQ(p.y, 2);
                EXPECT_FLOAT_EQ(p.z, 3);
            }
            else
            {
                EXPECT_EQ(raised, "NullReferenceException");
                EXPECT_FLOAT_EQ(p.x, 9) << "nothing written";
            }
        }
    }
    EXPECT_TRUE(ScriptingObjectClassPassed(fresh));
    EXPECT_FALSE(ScriptingObjectClassPassed(stranger.Get())) << "a value of another class is never marked";
    ScriptingObjectSetCachedPtr(stranger.Get(), strangersOwn);
}

TEST_F(TransformBindingsTest, DetachChildrenKeepsWorldPositions)
{
    static managed::InternalCall<void (*)(MObj*)> detach("QuarnEngine.Transform::DetachChildren()");
    T(root).SetPosition(Vector3f(10, 0, 0));
    T(kids[1]).SetLocalPosition(Vector3f(1, 0, 0));
    detach(W(root));
    EXPECT_EQ(T(root).GetChildren().size(), 0u);
    for (GameObject* kid : kids)
        EXPECT_EQ(T(kid).GetParent(), nullptr);
    EXPECT_FLOAT_EQ(T(kids[1]).GetPosition().x, 11);
    EXPECT_FLOAT_EQ(T(kids[0]).GetPosition().x, 10);
}

TEST_F(TransformBindingsTest, ParentingSiblingsAndFind)
{
    static managed::InternalCall<void (*)(MObj*, MObj*, bool)> setParent(
        "QuarnEngine.Transform::SetParent(QuarnEngine.Transform,System.Boolean)");
    static managed::InternalCall<void (*)(MObj*, MObj*)> setParentInternal(
        "QuarnEngine.Transform::set_parentInternal(QuarnEngine.Transform)");
    static managed::InternalCall<void (*)(MObj*)> first("QuarnEngine.Transform::SetAsFirstSibling()");
    static managed::InternalCall<int32_t (*)(MObj*)> index("QuarnEngine.Transform::GetSiblingIndex()");
    static managed::InternalCall<MObj* (*)(MObj*, managed::String*)> find("QuarnEngine.Transform::Find(System.String)");
    static managed::InternalCall<MObj* (*)(MObj*)> rootOf("QuarnEngine.Transform::get_root()");
    first(W(kids[2]));
    EXPECT_EQ(index(W(kids[2])), 0);
    EXPECT_EQ(index(W(kids[0])), 1);
    EXPECT_EQ(find(W(root), NewString("kid1")), W(kids[1]));
    EXPECT_EQ(find(W(root), NewString("nobody")), nullptr);
    EXPECT_EQ(rootOf(W(kids[1])), W(root));

    T(root).SetPosition(Vector3f(10, 0, 0));
    T(kids[0]).SetLocalPosition(Vector3f(1, 0, 0));
    setParent(W(kids[0]), nullptr, false); // local values stay
    EXPECT_FLOAT_EQ(T(kids[0]).GetPosition().x, 1);
    setParent(W(kids[0]), W(root), true); // world position stays
    EXPECT_FLOAT_EQ(T(kids[0]).GetLocalPosition().x, -9);
    // A parent whose native object is gone counts as none.
    GameObject* doomed = world.MakeGameObject("doomed", true);
    MObj* dead = W(doomed);
    DestroyObjectImmediate(doomed);
    setParentInternal(W(kids[0]), dead);
    EXPECT_EQ(T(kids[0]).GetParent(), nullptr);
}

TEST_F(TransformBindingsTest, LookAtOwnPositionLeavesRotationAlone)
{
    static managed::InternalCall<void (*)(MObj*, const MV3*, const MV3*)> lookAt(
        "QuarnEngine.Transform::INTERNAL_CALL_LookAt(QuarnEngine.Transform,QuarnEngine.Vector3&,QuarnEngine.Vector3&)");
    T(root).SetPosition(Vector3f(1, 2, 3));
    Quaternionf before(0.0f, 0.38268343f, 0.0f, 0.92387953f);
    T(root).SetRotation(before);
    MV3 target(1, 2, 3), up(0, 1, 0);
    lookAt(W(root), &target, &up);
    Quaternionf after = T(root).GetRotation();
    EXPECT_NEAR(after.y, before.y, 1e-5);
    EXPECT_NEAR(after.w, before.w, 1e-5);
    // Looking along +x turns forward onto +x; straight up (parallel to the up vector) still turns.
    MV3 east(2, 2, 3);
    lookAt(W(root), &east, &up);
    Vector3f forward = RotateVectorByQuat(T(root).GetRotation(), Vector3f(0, 0, 1));
    EXPECT_NEAR(forward.x, 1, 1e-4);
    MV3 above(1, 5, 3);
    lookAt(W(root), &above, &up);
    forward = RotateVectorByQuat(T(root).GetRotation(), Vector3f(0, 0, 1));
    EXPECT_NEAR(forward.y, 1, 1e-4);
}

// A script looking at a target: forward turns onto the direction to it, whether the up vector is
// across it or along it (the fallback), and whatever the distance, far targets included (a
// difference whose squares overflow the float range).
TEST_F(TransformBindingsTest, LookAtTurnsForwardOntoTheTargetWhateverItsDistance)
{
    static managed::InternalCall<void (*)(MObj*, const MV3*, const MV3*)> lookAt(
        "QuarnEngine.Transform::INTERNAL_CALL_LookAt(QuarnEngine.Transform,QuarnEngine.Vector3&,QuarnEngine.Vector3&)");
    struct Row
    {
        Vector3f position, target, up;
    } rows[] = {
        {Vector3f(1, 2, 3), Vector3f(2, 2, 3), Vector3f(0, 1, 0)},
        {Vector3f(1, 2, 3), Vector3f(1, 5, 3), Vector3f(0, 1, 0)},
        {Vector3f(0, 0, 0), Vector3f(3e19f, 0, 0), Vector3f(0, 1, 0)},
        {Vector3f(0, 0, 0), Vector3f(0, 3e19f, 0), Vector3f(0, 1, 0)},
        {Vector3f(0, 0, 0), Vector3f(0, -1e30f, 0), Vector3f(0, 1, 0)},
        {Vector3f(0, -2e19f, 0), Vector3f(0, 2e19f, 0), Vector3f(0, 1, 0)},
        {Vector3f(0, 0, 0), Vector3f(2e19f, 2e19f, 0), Vector3f(1, 1, 0)},
        {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 3e38f, 0)},
        {Vector3f(0, 0, 0), Vector3f(0, 0, -4e19f), Vector3f(0, 0, 1e30f)},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(std::to_string(r.target.x) + "," + std::to_string(r.target.y) + "," + std::to_string(r.target.z));
        T(root).SetPosition(r.position);
        T(root).SetRotation(Quaternionf(0, 0, 0, 1));
        MV3 target(r.target.x, r.target.y, r.target.z), up(r.up.x, r.up.y, r.up.z);
        lookAt(W(root), &target, &up);
        const double dx = double(r.target.x) - r.position.x, dy = double(r.target.y) - r.position.y,
                     dz = double(r.target.z) - r.position.z, l = std::sqrt(dx * dx + dy * dy + dz * dz);
        const Vector3f forward = RotateVectorByQuat(T(root).GetRotation(), Vector3f(0, 0, 1));
        EXPECT_NEAR(forward.x, dx / l, 1e-4);
        EXPECT_NEAR(forward.y, dy / l, 1e-4);
        EXPECT_NEAR(forward.z, dz / l, 1e-4);
    }
}

TEST_F(TransformBindingsTest, HierarchyCapacityBelowCountWarnsAndUsesTheCount)
{
    static managed::InternalCall<int32_t (*)(MObj*)> capacity("QuarnEngine.Transform::get_hierarchyCapacity()");
    static managed::InternalCall<void (*)(MObj*, int32_t)> setCapacity(
        "QuarnEngine.Transform::set_hierarchyCapacity(System.Int32)");
    static managed::InternalCall<int32_t (*)(MObj*)> count("QuarnEngine.Transform::get_hierarchyCount()");
    GameObject* extra = world.MakeGameObject("extra", true);
    T(extra).SetParent(&T(kids[0]));
    ASSERT_EQ(count(W(root)), 5);
    setCapacity(W(root), 5);
    EXPECT_EQ(capacity(W(root)), 5);
    behaviourtest::Logged().clear();
    setCapacity(W(root), 0);
    EXPECT_EQ(capacity(W(root)), 5);
    ASSERT_EQ(behaviourtest::Logged().size(), 1u);
    EXPECT_EQ(behaviourtest::Logged()[0].message,
              "Changing desired transform hierarchy capacity (0) to the current transform count (5)");
    EXPECT_EQ(behaviourtest::Logged()[0].mode & kLogModeWarning, kLogModeWarning);
    setCapacity(W(root), 12);
    EXPECT_EQ(capacity(W(root)), 12);
}
} // namespace transformbindingstests

namespace transformbindingstests
{
struct DetachAct
{
    const char* actor = "";
    int32_t victim = 0;
    bool done = false;
};
DetachAct g_DetachAct;

void DestroyVictimOnParentChange(behaviourtest::HierarchyWatcher& self, ::ManagedBehaviour&, const char* name)
{
    if (g_DetachAct.done || self.tag != g_DetachAct.actor || std::string(name) != "Parent")
        return;
    g_DetachAct.done = true;
    if (Object* o = FindObjectInInstanceIDMap(g_DetachAct.victim))
        DestroyObjectImmediate(o);
}

// DetachChildren moves the children to the root one at a time, each move told to the child's
// scripts, which may destroy another child or the transform being emptied: the loop goes on with
// what is left and stops once that transform is gone (it read its child list from freed memory).
TEST_F(TransformBindingsTest, DetachChildrenGoesOnOnlyWithWhatTheChildrensScriptsLeft)
{
    static managed::InternalCall<void (*)(MObj*)> detach("QuarnEngine.Transform::DetachChildren()");
    struct Row
    {
        const char* what;
        const char* actor;
        int victim; // -1 the root, else a kid
        const char* calls;
        int detached; // kids left alive as roots
    };
    const Row rows[] = {
        {"nothing done", "", 0, "kid0:Before kid0:Parent kid1:Before kid1:Parent kid2:Before kid2:Parent", 3},
        {"the first kid destroys the second", "kid0", 1, "kid0:Before kid0:Parent kid2:Before kid2:Parent", 2},
        {"the first kid destroys the root", "kid0", -1, "kid0:Before kid0:Parent", 1},
        {"the second kid destroys the root", "kid1", -1, "kid0:Before kid0:Parent kid1:Before kid1:Parent", 2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        GameObject* top = world.MakeGameObject("top", true);
        GameObject* kid[3] = {};
        int32_t kidIDs[3] = {};
        for (int i = 0; i < 3; ++i)
        {
            kid[i] = world.MakeGameObject(("k" + std::to_string(i)).c_str(), true);
            T(kid[i]).SetParent(&T(top));
            ManagedBehaviour* b = world.AddScript(*kid[i], behaviourtest::HierarchyWatcherClass());
            static_cast<behaviourtest::HierarchyWatcher*>(static_cast<managed::Object*>(b->GetInstance()))->tag =
                "kid" + std::to_string(i);
            kid[i]->SetSelfActive(true);
            kidIDs[i] = kid[i]->GetInstanceID();
        }
        top->Activate();
        const int32_t topID = top->GetInstanceID();
        g_DetachAct = DetachAct{row.actor, row.victim < 0 ? topID : kidIDs[row.victim], false};
        behaviourtest::Calls().clear();
        behaviourtest::HierarchyWatcher::onMessage = &DestroyVictimOnParentChange;
        detach(W(top));
        behaviourtest::HierarchyWatcher::onMessage = nullptr;
        EXPECT_EQ(behaviourtest::Joined(), row.calls);
        int detached = 0;
        for (int i = 0; i < 3; ++i)
            if (FindObjectInInstanceIDMap(kidIDs[i]) == kid[i] && T(kid[i]).GetParent() == nullptr)
                ++detached;
        EXPECT_EQ(detached, row.detached);
        if (FindObjectInInstanceIDMap(topID) == top)
        {
            EXPECT_TRUE(T(top).GetChildren().empty());
            DestroyObjectImmediate(top);
        }
        for (int32_t id : kidIDs)
            if (Object* o = FindObjectInInstanceIDMap(id))
                DestroyObjectImmediate(o);
    }
}
} // namespace transformbindingstests
