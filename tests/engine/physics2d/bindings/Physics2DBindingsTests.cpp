// The 2D physics internal calls driven through their registered names, as the managed wrappers
// and the Lua bindings call them, on the scripting tests' world with a 2D world beside it.
#include <gtest/gtest.h>
#include <box2d/b2_body.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/Messages.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/PhysicsQuery2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "engine/physics2d/bindings/Collision2DScripting.h"
#include "engine/physics2d/bindings/Physics2DBindings.h"
#include "engine/physics2d/bindings/Physics2DScriptApi.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ContactFilter2D.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Ray.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace physics2dbindingstests
{
typedef managed::Object MObj;
const float kInf = std::numeric_limits<float>::infinity();

template <typename F>
F Call(const char* name)
{
    const void* f = managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>());
    EXPECT_NE(f, nullptr) << name;
    return reinterpret_cast<F>(const_cast<void*>(f));
}

template <typename F>
std::string Raised(F&& body)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        return thrown.exception->GetClass()->name;
    }
    return std::string();
}

typedef void (*RaycastCall)(const QuarnEngine::Vector2*, const QuarnEngine::Vector2*, float,
                            const QuarnEngine::ContactFilter2D*, QuarnEngine::RaycastHit2D*);
typedef int32_t (*RaycastNonAllocCall)(const QuarnEngine::Vector2*, const QuarnEngine::Vector2*, float,
                                       const QuarnEngine::ContactFilter2D*, managed::Array*);
typedef managed::Array* (*IntersectionAllCall)(const QuarnEngine::Ray*, float, int32_t);
typedef int32_t (*IntersectionNonAllocCall)(const QuarnEngine::Ray*, managed::Array*, float, int32_t);
typedef MObj* (*FromIDCall)(int32_t);

Physics2DSettings* g_Settings = nullptr;

// A script hearing the 2D collision messages: keeps every Collision2D it is given.
struct HeardCollision
{
    const managed::Object* receiver;
    std::string message;
    managed::Ref<QuarnEngine::Collision2D> collision;
};
std::vector<HeardCollision> g_Heard;

class CollisionListener2D : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(CollisionListener2D)
public:
    void OnCollisionEnter2D(QuarnEngine::Collision2D* c) { g_Heard.push_back({this, "Enter", c}); }
    void OnCollisionExit2D(QuarnEngine::Collision2D* c) { g_Heard.push_back({this, "Exit", c}); }
};

managed::Class* ListenerClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        managed::Class* made = managed::ClassBuilder<CollisionListener2D>(*image, "Tests", "CollisionListener2D")
                                   .Parent(QuarnEngine::RegisterManagedBehaviourClass())
                                   .Method("OnCollisionEnter2D", &CollisionListener2D::OnCollisionEnter2D)
                                   .Method("OnCollisionExit2D", &CollisionListener2D::OnCollisionExit2D)
                                   .Get();
        CreateManagedScriptForClass(made);
        return made;
    }();
    return klass;
}

const HeardCollision* FindHeard(const managed::Object* receiver, const char* message)
{
    for (const HeardCollision& h : g_Heard)
        if (h.receiver == receiver && h.message == message)
            return &h;
    return nullptr;
}

class Physics2DBindingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterPhysics2DClasses();
            behaviourtest::EnsureStarted();
            if (GetPhysicsManager2DPtr() == nullptr)
                CreatePhysicsManager2D();
            if (GetPhysicsManager2DPtr()->GetWorld() == nullptr)
                InitializePhysics2DWorld();
            g_Settings = static_cast<Physics2DSettings*>(
                Object::Produce(&TypeStorage::Physics2DSettings, 0, kMemBaseObject, kCreateObjectDefault));
            g_Settings->Reset();
            SetManagerPtr(kPhysics2DSettingsSlot, g_Settings);
            g_Settings->PostLoad(0);
            QuarnEngine::RegisterPhysics2DScriptingClasses();
            // Component.gameObject, which Collision2D.gameObject answers through.
            RegisterObjectBindings();
            SetScriptingClassForRuntimeType(TypeOf<::Rigidbody2D>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::Rigidbody2D::StaticClass());
            SetScriptingClassForRuntimeType(TypeOf<::Collider2D>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::Collider2D::StaticClass());
            for (const Type* t : {TypeOf<BoxCollider2D>(), TypeOf<CircleCollider2D>()})
                SetScriptingClassForRuntimeType(t->GetRuntimeTypeIndex(), QuarnEngine::Collider2D::StaticClass());
            return true;
        }();
        (void)started;
    }
    void SetUp() override { g_Settings->m_QueriesStartInColliders = false; }
    void TearDown() override
    {
        for (GameObject* go : m_Objects)
            DestroyObjectImmediate(go, true);
        m_Objects.clear();
        GetPhysicsManager2DPtr()->Simulate(0.02f);
    }
    GameObject* Make(const char* name, const Vector3f& at)
    {
        GameObject* go = CreateGameObjectWithComponents(name, "Transform", nullptr);
        go->QueryTransform()->SetPosition(at);
        go->Activate();
        m_Objects.push_back(go);
        return go;
    }
    template <typename T>
    T* Add(GameObject& go)
    {
        T* c = static_cast<T*>(Object::Produce(TypeOf<T>(), 0, kMemBaseObject, kCreateObjectDefault));
        c->Reset();
        go.AddComponentInternal(c);
        return c;
    }
    BoxCollider2D* Box(const char* name, const Vector3f& at)
    {
        BoxCollider2D* box = Add<BoxCollider2D>(*Make(name, at));
        box->SetSize(Vector2f(2.0f, 2.0f));
        return box;
    }
    // A box collider (with a body when asked) whose object carries the collision listener.
    std::tuple<BoxCollider2D*, ::Rigidbody2D*, ManagedBehaviour*> Listened(const char* name, const Vector3f& at,
                                                                           const Vector2f& size, bool withBody)
    {
        GameObject* go = CreateGameObjectWithComponents(name, "Transform", nullptr);
        go->QueryTransform()->SetPosition(at);
        m_Objects.push_back(go);
        BoxCollider2D* box = Add<BoxCollider2D>(*go);
        box->SetSize(size);
        ::Rigidbody2D* body = withBody ? Add<::Rigidbody2D>(*go) : nullptr;
        ManagedBehaviour* script = m_World.AddScript(*go, ListenerClass());
        // As loading would: the object's message mask learns the script's handlers.
        go->UpdateSupportedMessages();
        go->Activate();
        return {box, body, script};
    }
    static MObj* Wrap(Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }
    static QuarnEngine::ContactFilter2D NoFilter()
    {
        QuarnEngine::ContactFilter2D f{};
        f.layerMask = -1;
        return f;
    }

    behaviourtest::World m_World;
    std::vector<GameObject*> m_Objects;
};
} // namespace physics2dbindingstests

using physics2dbindingstests::Physics2DBindingsTest;

TEST_F(Physics2DBindingsTest, RaycastsWriteHitsWithWrappedColliders)
{
    namespace d = physics2dbindingstests;
    BoxCollider2D* near = Box("Near", Vector3f(3.0f, 0.0f, 0.0f));
    BoxCollider2D* far = Box("Far", Vector3f(8.0f, 0.0f, 0.0f));
    const QuarnEngine::Vector2 origin(0.0f, 0.0f), direction(1.0f, 0.0f);
    const QuarnEngine::ContactFilter2D filter = NoFilter();

    QuarnEngine::RaycastHit2D hit{};
    d::Call<d::RaycastCall>("QuarnEngine.Physics2D::INTERNAL_CALL_Internal_Raycast")(&origin, &direction, 20.0f, &filter,
                                                                                     &hit);
    EXPECT_EQ(static_cast<d::MObj*>(static_cast<void*>(hit.m_Collider)), Wrap(near));
    EXPECT_NEAR(hit.m_Distance, 2.0f, 1e-4f);
    EXPECT_NEAR(hit.m_Point.x, 2.0f, 1e-4f);

    // A one-element array reports at most one hit; a longer one both, nearest first.
    managed::Ref<managed::Array> one = managed::Array::New(managed::ClassOf<QuarnEngine::RaycastHit2D>(), 1);
    EXPECT_EQ(d::Call<d::RaycastNonAllocCall>("QuarnEngine.Physics2D::INTERNAL_CALL_Internal_RaycastNonAlloc")(
                  &origin, &direction, 20.0f, &filter, one.Get()),
              1);
    managed::Ref<managed::Array> four = managed::Array::New(managed::ClassOf<QuarnEngine::RaycastHit2D>(), 4);
    ASSERT_EQ(d::Call<d::RaycastNonAllocCall>("QuarnEngine.Physics2D::INTERNAL_CALL_Internal_RaycastNonAlloc")(
                  &origin, &direction, 20.0f, &filter, four.Get()),
              2);
    EXPECT_EQ(static_cast<void*>(four->Data<QuarnEngine::RaycastHit2D>()[1].m_Collider),
              static_cast<void*>(Wrap(far)));
    managed::Ref<managed::Array> none = managed::Array::New(managed::ClassOf<QuarnEngine::RaycastHit2D>(), 0);
    EXPECT_EQ(d::Call<d::RaycastNonAllocCall>("QuarnEngine.Physics2D::INTERNAL_CALL_Internal_RaycastNonAlloc")(
                  &origin, &direction, 20.0f, &filter, none.Get()),
              0);

    // The script-facing form with the legacy layer mask: "Far" moved to layer 2 is skipped.
    far->GetGameObject().SetLayer(2);
    QuarnEngine::Vector2 from(20.0f, 0.0f), back(-1.0f, 0.0f);
    QuarnEngine::RaycastHit2D legacy = QuarnEngine::Physics2DScript::Raycast(from, back);
    EXPECT_EQ(static_cast<void*>(legacy.m_Collider), static_cast<void*>(Wrap(near)));
    EXPECT_NEAR(legacy.m_Distance, 16.0f, 1e-3f);
    // Missing: a zeroed hit.
    legacy = QuarnEngine::Physics2DScript::Raycast(QuarnEngine::Vector2(0.0f, 10.0f), direction, 5.0f);
    EXPECT_EQ(legacy.m_Collider, nullptr);
}

TEST_F(Physics2DBindingsTest, RayIntersectionsMakeArraysAndFillBuffers)
{
    namespace d = physics2dbindingstests;
    BoxCollider2D* front = Box("Front", Vector3f(0.0f, 0.0f, 0.0f));
    Box("Back", Vector3f(0.0f, 0.0f, 2.0f));
    QuarnEngine::Ray ray(QuarnEngine::Vector3(0.0f, 0.0f, -5.0f), QuarnEngine::Vector3(0.0f, 0.0f, 1.0f));
    managed::Array* all =
        d::Call<d::IntersectionAllCall>("QuarnEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionAll")(&ray, d::kInf, -1);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->GetLength(), 2u);
    EXPECT_EQ(static_cast<void*>(all->Data<QuarnEngine::RaycastHit2D>()[0].m_Collider),
              static_cast<void*>(Wrap(front)));
    EXPECT_NEAR(all->Data<QuarnEngine::RaycastHit2D>()[1].m_Distance, 7.0f, 1e-4f);
    // Nothing hit: an empty array, not null.
    QuarnEngine::Ray away(QuarnEngine::Vector3(50.0f, 0.0f, -5.0f), QuarnEngine::Vector3(0.0f, 0.0f, 1.0f));
    managed::Array* empty =
        d::Call<d::IntersectionAllCall>("QuarnEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionAll")(&away, d::kInf, -1);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetLength(), 0u);

    managed::Ref<managed::Array> one = managed::Array::New(managed::ClassOf<QuarnEngine::RaycastHit2D>(), 1);
    EXPECT_EQ(d::Call<d::IntersectionNonAllocCall>("QuarnEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionNonAlloc")(
                  &ray, one.Get(), d::kInf, -1),
              1);
    QuarnEngine::RaycastHit2D first = QuarnEngine::Physics2DScript::GetRayIntersection(ray);
    EXPECT_EQ(static_cast<void*>(first.m_Collider), static_cast<void*>(Wrap(front)));
}

TEST_F(Physics2DBindingsTest, InstanceIDLookupsBodyTypeAndOverlapPoint)
{
    namespace d = physics2dbindingstests;
    GameObject* go = Make("Body", Vector3f(0.0f, 0.0f, 0.0f));
    ::Rigidbody2D* body = Add<::Rigidbody2D>(*go);
    CircleCollider2D* circle = Add<CircleCollider2D>(*go);
    circle->SetRadius(1.0f);

    d::FromIDCall collider = d::Call<d::FromIDCall>("QuarnEngine.Physics2D::GetColliderFromInstanceID");
    d::FromIDCall rigidbody = d::Call<d::FromIDCall>("QuarnEngine.Physics2D::GetRigidbodyFromInstanceID");
    EXPECT_EQ(collider(0), nullptr);
    EXPECT_EQ(collider(circle->GetInstanceID()), Wrap(circle));
    // No type check: the body's id gives the body.
    d::MObj* bodyWrapper = collider(body->GetInstanceID());
    EXPECT_EQ(bodyWrapper, Wrap(body));
    EXPECT_EQ(rigidbody(body->GetInstanceID()), Wrap(body));
    EXPECT_EQ(rigidbody(-123456), nullptr);
    EXPECT_EQ(rigidbody(987654320), nullptr);

    auto getType = d::Call<int32_t (*)(d::MObj*)>("QuarnEngine.Rigidbody2D::get_bodyType");
    auto setType = d::Call<void (*)(d::MObj*, int32_t)>("QuarnEngine.Rigidbody2D::set_bodyType");
    EXPECT_EQ(getType(bodyWrapper), int32_t(kRigidbodyDynamic));
    setType(bodyWrapper, kRigidbodyKinematic);
    EXPECT_EQ(body->GetBodyType(), int32_t(kRigidbodyKinematic));
    EXPECT_EQ(getType(bodyWrapper), int32_t(kRigidbodyKinematic));

    auto overlap = d::Call<bool (*)(d::MObj*, const QuarnEngine::Vector2*)>("QuarnEngine.Collider2D::INTERNAL_CALL_OverlapPoint");
    QuarnEngine::Vector2 inside(0.5f, 0.5f), outside(0.9f, 0.9f);
    EXPECT_TRUE(overlap(Wrap(circle), &inside));
    EXPECT_FALSE(overlap(Wrap(circle), &outside));
    EXPECT_EQ(d::Raised([&] { overlap(nullptr, &inside); }), "NullReferenceException");
    EXPECT_EQ(d::Raised([&] { getType(Wrap(circle)); }), "NullReferenceException");

    auto hitTriggers = d::Call<bool (*)()>("QuarnEngine.Physics2D::get_queriesHitTriggers");
    d::g_Settings->m_QueriesHitTriggers = false;
    EXPECT_FALSE(hitTriggers());
    d::g_Settings->m_QueriesHitTriggers = true;
    EXPECT_TRUE(hitTriggers());

    const Physics2DScriptingClasses& cache = GetPhysics2DScriptingClasses();
    EXPECT_EQ(cache.raycastHit2D, managed::ClassOf<QuarnEngine::RaycastHit2D>());
}

TEST_F(Physics2DBindingsTest, ScriptsHearCollision2DInTheirOwnView)
{
    namespace d = physics2dbindingstests;
    d::g_Heard.clear();
    // A crate with a body falls 0.5 units onto a wide static ground; both carry the listener.
    auto [ground, noBody, groundScript] = Listened("Ground", Vector3f(0.0f, -1.0f, 0.0f), Vector2f(10.0f, 2.0f), false);
    auto [crate, body, crateScript] = Listened("Crate", Vector3f(0.0f, 1.5f, 0.0f), Vector2f(2.0f, 2.0f), true);
    ASSERT_EQ(noBody, nullptr);
    ASSERT_NE(groundScript->GetInstance(), nullptr);
    const managed::Object* groundListener = static_cast<const managed::Object*>(groundScript->GetInstance());
    const managed::Object* crateListener = static_cast<const managed::Object*>(crateScript->GetInstance());

    Vector2f velocityBefore;
    for (int i = 0; i < 100 && d::g_Heard.empty(); ++i)
    {
        velocityBefore = body->GetVelocity();
        GetPhysicsManager2DPtr()->Simulate(0.02f);
    }
    const d::HeardCollision* onCrate = d::FindHeard(crateListener, "Enter");
    const d::HeardCollision* onGround = d::FindHeard(groundListener, "Enter");
    ASSERT_NE(onCrate, nullptr);
    ASSERT_NE(onGround, nullptr);
    ASSERT_TRUE(onCrate->collision && onGround->collision);
    ASSERT_LT(velocityBefore.y, -1.0f);

    // Each side is told the collider and body it met; the ground has no body.
    QuarnEngine::Collision2D& crateView = *onCrate->collision;
    QuarnEngine::Collision2D& groundView = *onGround->collision;
    EXPECT_EQ(static_cast<void*>(crateView.get_collider().Get()), static_cast<void*>(Wrap(ground)));
    EXPECT_EQ(static_cast<void*>(crateView.get_otherCollider().Get()), static_cast<void*>(Wrap(crate)));
    EXPECT_EQ(crateView.get_rigidbody().Get(), nullptr);
    EXPECT_EQ(static_cast<void*>(crateView.get_otherRigidbody().Get()), static_cast<void*>(Wrap(body)));
    EXPECT_EQ(static_cast<void*>(groundView.get_collider().Get()), static_cast<void*>(Wrap(crate)));
    EXPECT_EQ(static_cast<void*>(groundView.get_rigidbody().Get()), static_cast<void*>(Wrap(body)));
    EXPECT_EQ(groundView.get_otherRigidbody().Get(), nullptr);
    // The met side's object: the ground's own for the crate, the crate body's for the ground.
    EXPECT_EQ(static_cast<void*>(crateView.get_gameObject().Get()),
              GetScriptingWrapperForObject(&ground->GetGameObject()));
    EXPECT_EQ(static_cast<void*>(groundView.get_gameObject().Get()),
              GetScriptingWrapperForObject(&body->GetGameObject()));
    EXPECT_TRUE(crateView.get_enabled());

    // The other side's velocity relative to the receiver at impact (the crate's speed then lies
    // between its speed before the step and that plus one step of gravity): the crate sees the
    // ground come up, the ground sees the crate come down.
    const float gravityStep = 9.81f * 0.02f;
    EXPECT_NEAR(crateView.get_relativeVelocity().x, 0.0f, 1e-4f);
    EXPECT_GE(crateView.get_relativeVelocity().y, -velocityBefore.y - 1e-3f);
    EXPECT_LE(crateView.get_relativeVelocity().y, -velocityBefore.y + gravityStep + 1e-3f);
    EXPECT_FLOAT_EQ(groundView.get_relativeVelocity().y, -crateView.get_relativeVelocity().y);

    // Two points along the crate's bottom edge, normals toward each receiver, ids in its view.
    managed::Array* crateContacts = crateView.get_contacts().Get();
    managed::Array* groundContacts = groundView.get_contacts().Get();
    ASSERT_NE(crateContacts, nullptr);
    ASSERT_EQ(crateContacts->GetElementClass(), managed::ClassOf<QuarnEngine::ContactPoint2D>());
    ASSERT_EQ(crateContacts->GetLength(), 2u);
    ASSERT_EQ(groundContacts->GetLength(), 2u);
    for (uint64_t i = 0; i < 2; ++i)
    {
        const QuarnEngine::ContactPoint2D& c = crateContacts->Data<QuarnEngine::ContactPoint2D>()[i];
        const QuarnEngine::ContactPoint2D& g = groundContacts->Data<QuarnEngine::ContactPoint2D>()[i];
        EXPECT_NEAR(std::fabs(c.m_Point.x), 1.0f, 0.05f) << i;
        EXPECT_NEAR(c.m_Point.y, 0.0f, 0.1f) << i;
        EXPECT_NEAR(c.m_Normal.y, 1.0f, 1e-4f) << i;
        EXPECT_NEAR(g.m_Normal.y, -1.0f, 1e-4f) << i;
        EXPECT_FLOAT_EQ(c.m_RelativeVelocity.y, -g.m_RelativeVelocity.y) << i;
        EXPECT_EQ(c.m_OtherColliderInstanceID, ground->GetInstanceID());
        EXPECT_EQ(c.m_ThisColliderInstanceID, crate->GetInstanceID());
        EXPECT_EQ(c.m_OtherRigidbodyInstanceID, 0);
        EXPECT_EQ(c.m_ThisRigidbodyInstanceID, body->GetInstanceID());
        EXPECT_EQ(g.m_OtherRigidbodyInstanceID, body->GetInstanceID());
        EXPECT_EQ(c.m_Enabled, 1);
        EXPECT_GT(c.m_NormalImpulse, 0.0f) << i;
    }
    EXPECT_EQ(crateContacts->Data<QuarnEngine::ContactPoint2D>()[0].m_RelativeVelocity.y,
              crateView.get_relativeVelocity().y);

    // Lifted away: the exit carries no contacts and no relative velocity.
    body->GetBody()->SetTransform(b2Vec2(0.0f, 20.0f), 0.0f);
    for (int i = 0; i < 5 && d::FindHeard(crateListener, "Exit") == nullptr; ++i)
        GetPhysicsManager2DPtr()->Simulate(0.02f);
    const d::HeardCollision* exit = d::FindHeard(crateListener, "Exit");
    ASSERT_NE(exit, nullptr);
    ASSERT_TRUE(exit->collision);
    EXPECT_EQ(exit->collision->get_contacts()->GetLength(), 0u);
    EXPECT_EQ(exit->collision->get_relativeVelocity().x, 0.0f);
    EXPECT_EQ(exit->collision->get_relativeVelocity().y, 0.0f);
    EXPECT_EQ(static_cast<void*>(exit->collision->get_collider().Get()), static_cast<void*>(Wrap(ground)));
    d::g_Heard.clear();
}

TEST_F(Physics2DBindingsTest, WithoutThe2DModuleACollisionHandlerGetsNull)
{
    namespace d = physics2dbindingstests;
    d::g_Heard.clear();
    Listened("Ground", Vector3f(0.0f, -1.0f, 0.0f), Vector2f(10.0f, 2.0f), false);
    auto [crate, body, script] = Listened("Crate", Vector3f(0.0f, 1.1f, 0.0f), Vector2f(2.0f, 2.0f), true);
    IPhysics2D* module = GetIPhysics2D();
    SetIPhysics2D(nullptr);
    for (int i = 0; i < 50 && d::g_Heard.empty(); ++i)
        GetPhysicsManager2DPtr()->Simulate(0.02f);
    SetIPhysics2D(module);
    const d::HeardCollision* heard = d::FindHeard(static_cast<const managed::Object*>(script->GetInstance()), "Enter");
    ASSERT_NE(heard, nullptr);
    EXPECT_FALSE(heard->collision);
    d::g_Heard.clear();
}
