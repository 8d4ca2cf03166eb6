// 2D physics: 1,000 boxes and circles dropped onto a ground, 300 steps of 0.02 s through
// PhysicsManager2D::Simulate (write-back to transforms, contact pairs and messages), against the
// same scene built and stepped with b2World::Step directly in the same run; 10,000 raycasts into
// 1,000 colliders through the 2D raycast query against b2World::RayCast collecting the same hits
// nearest first (with the start-inside option, after the same point query);
// 10,000 particles swept through FindParticleCollisions against a plain loop of the same broadphase
// query and time-of-impact calls.
#include "bench/BenchPrograms.h"
#include <box2d/b2_time_of_impact.h>
#include <box2d/box2d.h>
#include <polyclipping/clipper.hpp>
#include <algorithm>
#include <cmath>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/CompositeCollider2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/PhysicsQuery2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "engine/object/ModuleInterfaces.h"

namespace
{
const int kBodies = 1000;
const int kSteps = 300;
const float kStep = 0.02f;

Vector2f BodyPosition(int i)
{
    // Twenty rows of 50, 1.2 apart, the lowest 1 unit above the ground.
    return Vector2f(float(i % 50) * 1.2f - 30.0f, 1.0f + float(i / 50) * 1.2f);
}

struct EngineWorld2D
{
    Physics2DSettings* settings = nullptr;
    EngineWorld2D()
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        SetBehaviourClassImplementation();
        RegisterPhysics2DClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
        InstallNamedObjectTransfers();
        InstallGameObjectTransfers();
        InstallBehaviourTransfers();
        CreateTransformDispatches();
        settings = static_cast<Physics2DSettings*>(
            Object::Produce(&TypeStorage::Physics2DSettings, 0, kMemBaseObject, kCreateObjectDefault));
        settings->Reset();
        SetManagerPtr(kPhysics2DSettingsSlot, settings);
        settings->PostLoad(0);
    }
};

EngineWorld2D& World2D()
{
    static EngineWorld2D world;
    return world;
}

GameObject* MakeBody2D(const Vector2f& at, const Type* collider, bool body)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    t->SetPosition(Vector3f(at.x, at.y, 0.0f));
    Component* c = static_cast<Component*>(Object::Produce(collider, 0, kMemBaseObject, kCreateObjectDefault));
    c->Reset();
    go->AddComponentInternal(c);
    if (body)
    {
        Component* rb = static_cast<Component*>(Object::Produce(&TypeStorage::Rigidbody2D, 0, kMemBaseObject, kCreateObjectDefault));
        rb->Reset();
        go->AddComponentInternal(rb);
    }
    return go;
}

void BM_PhysicsManager2DBodies(benchmark::State& state)
{
    World2D();
    PhysicsManager2D& manager = *GetPhysicsManager2DPtr();
    for (auto _ : state)
    {
        state.PauseTiming();
        // A fresh world each round, as the raw run has (the engine's path after a scene unload).
        manager.RecreateWorldIfEmpty();
        // Only the manager's ground body, as in the raw run's new world: no other case's colliders.
        if (manager.GetWorld()->GetBodyCount() > 1 || manager.GetWorld()->GetProxyCount() != 0)
        {
            state.SkipWithError("the world holds colliders of another case");
            return;
        }
        std::vector<GameObject*> objects;
        GameObject* ground = MakeBody2D(Vector2f(0.0f, -0.5f), &TypeStorage::BoxCollider2D, false);
        static_cast<BoxCollider2D*>(ground->QueryComponentByType(&TypeStorage::BoxCollider2D))->SetSize(Vector2f(80.0f, 1.0f));
        objects.push_back(ground);
        for (int i = 0; i < kBodies; ++i)
            objects.push_back(MakeBody2D(BodyPosition(i), i % 2 == 0 ? &TypeStorage::BoxCollider2D
                                                                     : &TypeStorage::CircleCollider2D,
                                         true));
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s)
            manager.Simulate(kStep);
        state.PauseTiming();
        for (GameObject* go : objects)
            DestroyObjectImmediate(go, true);
        manager.Simulate(kStep);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PhysicsManager2DBodies)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawBox2DBodies(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        b2World* owned = new b2World(b2Vec2(0.0f, -9.81f));
        b2World& world = *owned;
        b2BodyDef groundDef;
        b2Body* ground = world.CreateBody(&groundDef);
        // Shapes made as the colliders make them: four corners through Set, the contact offset
        // as the skin, the ground's corners in world space on the static body at the origin.
        b2PolygonShape groundShape;
        const b2Vec2 groundCorners[4] = {b2Vec2(-40.0f, -1.0f), b2Vec2(40.0f, -1.0f), b2Vec2(40.0f, 0.0f),
                                         b2Vec2(-40.0f, 0.0f)};
        groundShape.Set(groundCorners, 4);
        groundShape.m_radius = 0.01f;
        ground->CreateFixture(&groundShape, 1.0f);
        b2PolygonShape box;
        const b2Vec2 corners[4] = {b2Vec2(-0.5f, -0.5f), b2Vec2(0.5f, -0.5f), b2Vec2(0.5f, 0.5f), b2Vec2(-0.5f, 0.5f)};
        box.Set(corners, 4);
        box.m_radius = 0.01f;
        b2CircleShape circle;
        circle.m_radius = 0.5f;
        for (int i = 0; i < kBodies; ++i)
        {
            const Vector2f p = BodyPosition(i);
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position.Set(p.x, p.y);
            def.angularDamping = 0.05f;
            b2Body* body = world.CreateBody(&def);
            b2FixtureDef fixture;
            fixture.shape = i % 2 == 0 ? static_cast<b2Shape*>(&box) : static_cast<b2Shape*>(&circle);
            // Mass 1 for both kinds, as the engine's bodies have (their mass is the body's).
            fixture.density = i % 2 == 0 ? 1.0f : 1.0f / (b2_pi * 0.25f);
            fixture.friction = 0.4f;
            body->CreateFixture(&fixture);
        }
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s)
            world.Step(kStep, 8, 3);
        state.PauseTiming();
        // The world frees its bodies when it goes.
        delete owned;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RawBox2DBodies)->Unit(benchmark::kMillisecond)->Iterations(3);
// ---- queries and particles ----------------------------------------------------------------

const int kFieldColliders = 1000;
const int kRays = 10000;
const int kParticles = 10000;

// 1,000 static boxes and circles in a 50 x 20 field, 2 apart, built by each query case for its
// own run in a fresh world and destroyed at its end, so that no case's figure depends on which
// cases ran before it (the bodies case steps an empty world, not one holding this field).
struct Field2D
{
    std::vector<GameObject*> objects;
    Field2D()
    {
        World2D();
        GetPhysicsManager2DPtr()->RecreateWorldIfEmpty();
        for (int i = 0; i < kFieldColliders; ++i)
            objects.push_back(MakeBody2D(Vector2f(float(i % 50) * 2.0f - 50.0f, float(i / 50) * 2.0f - 20.0f),
                                         i % 2 == 0 ? &TypeStorage::BoxCollider2D : &TypeStorage::CircleCollider2D,
                                         false));
    }
    ~Field2D()
    {
        for (GameObject* go : objects)
            DestroyObjectImmediate(go, true);
        GetPhysicsManager2DPtr()->Simulate(kStep);
        GetPhysicsManager2DPtr()->RecreateWorldIfEmpty();
    }
    Field2D(const Field2D&) = delete;
    Field2D& operator=(const Field2D&) = delete;
};

// A fixed sequence of rays across the field, 20 long.
void RayOf(int i, Vector2f& origin, Vector2f& direction)
{
    const uint32_t h = uint32_t(i) * 2654435761u;
    origin = Vector2f(float(h % 1000) * 0.1f - 50.0f, float((h >> 10) % 400) * 0.1f - 20.0f);
    const float a = float((h >> 20) % 628) * 0.01f;
    direction = Vector2f(std::cos(a), std::sin(a));
}

void BM_Raycast2DQuery(benchmark::State& state)
{
    Field2D field;
    // Start-inside hits cost a point query per ray; the raw loop's Arg(1) makes the same one.
    const bool startInside = GetPhysics2DSettingsPtr()->m_QueriesStartInColliders;
    GetPhysics2DSettingsPtr()->m_QueriesStartInColliders = state.range(0) != 0;
    ContactFilter2D filter;
    RaycastHit2D hits[16];
    int64_t total = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kRays; ++i)
        {
            Vector2f origin, direction;
            RayOf(i, origin, direction);
            total += Physics2DRaycast(origin, direction, 20.0f, filter, hits, 16);
        }
    }
    state.counters["hits"] = double(total) / double(state.iterations());
    GetPhysics2DSettingsPtr()->m_QueriesStartInColliders = startInside;
}
BENCHMARK(BM_Raycast2DQuery)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1);

// The engine's bounded query written against Box2D directly: every fixture the segment
// crosses with its point, normal and fraction, nearest first, the first 16 copied out; with the
// start-inside option the fixtures holding the start come first, found by a point query.
struct RawHit2D
{
    b2Fixture* fixture;
    b2Vec2 point, normal;
    float fraction;
};

struct CollectingRayCast2D : public b2RayCastCallback
{
    std::vector<RawHit2D>* hits = nullptr;
    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal, float fraction) override
    {
        // One hit per fixture (each collider here has one), the nearest.
        for (RawHit2D& hit : *hits)
            if (hit.fixture == fixture)
            {
                if (fraction < hit.fraction)
                    hit = RawHit2D{fixture, point, normal, fraction};
                return 1.0f;
            }
        hits->push_back(RawHit2D{fixture, point, normal, fraction});
        return 1.0f;
    }
};

struct StartInside2D : public b2QueryCallback
{
    std::vector<RawHit2D>* hits = nullptr;
    b2Vec2 point, normal;
    bool ReportFixture(b2Fixture* fixture) override
    {
        if (fixture->TestPoint(point))
            hits->push_back(RawHit2D{fixture, point, normal, 0.0f});
        return true;
    }
};

void BM_RawWorldRayCast(benchmark::State& state)
{
    Field2D field;
    b2World& world = *GetPhysicsManager2DPtr()->GetWorld();
    const bool startInside = state.range(0) != 0;
    std::vector<RawHit2D> hits;
    RawHit2D out[16];
    CollectingRayCast2D callback;
    callback.hits = &hits;
    StartInside2D inside;
    inside.hits = &hits;
    int64_t total = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kRays; ++i)
        {
            Vector2f origin, direction;
            RayOf(i, origin, direction);
            const Vector2f end = origin + direction * 20.0f;
            hits.clear();
            if (startInside)
            {
                inside.point.Set(origin.x, origin.y);
                inside.normal.Set(-direction.x, -direction.y);
                b2AABB box;
                box.lowerBound = inside.point;
                box.upperBound = inside.point;
                world.QueryAABB(&inside, box);
            }
            world.RayCast(&callback, b2Vec2(origin.x, origin.y), b2Vec2(end.x, end.y));
            std::sort(hits.begin(), hits.end(), [](const RawHit2D& a, const RawHit2D& b) { return a.fraction < b.fraction; });
            const int count = std::min(int(hits.size()), 16);
            std::copy(hits.begin(), hits.begin() + count, out);
            total += count;
        }
        benchmark::DoNotOptimize(out);
    }
    state.counters["hits"] = double(total) / double(state.iterations());
}
BENCHMARK(BM_RawWorldRayCast)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1);

// 10,000 particles of radius 0.1 moving 0.5 in one step across the field.
std::vector<ParticleSweepBlock> ParticleBatch2D()
{
    std::vector<ParticleSweepBlock> blocks(kParticles / 4);
    for (int i = 0; i < kParticles; ++i)
    {
        ParticleSweepBlock& b = blocks[size_t(i / 4)];
        const int lane = i % 4;
        Vector2f origin, direction;
        RayOf(i + 77, origin, direction);
        b.index[lane] = i;
        b.startX[lane] = origin.x;
        b.startY[lane] = origin.y;
        b.startZ[lane] = 0.0f;
        b.endX[lane] = origin.x + direction.x * 0.5f;
        b.endY[lane] = origin.y + direction.y * 0.5f;
        b.endZ[lane] = 0.0f;
        b.radius[lane] = 0.1f;
    }
    return blocks;
}

void BM_ParticleCollisions2D(benchmark::State& state)
{
    Field2D field;
    std::vector<ParticleSweepBlock> blocks = ParticleBatch2D();
    ParticleCollisionParameters parameters{};
    parameters.layerMask = -1;
    parameters.maxCandidates = 2000;
    const float step[4] = {0.02f, 0.0f, 0.0f, 0.0f};
    dynamic_array<ParticleWorldCollision> collisions(kMemTempAlloc);
    dynamic_array<ParticleForceRecord2D> forces(kMemTempAlloc);
    for (auto _ : state)
    {
        collisions.clear();
        GetIPhysics2D()->FindParticleCollisions(step, blocks.data(), int(blocks.size()), kParticles, parameters,
                                                &collisions, &forces);
    }
    state.counters["collisions"] = double(collisions.size());
}
BENCHMARK(BM_ParticleCollisions2D)->Unit(benchmark::kMillisecond);

struct ProxyCollector2D
{
    const b2BroadPhase* broadPhase;
    std::vector<b2FixtureProxy*>* found;
    bool QueryCallback(int32 proxyId)
    {
        found->push_back(static_cast<b2FixtureProxy*>(broadPhase->GetUserData(proxyId)));
        return true;
    }
};

// The same broadphase query and time-of-impact calls without filters, masks or records.
void BM_RawParticleSweeps2D(benchmark::State& state)
{
    Field2D field;
    b2World& world = *GetPhysicsManager2DPtr()->GetWorld();
    std::vector<ParticleSweepBlock> blocks = ParticleBatch2D();
    std::vector<b2FixtureProxy*> found;
    int hits = 0;
    for (auto _ : state)
    {
        found.clear();
        b2AABB box;
        box.lowerBound.Set(-60.0f, -30.0f);
        box.upperBound.Set(60.0f, 30.0f);
        ProxyCollector2D collector{&world.GetContactManager().m_broadPhase, &found};
        world.GetContactManager().m_broadPhase.Query(&collector, box);
        hits = 0;
        for (const ParticleSweepBlock& b : blocks)
        {
            for (int lane = 0; lane < 4; ++lane)
            {
                b2CircleShape circle;
                circle.m_radius = b.radius[lane];
                b2AABB swept;
                swept.lowerBound.Set(std::min(b.startX[lane], b.endX[lane]) - 0.1f,
                                     std::min(b.startY[lane], b.endY[lane]) - 0.1f);
                swept.upperBound.Set(std::max(b.startX[lane], b.endX[lane]) + 0.1f,
                                     std::max(b.startY[lane], b.endY[lane]) + 0.1f);
                for (b2FixtureProxy* proxy : found)
                {
                    if (!b2TestOverlap(swept, proxy->aabb))
                        continue;
                    const b2Body* body = proxy->fixture->GetBody();
                    b2TOIInput input;
                    input.proxyA.Set(&circle, 0);
                    input.proxyB.Set(proxy->fixture->GetShape(), proxy->childIndex);
                    input.sweepA.localCenter.SetZero();
                    input.sweepA.c0.Set(b.startX[lane], b.startY[lane]);
                    input.sweepA.c.Set(b.endX[lane], b.endY[lane]);
                    input.sweepA.a0 = input.sweepA.a = input.sweepA.alpha0 = 0.0f;
                    input.sweepB.localCenter = body->GetLocalCenter();
                    input.sweepB.c0 = input.sweepB.c = body->GetWorldCenter();
                    input.sweepB.a0 = input.sweepB.a = body->GetAngle();
                    input.sweepB.alpha0 = 0.0f;
                    input.tMax = 1.0f;
                    b2TOIOutput output;
                    b2TimeOfImpact(&output, &input);
                    hits += output.state == b2TOIOutput::e_touching || output.state == b2TOIOutput::e_overlapped;
                }
            }
        }
    }
    state.counters["impacts"] = double(hits);
}
BENCHMARK(BM_RawParticleSweeps2D)->Unit(benchmark::kMillisecond);
// A composite of 200 overlapping boxes rebuilt (union and convex decomposition into fixtures)
// through CompositeCollider2D, against the same union with Clipper and the same decomposition
// called directly on the same member paths.
const int kCompositeBoxes = 200;

CompositeCollider2D* CompositeOfBoxes(GameObject*& owner)
{
    World2D();
    GetPhysicsManager2DPtr()->RecreateWorldIfEmpty();
    owner = MakeBody2D(Vector2f(0.0f, 0.0f), &TypeStorage::Rigidbody2D, false);
    static_cast<Rigidbody2D*>(owner->QueryComponentByType(&TypeStorage::Rigidbody2D))->SetBodyType(kRigidbodyStatic);
    CompositeCollider2D* composite =
        static_cast<CompositeCollider2D*>(Object::Produce(&TypeStorage::CompositeCollider2D, 0, kMemBaseObject, kCreateObjectDefault));
    composite->Reset();
    owner->AddComponentInternal(composite);
    composite->SetGeometryType(1);
    composite->SetGenerationType(1); // members join without a rebuild each
    for (int i = 0; i < kCompositeBoxes; ++i)
    {
        BoxCollider2D* box = static_cast<BoxCollider2D*>(Object::Produce(&TypeStorage::BoxCollider2D, 0, kMemBaseObject, kCreateObjectDefault));
        box->Reset();
        owner->AddComponentInternal(box);
        box->SetOffset(Vector2f(float(i % 40) * 0.6f, float(i / 40) * 0.7f + float(i % 3) * 0.1f));
        box->SetUsedByComposite(true);
    }
    composite->SetGenerationType(0);
    return composite;
}

void BM_CompositeRebuild2D(benchmark::State& state)
{
    GameObject* owner = nullptr;
    CompositeCollider2D* composite = CompositeOfBoxes(owner);
    int flip = 0;
    for (auto _ : state)
    {
        // A changed offset marks the composite dirty: the union is redone with the fixtures.
        composite->SetOffset(Vector2f((flip ^= 1) != 0 ? 1e-4f : 0.0f, 0.0f));
        benchmark::DoNotOptimize(composite->GetFixtures().size());
        // The broadphase forgets the moved proxies in a step, as it would between two rebuilds.
        state.PauseTiming();
        GetPhysicsManager2DPtr()->GetWorld()->Step(0.0f, 1, 1);
        state.ResumeTiming();
    }
    state.counters["fixtures"] = double(composite->GetFixtures().size());
    DestroyObjectImmediate(owner, true);
    GetPhysicsManager2DPtr()->Simulate(kStep);
}
BENCHMARK(BM_CompositeRebuild2D)->Unit(benchmark::kMillisecond);

void BM_RawClipperUnionAndDecomposition(benchmark::State& state)
{
    GameObject* owner = nullptr;
    CompositeCollider2D* composite = CompositeOfBoxes(owner);
    ClipperLib::Paths members;
    for (const CompositeSubCollider2D& entry : composite->GetSubColliders())
        for (const CompositeIntPath2D& path : entry.paths)
        {
            members.emplace_back();
            for (const CompositeIntPoint2D& p : path)
                members.back().push_back(ClipperLib::IntPoint(p.X, p.Y));
        }
    DestroyObjectImmediate(owner, true);
    GetPhysicsManager2DPtr()->Simulate(kStep);
    b2World world(b2Vec2(0.0f, 0.0f));
    b2BodyDef def;
    b2Body* body = world.CreateBody(&def);
    Matrix4x4f identity;
    identity.SetIdentity();
    size_t fixtures = 0;
    int flip = 0;
    for (auto _ : state)
    {
        const float shift = (flip ^= 1) != 0 ? 1e-4f : 0.0f;
        ClipperLib::Clipper clipper;
        clipper.AddPaths(members, ClipperLib::ptClip, true);
        ClipperLib::Paths united;
        clipper.Execute(ClipperLib::ctUnion, united, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        Polygon2DPathList paths(kMemTempAlloc);
        paths.resize_initialized(united.size(), Polygon2DPath(kMemTempAlloc), true);
        for (size_t i = 0; i < united.size(); ++i)
            for (const ClipperLib::IntPoint& p : united[i])
                paths[i].push_back(Vector2f(float(double(p.X) * 1e-7) + shift, float(double(p.Y) * 1e-7)));
        dynamic_array<b2Shape*> shapes(kMemTempAlloc);
        DecomposePolygonPaths(paths, identity, Vector2f(0.0f, 0.0f), 0.005f, 0.01f, shapes);
        while (b2Fixture* f = body->GetFixtureList())
            body->DestroyFixture(f);
        for (b2Shape* shape : shapes)
        {
            b2FixtureDef fd;
            fd.shape = shape;
            body->CreateFixture(&fd);
            DisposeShape(shape);
        }
        fixtures = shapes.size();
        benchmark::DoNotOptimize(fixtures);
        state.PauseTiming();
        world.Step(0.0f, 1, 1);
        state.ResumeTiming();
    }
    state.counters["fixtures"] = double(fixtures);
}
BENCHMARK(BM_RawClipperUnionAndDecomposition)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
