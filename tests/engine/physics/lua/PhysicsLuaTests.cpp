// The 3D physics classes driven from Lua through the generated wrappers and the registered
// internal calls, over the real physics module: a cube falls onto a floor stepped from the
// script, rays and overlaps find it, bodies take forces and a character controller walks.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/bindings/PhysicsScriptingClasses.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/EventsApiRegistration.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/SpatialApiRegistration.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "platform/managed/Class.h"
#include "tests/engine/physics/PhysicsTestSupport.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace physicsluatests
{
namespace s = physicstestsupport;

class PhysicsLua : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s::ClearLogged();
        managed::Initialize("PhysicsLua");
        QuarnEngine::RegisterScriptingApiFoundations();
        QuarnEngine::RegisterSpatialApiClasses();
        QuarnEngine::RegisterEventsApiClasses();
        QuarnEngine::RegisterPhysicsScriptingClasses(*managed::GetOrCreateImage("QuarnEngine.dll"));
        const std::pair<const Type*, managed::Class*> classes[] = {
            {&TypeStorage::Rigidbody, QuarnEngine::Rigidbody::StaticClass()},
            {&TypeStorage::Collider, QuarnEngine::Collider::StaticClass()},
            {&TypeStorage::BoxCollider, QuarnEngine::BoxCollider::StaticClass()},
            {&TypeStorage::SphereCollider, QuarnEngine::SphereCollider::StaticClass()},
            {&TypeStorage::CapsuleCollider, QuarnEngine::CapsuleCollider::StaticClass()},
            {&TypeStorage::CharacterController, QuarnEngine::CharacterController::StaticClass()},
            {&TypeStorage::PhysicMaterial, QuarnEngine::PhysicMaterial::StaticClass()},
        };
        for (const auto& c : classes)
            SetScriptingClassForRuntimeType(c.first->GetRuntimeTypeIndex(), c.second);
        VelmoraLua::Debugger::set_toEngineLog(false);
        sink = managed::New<luastatetest::RecordingSink>();
        VelmoraLua::Debugger::set_logSink(sink.Get());
        lua = managed::New<VelmoraLua::LuaState>();
        lua->AddScriptPath(managed::String::NewUTF8(QUARN_LUA_SCRIPTS_DIR).Get());
        try
        {
            lua->StartScripts();
        }
        catch (const managed::ManagedExceptionThrow& thrown)
        {
            FAIL() << "StartScripts raised: " << luastatetest::U8(managed::GetExceptionMessage(thrown.exception.Get()).Get());
        }
        L = lua->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(lua.Get()));
        lua_settop(L, 0);
        Run("Physics = QuarnEngine.Physics; Vector3 = QuarnEngine.Vector3 or Vector3");

        floor = s::MakeObject("Floor", Vector3f(0.0f, -0.5f, 0.0f));
        floorCollider = s::Add<BoxCollider>(*floor);
        floorCollider->SetSize(Vector3f(20.0f, 1.0f, 20.0f));
        cube = s::MakeObject("Cube", Vector3f(0.0f, 3.0f, 0.0f));
        cubeBody = s::Add<Rigidbody>(*cube);
        cubeCollider = s::Add<BoxCollider>(*cube);
        Push("floor", floorCollider);
        Push("cube", cubeBody);
        Push("cubeCollider", cubeCollider);
    }
    void TearDown() override
    {
        GetPhysicsManager().SetAutoSimulation(true);
        s::Destroy(cube);
        s::Destroy(floor);
        for (GameObject* go : made)
            s::Destroy(go);
        if (lua)
            lua->Close();
        lua = nullptr;
        VelmoraLua::Debugger::set_logSink(nullptr);
        VelmoraLua::Debugger::set_toEngineLog(true);
        sink = nullptr;
        managed::CollectGarbage();
    }
    void Run(const char* chunk) { ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1); }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    double Number(const char* chunk) { return std::stod(Eval(chunk)); }
    void Push(const char* name, Object* object)
    {
        VelmoraLua::LuaBind::PushObject(L, static_cast<managed::Object*>(GetScriptingWrapperForObject(object)));
        lua_setglobal(L, name);
    }

    managed::Ref<luastatetest::RecordingSink> sink;
    managed::Ref<VelmoraLua::LuaState> lua;
    lua_State* L = nullptr;
    GameObject* floor = nullptr;
    GameObject* cube = nullptr;
    BoxCollider* floorCollider = nullptr;
    Rigidbody* cubeBody = nullptr;
    BoxCollider* cubeCollider = nullptr;
    std::vector<GameObject*> made;
};

TEST_F(PhysicsLua, AScriptStepsTheFallingCubeAndMeasuresTheGroundUnderIt)
{
    Run(R"(
        Physics.autoSimulation = false
        for i = 1, 150 do Physics.Simulate(0.02) end
        local p = cube.position
        -- The ray starts inside the cube, which it leaves through (rays starting inside a shape
        -- do not hit it), so it stops on the floor.
        ok, hit = Physics.Raycast(p, Vector3.New(0, -1, 0), nil, 100)
        distance = hit.distance
        resting = cube:IsSleeping() or cube.velocity.magnitude < 0.05
    )");
    EXPECT_EQ(Eval("return ok"), "true");
    EXPECT_EQ(Eval("return resting"), "true");
    EXPECT_NEAR(Number("return distance"), 0.5, 0.02); // from the cube's centre to the floor
    EXPECT_NEAR(Number("return hit.point.y"), 0.0, 0.02);
    EXPECT_NEAR(Number("return hit.normal.y"), 1.0, 1e-3);
    EXPECT_EQ(Eval("return hit.collider == floor"), "true");
    EXPECT_NEAR(Number("return hit.collider.bounds.center.y"), -0.5, 1e-3);
    // Simulating while the automatic step is on is refused with the warning.
    Run("Physics.autoSimulation = true; Physics.Simulate(0.02)");
    EXPECT_EQ(s::CountLogged("Physics.Simulate(...) was called but auto simulation is active. You should disable auto "
                             "simulation first before calling this function therefore the simulation was not run."),
              1);
}

TEST_F(PhysicsLua, QueriesAnswerEmptyForShortDirectionsAndFindTheCubeOtherwise)
{
    Run("hits = Physics.RaycastAll(Vector3.New(0, 10, 0), Vector3.New(0, 0, 0))");
    EXPECT_EQ(Eval("return hits.Length"), "0");
    Run("hits = Physics.RaycastAll(Vector3.New(0, 10, 0), Vector3.New(0, -2, 0))");
    EXPECT_EQ(Eval("return hits.Length"), "2"); // the cube and the floor
    EXPECT_EQ(Eval("local ok = Physics.Raycast(Vector3.New(0, 10, 0), Vector3.New(0, 1e-6, 0), nil) return ok"),
              "false");
    EXPECT_EQ(Eval("return Physics.RaycastTest(Vector3.New(0, 10, 0), Vector3.New(0, -1, 0), 5)"), "false");
    EXPECT_EQ(Eval("return Physics.RaycastTest(Vector3.New(0, 10, 0), Vector3.New(0, -1, 0), 8)"), "true");
    EXPECT_EQ(Eval("return Physics.CheckSphere(Vector3.New(0, 3, 0), 0.1)"), "true");
    EXPECT_EQ(Eval("return Physics.OverlapSphere(Vector3.New(0, 3, 0), 0.1).Length"), "1");
    Run("local ok, h = Physics.SphereCast(Vector3.New(0, 10, 0), 0.25, Vector3.New(0, -1, 0), nil) cast = h");
    EXPECT_NEAR(Number("return cast.distance"), 10.0 - 3.5 - 0.25, 0.01);
    // The sweep families' other forms: a sphere is a capsule with both ends at the origin; the
    // forms without a hit record and the ray form answer the same; omitted arguments sweep without
    // end on every layer but 2.
    EXPECT_EQ(Eval("return Physics.SphereCastTest(Vector3.New(0, 10, 0), 0.25, Vector3.New(0, -1, 0))"), "true");
    EXPECT_EQ(Eval("return Physics.SphereCastTest(Vector3.New(0, 10, 0), 0.25, Vector3.New(0, -1, 0), 5)"), "false");
    EXPECT_EQ(Eval("return Physics.CapsuleCastTest(Vector3.New(0, 10, 0), Vector3.New(0, 11, 0), 0.25, Vector3.New(0, -1, 0))"),
              "true");
    EXPECT_NEAR(Number("local ok, h = Physics.SphereCastRay(Ray.New(Vector3.New(0, -1, 0), Vector3.New(0, 10, 0)), "
                       "0.25, nil) return h.distance"),
                10.0 - 3.5 - 0.25, 0.01);
    EXPECT_EQ(Eval("return Physics.SphereCastAll(Vector3.New(0, 10, 0), 0.25, Vector3.New(0, -1, 0)).Length"), "2");
    EXPECT_EQ(Eval("return Physics.CapsuleCastAll(Vector3.New(0, 10, 0), Vector3.New(0, 10, 0), 0.25, Vector3.New(0, -1, 0), 100, 0).Length"),
              "0");
    Run("buffer = Physics.RaycastAll(Vector3.New(0, 10, 0), Vector3.New(0, -2, 0))");
    EXPECT_EQ(Eval("return Physics.SphereCastNonAlloc(Vector3.New(0, 10, 0), 0.25, Vector3.New(0, -1, 0), buffer)"), "2");
    EXPECT_EQ(Eval("return Physics.CapsuleCastNonAlloc(Vector3.New(0, 10, 0), Vector3.New(0, 10, 0), 0.25, Vector3.New(0, -1, 0), buffer, 5)"),
              "0");
    // Layers: the cube's layer ignored by the mask.
    EXPECT_EQ(Eval("local ok, h = Physics.Raycast(Vector3.New(0, 10, 0), Vector3.New(0, -1, 0), nil, 100, 0) return ok"),
              "false");
    Run("Physics.IgnoreLayerCollision(3, 4, true)");
    EXPECT_EQ(Eval("return Physics.GetIgnoreLayerCollision(4, 3)"), "true");
    Run("Physics.IgnoreLayerCollision(3, 4, false)");
    Run("Physics.gravity = Vector3.New(0, -5, 0)");
    EXPECT_NEAR(GetPhysicsManager().GetGravity().y, -5.0f, 1e-6f);
    Run("Physics.gravity = Vector3.New(0, -9.81, 0)");
}

// A script's direction of any length finds the same colliders: long ones (differences of far
// points whose squares overflow a float) cast along their way like a unit one.
TEST_F(PhysicsLua, QueriesCastAlongADirectionWhateverItsLength)
{
    const char* lengths[] = {"1", "2", "1e-3", "3e19", "1e30", "3e38"};
    for (const char* k : lengths)
    {
        SCOPED_TRACE(k);
        const std::string d = std::string("Vector3.New(0, -") + k + ", 0)";
        EXPECT_EQ(Eval(("return Physics.RaycastAll(Vector3.New(0, 10, 0), " + d + ").Length").c_str()), "2");
        EXPECT_EQ(Eval(("return Physics.RaycastTest(Vector3.New(0, 10, 0), " + d + ", 8)").c_str()), "true");
        EXPECT_EQ(Eval(("return Physics.SphereCastAll(Vector3.New(0, 10, 0), 0.25, " + d + ").Length").c_str()), "2");
        EXPECT_EQ(Eval(("local ok, h = Physics.Raycast(Vector3.New(0, 10, 0), " + d + ", nil) return ok").c_str()), "true");
    }
}

// The overlaps into a script's collider array: the array a query answered is filled in place
// (the count is what fit), a table of colliders is read as a copy, anything else is refused.
TEST_F(PhysicsLua, OverlapsFillAScriptsColliderArray)
{
    Run(R"(
        q = Quaternion.New(0, 0, 0, 1)
        buffer = Physics.OverlapSphere(Vector3.New(0, 1, 0), 30)
        emptied = buffer.Length
        buffer[0] = nil
        buffer[1] = nil
        atCube = Physics.OverlapSphereNonAlloc(Vector3.New(0, 3, 0), 0.1, buffer)
        first = buffer[0]
        both = Physics.OverlapBoxNonAlloc(Vector3.New(0, 1, 0), Vector3.New(1, 3, 1), buffer, q)
        none = Physics.OverlapBoxNonAlloc(Vector3.New(0, 1, 0), Vector3.New(1, 3, 1), buffer, q, 0)
        capsule = Physics.OverlapCapsuleNonAlloc(Vector3.New(0, -0.2, 0), Vector3.New(0, 3, 0), 0.1, buffer)
        fromTable = Physics.OverlapSphereNonAlloc(Vector3.New(0, 3, 0), 0.1, {floor})
        nothingToFill = Physics.OverlapSphereNonAlloc(Vector3.New(0, 3, 0), 0.1, nil)
        refused = pcall(function() return Physics.OverlapSphereNonAlloc(Vector3.New(0, 3, 0), 0.1, {1, 2}) end)
    )");
    EXPECT_EQ(Eval("return emptied"), "2");
    EXPECT_EQ(Eval("return atCube"), "1");
    EXPECT_EQ(Eval("return first == cubeCollider"), "true");
    EXPECT_EQ(Eval("return both"), "2");
    EXPECT_EQ(Eval("return none"), "0");
    EXPECT_EQ(Eval("return capsule"), "2");
    EXPECT_EQ(Eval("return fromTable"), "1");
    EXPECT_EQ(Eval("return nothingToFill"), "0");
    EXPECT_EQ(Eval("return refused"), "false");
}

TEST_F(PhysicsLua, CapsuleOverlapsBoxCastsPenetrationAndBodySweepsFromScripts)
{
    EXPECT_EQ(Eval("return Physics.CheckCapsule(Vector3.New(0, 2.9, 0), Vector3.New(0, 3.1, 0), 0.1)"), "true");
    EXPECT_EQ(Eval("return Physics.CheckCapsule(Vector3.New(5, 2.9, 0), Vector3.New(5, 3.1, 0), 0.1)"), "false");
    EXPECT_EQ(Eval("return Physics.OverlapCapsule(Vector3.New(0, 2.9, 0), Vector3.New(0, 3.1, 0), 0.1).Length"), "1");
    EXPECT_EQ(Eval("return Physics.OverlapCapsule(Vector3.New(0, 2.9, 0), Vector3.New(0, 3.1, 0), 0.1, 0).Length"), "0");
    // A box falling from 10: the cube, then the floor; nothing for a direction too short to use.
    EXPECT_EQ(Eval("return Physics.BoxCastAll(Vector3.New(0, 10, 0), Vector3.New(0.2, 0.2, 0.2), Vector3.New(0, -1, 0)).Length"),
              "2");
    EXPECT_EQ(Eval("return Physics.BoxCastAll(Vector3.New(0, 10, 0), Vector3.New(0.2, 0.2, 0.2), Vector3.New(0, 0, 0)).Length"),
              "0");
    Run("buffer = Physics.RaycastAll(Vector3.New(0, 10, 0), Vector3.New(0, -2, 0))");
    EXPECT_EQ(Eval("return Physics.BoxCastNonAlloc(Vector3.New(0, 10, 0), Vector3.New(0.2, 0.2, 0.2), Vector3.New(0, -1, 0), buffer)"),
              "2");
    EXPECT_EQ(Eval("return Physics.BoxCastNonAlloc(Vector3.New(0, 10, 0), Vector3.New(0.2, 0.2, 0.2), Vector3.New(0, -1, 0), "
                   "buffer, Quaternion.New(0, 0, 0, 1), 5)"),
              "0");
    // The cube posed 0.2 into the floor's top: pushed out upwards by 0.2.
    Run(R"(
        local q = Quaternion.New(0, 0, 0, 1)
        local below = Vector3.New(0, -0.5, 0)
        penetrating, direction, depth = Physics.ComputePenetration(cubeCollider, Vector3.New(0, 0.3, 0), q, floor, below, q,
            nil, nil)
        apart = Physics.ComputePenetration(cubeCollider, Vector3.New(0, 3, 0), q, floor, below, q, nil, nil)
    )");
    EXPECT_EQ(Eval("return penetrating"), "true");
    EXPECT_NEAR(Number("return direction.y"), 1.0, 1e-3);
    EXPECT_NEAR(Number("return depth"), 0.2, 1e-3);
    EXPECT_EQ(Eval("return apart"), "false");
    EXPECT_EQ(Eval("return pcall(function() return Physics.ComputePenetration(nil, Vector3.New(0, 0, 0), "
                   "Quaternion.New(0, 0, 0, 1), floor, Vector3.New(0, 0, 0), Quaternion.New(0, 0, 0, 1), nil, nil) end)"),
              "false");
    // The body sweeps its collider down (its own collider is no hit): the floor, 2.5 below the
    // cube's bottom, is met by a sweep of 3 and not by one of 2.
    EXPECT_EQ(Eval("return cube:SweepTestAll(Vector3.New(0, -1, 0)).Length"), "1");
    EXPECT_EQ(Eval("return cube:SweepTestAll(Vector3.New(0, -1, 0), 3).Length"), "1");
    EXPECT_EQ(Eval("return cube:SweepTestAll(Vector3.New(0, -1, 0), 2).Length"), "0");
    EXPECT_EQ(Eval("return cube:SweepTestAll(Vector3.New(0, 0, 0)).Length"), "0");
}

TEST_F(PhysicsLua, BodiesAndCollidersTakeTheirSettingsFromScripts)
{
    Run(R"(
        cube.useGravity = false
        cube.mass = 2
        cube.drag = 0
        cube:AddForce(Vector3.New(4, 0, 0), 2) -- a velocity change
        cubeCollider.size = Vector3.New(2, 1, 1)
        cubeCollider.isTrigger = true
    )");
    EXPECT_FLOAT_EQ(cubeBody->GetMass(), 2.0f);
    EXPECT_FALSE(cubeBody->GetUseGravity());
    EXPECT_EQ(cubeCollider->GetSize().x, 2.0f);
    EXPECT_TRUE(cubeCollider->GetIsTrigger());
    s::Step(1);
    EXPECT_NEAR(Number("return cube.velocity.x"), 4.0, 1e-3);
    EXPECT_EQ(Eval("return cubeCollider.attachedRigidbody == cube"), "true");
    EXPECT_NEAR(Number("return cubeCollider:ClosestPointOnBounds(Vector3.New(0, 10, 0)).y"),
                cube->GetTransform().GetPosition().y + 0.5, 1e-3);
    // A destroyed component raises the null-reference error on every member.
    s::Destroy(cube);
    cube = nullptr;
    EXPECT_EQ(Eval("return pcall(function() return cubeCollider.isTrigger end)"), "false");
    EXPECT_EQ(Eval("return pcall(function() cube:AddForce(Vector3.New(1, 0, 0)) end)"), "false");
}

TEST_F(PhysicsLua, ACharacterControllerWalksFromAScript)
{
    GameObject* walker = s::MakeObject("Walker", Vector3f(-5.0f, 1.09f, 0.0f));
    made.push_back(walker);
    CharacterController* c = s::Add<CharacterController>(*walker);
    Push("walker", c);
    Run(R"(
        walker.stepOffset = 0.4
        for i = 1, 20 do flags = walker:Move(Vector3.New(0.05, -0.02, 0)) end
    )");
    EXPECT_EQ(Eval("return flags"), "4");
    EXPECT_EQ(Eval("return walker.isGrounded"), "true");
    EXPECT_NEAR(walker->GetTransform().GetPosition().x, -4.0f, 0.01f);
    EXPECT_FLOAT_EQ(c->GetStepOffset(), 0.4f);
    EXPECT_NEAR(Number("return walker.radius"), 0.3, 1e-6);
    Run("walker.center = Vector3.New(0, 0.5, 0)");
    EXPECT_NEAR(Number("return walker.center.y"), 0.5, 1e-6);
}

// Values a script computes wrongly (0/0, 1/0, a huge offset), set through the bridge on a walking
// controller: each is refused, the walker keeps walking on the floor and its transform finite.
TEST_F(PhysicsLua, HostileControllerSettingsFromAScriptLeaveItWalking)
{
    const std::vector<const char*> rows = {
        "walker.center = Vector3.New(0, 0/0, 0)", "walker.center = Vector3.New(0, -1/0, 0)",
        "walker.center = Vector3.New(1e30, 0, 0)", "walker.slopeLimit = 0/0",
        "walker.slopeLimit = 1/0",                 "walker.skinWidth = 1/0",
        "walker.skinWidth = 0/0",                  "walker.stepOffset = 0/0",
    };
    for (const char* row : rows)
    {
        SCOPED_TRACE(row);
        GameObject* walker = s::MakeObject("Walker", Vector3f(-5.0f, 1.09f, 0.0f));
        made.push_back(walker);
        CharacterController* c = s::Add<CharacterController>(*walker);
        Push("walker", c);
        s::ClearLogged();
        Run(row);
        EXPECT_EQ(s::Logged().size(), 1u) << "refused with a message";
        Run(R"(
            for i = 1, 10 do flags = walker:Move(Vector3.New(0.05, -0.02, 0)) end
            walker.enabled = false
            walker.enabled = true
            for i = 1, 10 do flags = walker:Move(Vector3.New(0.05, -0.02, 0)) end
        )");
        EXPECT_EQ(Eval("return flags"), "4");
        const Vector3f p = walker->GetTransform().GetPosition();
        EXPECT_NEAR(p.x, -4.0f, 0.01f);
        EXPECT_NEAR(p.y, 1.081f, 0.01f);
        EXPECT_NE(c->GetKitController(), nullptr);
        made.pop_back();
        s::Destroy(walker);
    }
}
} // namespace physicsluatests

#include "engine/physics/PhysicMaterial.h"
#include "engine/scripting/api/Quaternion.h"
#include "platform/managed/Runtime.h"

namespace physicsluatests
{
typedef managed::Object MObj;

std::string RaisedClass(void (*body)(void*), void* context, std::string* message = nullptr)
{
    try
    {
        body(context);
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        // The argument-null error carries the parameter's name.
        if (message != nullptr)
            *message = thrown.exception->m_ParamName ? luastatetest::U8(thrown.exception->m_ParamName.Get())
                                                     : luastatetest::U8(managed::GetExceptionMessage(thrown.exception.Get()).Get());
        return thrown.exception->GetClass()->name;
    }
    return std::string();
}

// The shared checks of the internal calls themselves, below the Lua wrappers.
TEST_F(PhysicsLua, InternalCallsShareTheirChecks)
{
    using QuarnEngine::Vector3;
    MObj* floorWrapper = static_cast<MObj*>(GetScriptingWrapperForObject(floorCollider));
    // Non-allocating queries: a zero-length array answers 0; a short array takes what fits.
    static managed::InternalCall<int32_t (*)(const Vector3*, const Vector3*, managed::Array*, float, int32_t, int32_t)>
        rayNonAlloc("QuarnEngine.Physics::INTERNAL_CALL_RaycastNonAlloc");
    managed::Class* hitClass = managed::ClassOf<QuarnEngine::RaycastHit>();
    managed::Array* none = ScriptingArrayNew(hitClass, int(sizeof(QuarnEngine::RaycastHit)), 0);
    const Vector3 top(0.0f, 10.0f, 0.0f), down(0.0f, -1.0f, 0.0f);
    EXPECT_EQ(rayNonAlloc(&top, &down, none, 100.0f, -1, 0), 0);
    managed::Array* one = ScriptingArrayNew(hitClass, int(sizeof(QuarnEngine::RaycastHit)), 1);
    ASSERT_EQ(rayNonAlloc(&top, &down, one, 100.0f, -1, 0), 1);
    const QuarnEngine::RaycastHit* hit =
        static_cast<const QuarnEngine::RaycastHit*>(ScriptingArrayElementAddress(one, 0, int(sizeof(QuarnEngine::RaycastHit))));
    EXPECT_EQ(static_cast<MObj*>(static_cast<managed::Object*>(hit->m_Collider)),
              static_cast<MObj*>(GetScriptingWrapperForObject(cubeCollider)));

    std::vector<GameObject*> balls;
    for (int i = 0; i < 5; ++i)
    {
        GameObject* go = s::MakeObject("Ball", Vector3f(10.0f + 0.1f * float(i), 0.0f, 0.0f));
        made.push_back(go);
        s::Add<SphereCollider>(*go);
    }
    static managed::InternalCall<int32_t (*)(const Vector3*, float, managed::Array*, int32_t, int32_t)> overlapNonAlloc(
        "QuarnEngine.Physics::INTERNAL_CALL_OverlapSphereNonAlloc");
    managed::Array* three = ScriptingArrayNew(QuarnEngine::Collider::StaticClass(), int(sizeof(void*)), 3);
    const Vector3 balls0(10.2f, 0.0f, 0.0f);
    EXPECT_EQ(overlapNonAlloc(&balls0, 1.0f, three, -1, 0), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(ScriptingArrayGetRef(three, i), nullptr);

    // Null colliders: the argument-null error with the parameter's name.
    struct Penetration
    {
        MObj* a;
        MObj* b;
    } args{nullptr, floorWrapper};
    std::string message;
    EXPECT_EQ(RaisedClass(
                  [](void* c) {
                      static managed::InternalCall<bool (*)(MObj*, const Vector3*, const QuarnEngine::Quaternion*, MObj*,
                                                            const Vector3*, const QuarnEngine::Quaternion*, Vector3*, float*)>
                          call("QuarnEngine.Physics::INTERNAL_CALL_ComputePenetration");
                      Penetration& p = *static_cast<Penetration*>(c);
                      const Vector3 at(0, 0, 0);
                      const QuarnEngine::Quaternion q(0, 0, 0, 1);
                      Vector3 direction(0, 0, 0);
                      float distance = 0.0f;
                      call(p.a, &at, &q, p.b, &at, &q, &direction, &distance);
                  },
                  &args, &message),
              "ArgumentNullException");
    EXPECT_EQ(message, "colliderA");

    // A destroyed instance: the null-reference error, with an empty message.
    GameObject* doomed = s::MakeObject("Doomed", Vector3f(30.0f, 0.0f, 0.0f));
    MObj* doomedWrapper = static_cast<MObj*>(GetScriptingWrapperForObject(s::Add<BoxCollider>(*doomed)));
    s::Destroy(doomed);
    EXPECT_EQ(RaisedClass(
                  [](void* c) {
                      static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.Collider::get_isTrigger");
                      call(static_cast<MObj*>(c));
                  },
                  doomedWrapper),
              "NullReferenceException");

    // The collider's own material: made from the shared one on first use, then the same.
    static managed::InternalCall<MObj* (*)(MObj*)> getMaterial("QuarnEngine.Collider::get_material");
    PhysicMaterial* shared = static_cast<PhysicMaterial*>(
        Object::Produce(&TypeStorage::PhysicMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    shared->Reset();
    shared->PostLoad(0);
    floorCollider->SetMaterial(shared->GetInstanceID());
    MObj* first = getMaterial(floorWrapper);
    MObj* second = getMaterial(floorWrapper);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_NE(floorCollider->GetMaterialID(), shared->GetInstanceID());
    Object* instance = FindObjectInInstanceIDMap(floorCollider->GetMaterialID());
    floorCollider->SetMaterial(0);
    DestroyObjectImmediate(instance);
    DestroyObjectImmediate(shared);
}
} // namespace physicsluatests

#include "engine/scripting/api/ContactFilter2D.h"

namespace physicsluatests
{
// What a script receiving "OnControllerColliderHit" gets for a hit record: the controller and
// collider wrappers and the contact, with the push flag clear; a collider destroyed meanwhile
// reads as none.
TEST_F(PhysicsLua, ControllerHitRecordsBecomeScriptingHits)
{
    GameObject* walker = s::MakeObject("Walker", Vector3f(-5.0f, 1.09f, 0.0f));
    made.push_back(walker);
    CharacterController* c = s::Add<CharacterController>(*walker);
    ControllerHitRecord record;
    record.controller = c;
    record.collider = floorCollider;
    record.colliderID = floorCollider->GetInstanceID();
    record.point = Vector3f(1.0f, 0.0f, 2.0f);
    record.normal = Vector3f(0.0f, 1.0f, 0.0f);
    record.moveDirection = Vector3f(1.0f, 0.0f, 0.0f);
    record.moveLength = 0.25f;
    managed::Ref<QuarnEngine::ControllerColliderHit> hit(
        static_cast<QuarnEngine::ControllerColliderHit*>(MakeScriptingControllerColliderHit(record)));
    ASSERT_TRUE(hit);
    EXPECT_EQ(static_cast<managed::Object*>(hit->m_Controller.Get()), GetScriptingWrapperForObject(c));
    EXPECT_EQ(static_cast<managed::Object*>(hit->m_Collider.Get()), GetScriptingWrapperForObject(floorCollider));
    EXPECT_EQ(hit->m_Point.z, 2.0f);
    EXPECT_EQ(hit->m_Normal.y, 1.0f);
    EXPECT_EQ(hit->m_MoveLength, 0.25f);
    EXPECT_EQ(hit->m_Push, 0);

    record.colliderID = 12345678; // no longer the floor's
    managed::Ref<QuarnEngine::ControllerColliderHit> stale(
        static_cast<QuarnEngine::ControllerColliderHit*>(MakeScriptingControllerColliderHit(record)));
    ASSERT_TRUE(stale);
    EXPECT_FALSE(stale->m_Collider);
}
} // namespace physicsluatests
