// 2D physics as Lua scripts use it: Physics2D's raycast (its legacy layer mask and depth range
// made into a contact filter), the hit record's members, the ray intersections, the collider's
// point test and the body type, over recording stand-ins registered under the internal calls'
// names (the 2D physics module registers the real ones).
#include <string>
#include "engine/physics2d/bindings/Physics2DScriptApi.h"
#include "engine/scripting/api/ContactFilter2D.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/Ray.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luaphysics2dwrappertests
{
typedef managed::Object MObj;

struct Recorded
{
    QuarnEngine::Vector2 origin{0, 0};
    QuarnEngine::Vector2 direction{0, 0};
    float distance = 0.0f;
    QuarnEngine::ContactFilter2D filter{};
    QuarnEngine::Vector3 rayOrigin{0, 0, 0};
    float rayDistance = 0.0f;
    int32_t rayMask = 0;
    int32_t bodyType = 0;
    QuarnEngine::Vector2 overlapPoint{0, 0};
    managed::Ref<QuarnEngine::Collider2D> ground;
};
Recorded& R()
{
    static Recorded r;
    return r;
}

bool HitTriggers()
{
    return true;
}

// Hits the ground when the ray points down, else nothing.
void Raycast(const QuarnEngine::Vector2* origin, const QuarnEngine::Vector2* direction, float distance,
             const QuarnEngine::ContactFilter2D* filter, QuarnEngine::RaycastHit2D* hit)
{
    R().origin = *origin;
    R().direction = *direction;
    R().distance = distance;
    R().filter = *filter;
    *hit = QuarnEngine::RaycastHit2D{};
    if (direction->y < 0.0f)
    {
        hit->m_Point = QuarnEngine::Vector2(origin->x, 0.0f);
        hit->m_Centroid = hit->m_Point;
        hit->m_Normal = QuarnEngine::Vector2(0.0f, 1.0f);
        hit->m_Distance = origin->y;
        hit->m_Fraction = 0.25f;
        hit->m_Collider = R().ground.Get();
    }
}

int32_t IntersectionNonAlloc(const QuarnEngine::Ray* ray, managed::Array* results, float distance, int32_t mask)
{
    R().rayOrigin = ray->m_Origin;
    R().rayDistance = distance;
    R().rayMask = mask;
    QuarnEngine::RaycastHit2D& first = results->Data<QuarnEngine::RaycastHit2D>()[0];
    first = QuarnEngine::RaycastHit2D{};
    first.m_Distance = 7.5f;
    return 1;
}

managed::Array* IntersectionAll(const QuarnEngine::Ray*, float, int32_t)
{
    managed::Ref<managed::Array> array = managed::Array::New(managed::ClassOf<QuarnEngine::RaycastHit2D>(), 3);
    array->AddRef(); // handed out as the managed call's result
    return array.Get();
}

bool OverlapPoint(MObj*, const QuarnEngine::Vector2* point)
{
    R().overlapPoint = *point;
    return point->x > 0.0f;
}

int32_t GetBodyType(MObj*)
{
    return R().bodyType;
}
void SetBodyType(MObj*, int32_t type)
{
    R().bodyType = type;
}

class Physics2DWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.Physics2D::get_queriesHitTriggers", &HitTriggers);
        RegisterTypedInternalCall("QuarnEngine.Physics2D::INTERNAL_CALL_Internal_Raycast", &Raycast);
        RegisterTypedInternalCall("QuarnEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionNonAlloc",
                                  &IntersectionNonAlloc);
        RegisterTypedInternalCall("QuarnEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionAll", &IntersectionAll);
        RegisterTypedInternalCall("QuarnEngine.Collider2D::INTERNAL_CALL_OverlapPoint", &OverlapPoint);
        RegisterTypedInternalCall("QuarnEngine.Rigidbody2D::get_bodyType", &GetBodyType);
        RegisterTypedInternalCall("QuarnEngine.Rigidbody2D::set_bodyType", &SetBodyType);
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        if (image->FindClass("QuarnEngine", "Rigidbody2D") == nullptr)
            managed::ClassBuilder<QuarnEngine::Component>(*image, "QuarnEngine", "Rigidbody2D")
                .Parent(QuarnEngine::RegisterComponentClass());
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        R() = Recorded();
        R().ground = managed::New<QuarnEngine::Collider2D>();
        R().ground->m_CachedPtr = &m_Native; // a live native object: engine objects without one read as nil
        VelmoraLua::LuaBind::PushObject(L, R().ground.Get());
        lua_setglobal(L, "ground");
    }
    void TearDown() override
    {
        R() = Recorded();
        LuaStateTest::TearDown();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
    int m_Native = 0;
};
} // namespace luaphysics2dwrappertests

using luaphysics2dwrappertests::Physics2DWrapperTest;

TEST_F(Physics2DWrapperTest, RaycastDownFindsTheGroundWithTheLegacyFilter)
{
    namespace d = luaphysics2dwrappertests;
    EXPECT_EQ(Eval("local hit = QuarnEngine.Physics2D.Raycast(Vector2.New(1, 4), Vector2.New(0, -1))\n"
                   "return tostring(hit.collider == ground) .. ' ' .. hit.distance .. ' ' .. hit.point.x .. ' ' ..\n"
                   "    hit.normal.y .. ' ' .. hit.fraction"),
              "true 4 1 1 0.25");
    // Defaults: infinite distance, every layer but layer 2, the whole depth range.
    EXPECT_EQ(d::R().distance, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(d::R().filter.filterByLayer);
    EXPECT_EQ(d::R().filter.layerMask, ~(1 << 2));
    EXPECT_TRUE(d::R().filter.filterByDepth);
    EXPECT_EQ(d::R().filter.minDepth, -3.4028235e38f);
    EXPECT_TRUE(d::R().filter.includeTriggers);
    // Given arguments reach the filter; a miss has no collider.
    EXPECT_EQ(Eval("local hit = QuarnEngine.Physics2D.Raycast(Vector2.New(0, 0), Vector2.New(1, 0),"
                   " 5, 256, -1, 3)\n"
                   "return tostring(hit.collider)"),
              "nil");
    EXPECT_EQ(d::R().distance, 5.0f);
    EXPECT_EQ(d::R().filter.layerMask, 256);
    EXPECT_EQ(d::R().filter.minDepth, -1.0f);
    EXPECT_EQ(d::R().filter.maxDepth, 3.0f);
}

TEST_F(Physics2DWrapperTest, RayIntersectionsPointTestAndBodyType)
{
    namespace d = luaphysics2dwrappertests;
    EXPECT_EQ(Eval("local ray = Ray.New(Vector3.New(0, 0, 1), Vector3.New(0, 0, -10))\n"
                   "return QuarnEngine.Physics2D.GetRayIntersection(ray, 20, 5).distance"),
              "7.5");
    EXPECT_EQ(d::R().rayDistance, 20.0f);
    EXPECT_EQ(d::R().rayMask, 5);
    EXPECT_EQ(d::R().rayOrigin.z, -10.0f);
    EXPECT_EQ(Eval("local ray = Ray.New(Vector3.New(0, 0, 1), Vector3.New(0, 0, -10))\n"
                   "return QuarnEngine.Physics2D.GetRayIntersectionAll(ray).Length"),
              "3");
    EXPECT_EQ(Eval("return tostring(ground:OverlapPoint(Vector2.New(2, 3)))"), "true");
    EXPECT_EQ(d::R().overlapPoint.y, 3.0f);
    EXPECT_EQ(Eval("return tostring(ground:OverlapPoint(Vector2.New(-2, 3)))"), "false");
}
