// The wheel collider walked as a game's car uses it: four wheels on a body resting on the ground
// with the usual and the edge suspension settings (the kit's rule: the spring holds the sprung
// mass at the target position, the spring and damper act on the distance from it), the friction
// curves against a model of their rule written here, and the values a script or a damaged file
// hands the setters, which must never reach the kit's integration as non-finite numbers.
#include <gtest/gtest.h>
#include <btBulletDynamicsCommon.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/WheelFriction.h"
#include "engine/vehicles/VehiclesModule.h"
#include "engine/vehicles/WheelCollider.h"
#include "platform/physkit/PhysKitVehicle.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace vehicleswalktests
{
using namespace physicstestsupport;

class VehiclesWalk : public ::testing::Test
{
protected:
    void SetUp() override { ClearLogged(); }
    void TearDown() override { Clear(); }
    void Clear()
    {
        for (size_t i = objects.size(); i > 0; --i)
            Destroy(objects[i - 1]);
        objects.clear();
    }
    GameObject* Make(const char* name, const Vector3f& position, Transform* parent = nullptr)
    {
        GameObject* go = MakeObject(name, position, parent);
        objects.push_back(go);
        return go;
    }
    void MakeGround()
    {
        GameObject* ground = Make("ground", Vector3f(0.0f, -0.5f, 0.0f));
        Add<BoxCollider>(*ground)->SetSize(Vector3f(200.0f, 1.0f, 200.0f));
    }
    struct Car
    {
        GameObject* go;
        Rigidbody* body;
        std::vector<WheelCollider*> wheels;
    };
    Car MakeCar(float height, float mass = 1200.0f)
    {
        Car car;
        car.go = Make("car", Vector3f(0.0f, height, 0.0f));
        Add<BoxCollider>(*car.go)->SetSize(Vector3f(1.8f, 0.4f, 4.2f));
        car.body = Add<Rigidbody>(*car.go);
        car.body->SetMass(mass);
        const float xs[4] = {-0.8f, 0.8f, -0.8f, 0.8f}, zs[4] = {1.4f, 1.4f, -1.4f, -1.4f};
        for (int i = 0; i < 4; ++i)
        {
            GameObject* w = Make("wheel", Vector3f(xs[i], height, zs[i]), &car.go->GetTransform());
            car.wheels.push_back(Add<WheelCollider>(*w));
        }
        return car;
    }
    static bool Finite(const Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

    std::vector<GameObject*> objects;
};

// The module's curve rule in doubles: a cubic rise u + u^2 - u^3 to the extremum, a smooth step
// to the asymptote, flat beyond it, symmetric in the slip's sign.
double ModelCurve(const WheelFrictionCurve& c, double slip)
{
    const double s = std::fabs(slip);
    if (s < c.m_ExtremumSlip)
    {
        const double u = s / c.m_ExtremumSlip;
        return c.m_ExtremumValue * (u + u * u - u * u * u);
    }
    if (s < c.m_AsymptoteSlip)
    {
        const double u = (s - c.m_ExtremumSlip) / (c.m_AsymptoteSlip - c.m_ExtremumSlip);
        return c.m_ExtremumValue + (c.m_AsymptoteValue - c.m_ExtremumValue) * (3.0 * u * u - 2.0 * u * u * u);
    }
    return c.m_AsymptoteValue;
}

TEST_F(VehiclesWalk, FrictionCurvesAndTheEllipseFollowTheirModel)
{
    struct Case
    {
        const char* name;
        WheelFrictionCurve curve;
    };
    const Case cases[] = {
        {"forward default", WheelFrictionCurve()},
        {"sideways default", WheelFrictionCurve{0.2f, 1.0f, 0.5f, 0.75f, 1.0f}},
        {"asymptote above the extremum", WheelFrictionCurve{0.1f, 0.5f, 2.0f, 2.5f, 1.0f}},
        {"asymptote at the extremum slip", WheelFrictionCurve{0.4f, 1.0f, 0.4f, 0.3f, 1.0f}},
        {"asymptote before the extremum", WheelFrictionCurve{0.6f, 1.0f, 0.3f, 0.2f, 1.0f}},
        {"tiny extremum slip", WheelFrictionCurve{1e-6f, 1.0f, 0.8f, 0.5f, 1.0f}},
        {"ice", WheelFrictionCurve{0.4f, 0.05f, 0.8f, 0.02f, 0.3f}},
    };
    for (const Case& c : cases)
        for (int i = -400; i <= 400; ++i)
        {
            const float slip = float(i) * 0.01f;
            const float got = EvaluateWheelFrictionCurve(c.curve, slip);
            const double want = ModelCurve(c.curve, double(slip));
            ASSERT_TRUE(std::isfinite(got)) << c.name << " slip " << slip;
            EXPECT_NEAR(got, want, 1e-5 * (1.0 + std::fabs(want))) << c.name << " slip " << slip;
        }

    // The combined force: each axis from its curve, scaled into the ellipse of the extremums,
    // times the load and stiffness; a curve with a zero extremum value leaves the ellipse to the
    // other axis (no division of that axis by zero).
    struct EllipseCase
    {
        const char* name;
        WheelFrictionCurves curves;
        float longSlip, latSlip;
    };
    WheelFrictionCurves zeroForwardPeak;
    zeroForwardPeak.forward = WheelFrictionCurve{0.4f, 0.0f, 0.8f, 0.5f, 1.0f};
    WheelFrictionCurves zeroSidewaysPeak;
    zeroSidewaysPeak.sideways = WheelFrictionCurve{0.2f, 0.0f, 0.5f, 0.75f, 1.0f};
    const EllipseCase ellipse[] = {
        {"rolling", WheelFrictionCurves(), 0.0f, 0.0f},
        {"braking", WheelFrictionCurves(), -0.3f, 0.0f},
        {"cornering", WheelFrictionCurves(), 0.0f, 0.15f},
        {"both past their peaks", WheelFrictionCurves(), 0.9f, -0.6f},
        {"forward peak 0, sliding", zeroForwardPeak, 1.5f, 0.1f},
        {"forward peak 0, gripping", zeroForwardPeak, 0.1f, 0.1f},
        {"sideways peak 0, sliding", zeroSidewaysPeak, 0.1f, 1.5f},
    };
    const double load = 3000.0, radius = 0.35;
    for (const EllipseCase& c : ellipse)
    {
        double l = (c.longSlip >= 0.0f ? 1.0 : -1.0) * ModelCurve(c.curves.forward, c.longSlip);
        double a = -(c.latSlip >= 0.0f ? 1.0 : -1.0) * ModelCurve(c.curves.sideways, c.latSlip);
        const double ql = c.curves.forward.m_ExtremumValue != 0.0f ? l / c.curves.forward.m_ExtremumValue : 0.0;
        const double qa = c.curves.sideways.m_ExtremumValue != 0.0f ? a / c.curves.sideways.m_ExtremumValue : 0.0;
        const double q = ql * ql + qa * qa;
        if (q > 1.0)
        {
            l /= std::sqrt(q);
            a /= std::sqrt(q);
        }
        float torque = 0.0f, longForce = 0.0f, latForce = 0.0f, align = 1.0f;
        ComputeWheelTireForces(&c.curves, 1.0f, c.longSlip, c.latSlip, 0.0f, 0.0f, float(radius), float(1.0 / radius), float(load),
                               1.0f, float(load), 9.81f, 1.0f / 9.81f, torque, longForce, latForce, align);
        const double wantLong = l * load * c.curves.forward.m_Stiffness, wantLat = a * load * c.curves.sideways.m_Stiffness;
        EXPECT_NEAR(longForce, wantLong, 1e-3 * (1.0 + std::fabs(wantLong))) << c.name;
        EXPECT_NEAR(latForce, wantLat, 1e-3 * (1.0 + std::fabs(wantLat))) << c.name;
        EXPECT_NEAR(torque, -wantLong * radius, 1e-3 * (1.0 + std::fabs(wantLong))) << c.name;
        EXPECT_EQ(align, 0.0f) << c.name;
    }
}

TEST_F(VehiclesWalk, ACarRestsAtItsTargetAndTheSpringsCarryItsWeight)
{
    // Springs soft to stiff, dampers light to heavy, targets at both ends of the travel and
    // between, wheels small to large: the body rests where the target puts the wheel centres
    // (d(1 - t) under the collider's centre, the wheel's lowest point on the ground) and the four
    // springs carry its weight.
    struct Case
    {
        float spring, damper, target, radius, distance, mass;
    };
    const Case cases[] = {
        {35000.0f, 4500.0f, 0.5f, 0.5f, 0.3f, 1200.0f}, {20000.0f, 3000.0f, 0.0f, 0.4f, 0.3f, 1200.0f},
        {80000.0f, 9000.0f, 0.9f, 0.35f, 0.2f, 1200.0f}, {60000.0f, 6000.0f, 0.25f, 0.6f, 0.5f, 2500.0f},
        {15000.0f, 2000.0f, 0.75f, 0.3f, 0.15f, 600.0f},
    };
    const float g = -GetPhysicsManager().GetGravity().y;
    for (const Case& c : cases)
    {
        MakeGround();
        Car car = MakeCar(1.2f, c.mass);
        for (WheelCollider* w : car.wheels)
        {
            w->SetSuspensionSpring(JointSpring{c.spring, c.damper, c.target});
            w->SetRadius(c.radius);
            w->SetSuspensionDistance(c.distance);
        }
        Step(250);
        const float rest = c.radius + c.distance * (1.0f - c.target);
        const std::string name = "spring " + std::to_string(c.spring) + " target " + std::to_string(c.target);
        EXPECT_NEAR(car.go->GetTransform().GetPosition().y, rest, 0.02f + 0.05f * c.distance) << name;
        float total = 0.0f;
        for (uint32_t w = 0; w < 4; ++w)
        {
            const physx::PxWheelQueryResult& r = car.body->GetWheelQueryResults()[w];
            EXPECT_FALSE(r.isInAir) << name << " wheel " << w;
            EXPECT_NEAR(r.tireContactPoint.y, 0.0f, 5e-3f) << name << " wheel " << w;
            total += r.suspSpringForce;
        }
        EXPECT_NEAR(total, c.mass * g, 0.03f * c.mass * g) << name;
        EXPECT_LT(car.body->GetVelocity().y, 0.05f) << name;
        Clear();
    }
}

TEST_F(VehiclesWalk, HostileSetterValuesNeverReachTheKitAsNonFiniteNumbers)
{
    // Each setter with the values a script's arithmetic or a damaged file hands it, on a car
    // resting on the ground: the setter keeps what the loader's check keeps for the same stored
    // value (the check changes nothing after it), and the car stays finite and on the ground.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        void (*apply)(WheelCollider&, float);
    };
    const Case cases[] = {
        {"center.x", [](WheelCollider& w, float v) { w.SetCenter(Vector3f(v, 0.0f, 0.0f)); }},
        {"center.y", [](WheelCollider& w, float v) { w.SetCenter(Vector3f(0.0f, v, 0.0f)); }},
        {"radius", [](WheelCollider& w, float v) { w.SetRadius(v); }},
        {"spring", [](WheelCollider& w, float v) { w.SetSuspensionSpring(JointSpring{v, 4500.0f, 0.5f}); }},
        {"damper", [](WheelCollider& w, float v) { w.SetSuspensionSpring(JointSpring{35000.0f, v, 0.5f}); }},
        {"target", [](WheelCollider& w, float v) { w.SetSuspensionSpring(JointSpring{35000.0f, 4500.0f, v}); }},
        {"distance", [](WheelCollider& w, float v) { w.SetSuspensionDistance(v); }},
        {"force point", [](WheelCollider& w, float v) { w.SetForceAppPointDistance(v); }},
        {"mass", [](WheelCollider& w, float v) { w.SetMass(v); }},
        {"damping rate", [](WheelCollider& w, float v) { w.SetWheelDampingRate(v); }},
        {"forward extremum slip",
         [](WheelCollider& w, float v) { w.SetForwardFriction(WheelFrictionCurve{v, 1.0f, 0.8f, 0.5f, 1.0f}); }},
        {"forward extremum value",
         [](WheelCollider& w, float v) { w.SetForwardFriction(WheelFrictionCurve{0.4f, v, 0.8f, 0.5f, 1.0f}); }},
        {"forward asymptote slip",
         [](WheelCollider& w, float v) { w.SetForwardFriction(WheelFrictionCurve{0.4f, 1.0f, v, 0.5f, 1.0f}); }},
        {"forward stiffness",
         [](WheelCollider& w, float v) { w.SetForwardFriction(WheelFrictionCurve{0.4f, 1.0f, 0.8f, 0.5f, v}); }},
        {"sideways asymptote value",
         [](WheelCollider& w, float v) { w.SetSidewaysFriction(WheelFrictionCurve{0.2f, 1.0f, 0.5f, v, 1.0f}); }},
        {"sideways stiffness",
         [](WheelCollider& w, float v) { w.SetSidewaysFriction(WheelFrictionCurve{0.2f, 1.0f, 0.5f, 0.75f, v}); }},
    };
    const float values[] = {nan, inf, -inf, 3e38f, -3e38f};
    int faults = 0;
    for (const Case& c : cases)
        for (float v : values)
        {
            MakeGround();
            Car car = MakeCar(0.8f);
            Step(50);
            for (WheelCollider* w : car.wheels)
                c.apply(*w, v);
            const std::string name = std::string(c.name) + " = " + std::to_string(v);
            // The loader's check keeps what the setter stored.
            WheelCollider& first = *car.wheels[0];
            const float radius = first.GetRadius(), distance = first.GetSuspensionDistance(), mass = first.GetMass();
            const float damping = first.GetWheelDampingRate(), forcePoint = first.GetForceAppPointDistance();
            const JointSpring spring = first.GetSuspensionSpring();
            const WheelFrictionCurves friction = first.GetFrictionCurves();
            const Vector3f center = first.GetCenter();
            first.CheckConsistency();
            bool kept = first.GetRadius() == radius && first.GetSuspensionDistance() == distance && first.GetMass() == mass &&
                        first.GetWheelDampingRate() == damping && first.GetForceAppPointDistance() == forcePoint &&
                        first.GetSuspensionSpring().spring == spring.spring &&
                        first.GetSuspensionSpring().damper == spring.damper &&
                        first.GetSuspensionSpring().targetPosition == spring.targetPosition && first.GetCenter().x == center.x &&
                        first.GetCenter().y == center.y && first.GetCenter().z == center.z;
            for (const std::array<const WheelFrictionCurve*, 2>& pair :
                 {std::array<const WheelFrictionCurve*, 2>{&friction.forward, &first.GetForwardFriction()},
                  std::array<const WheelFrictionCurve*, 2>{&friction.sideways, &first.GetSidewaysFriction()}})
                kept = kept && std::memcmp(pair[0], pair[1], sizeof(WheelFrictionCurve)) == 0;
            Step(25);
            const Vector3f p = car.go->GetTransform().GetPosition();
            const bool finite = Finite(p) && Finite(car.body->GetVelocity()) && Finite(car.body->GetAngularVelocity());
            bool wheelsFinite = true;
            for (uint32_t w = 0; w < 4; ++w)
            {
                const physx::PxWheelQueryResult& r = car.body->GetWheelQueryResults()[w];
                wheelsFinite = wheelsFinite && std::isfinite(r.suspSpringForce) && std::isfinite(r.suspJounce) &&
                               std::isfinite(car.body->GetVehicle()->getWheelRotationSpeed(w));
            }
            EXPECT_TRUE(kept) << name << ": the loader's check changes what the setter kept";
            EXPECT_TRUE(finite) << name << ": body at " << p.x << " " << p.y << " " << p.z;
            EXPECT_TRUE(wheelsFinite) << name << ": a wheel's force, jounce or spin is not finite";
            faults += int(!kept || !finite || !wheelsFinite);
            Clear();
        }
    EXPECT_EQ(faults, 0);
}
TEST_F(VehiclesWalk, SettingsMadeWhileDisabledAndTwoWheelsOnOneObjectReachTheKit)
{
    // The orders a script makes: settings changed while a wheel is disabled, then enabling it; a
    // second wheel collider on the same object as another; the car's object switched off and on
    // again (as a scene's objects are on a reload); every wheel's kit slot then holds its settings.
    MakeGround();
    Car car = MakeCar(0.8f);
    WheelCollider& first = *car.wheels[0];
    first.SetEnabled(false);
    EXPECT_EQ(first.GetWheelIndex(), -1);
    first.SetRadius(0.42f);
    first.SetSuspensionSpring(JointSpring{21000.0f, 2100.0f, 0.3f});
    first.SetSuspensionDistance(0.25f);
    first.SetMass(33.0f);
    first.SetWheelDampingRate(0.7f);
    first.SetEnabled(true);
    ASSERT_GE(first.GetWheelIndex(), 0);
    WheelCollider& extra = *Add<WheelCollider>(car.wheels[1]->GetGameObject());
    ASSERT_GE(extra.GetWheelIndex(), 0);
    EXPECT_NE(extra.GetWheelIndex(), car.wheels[1]->GetWheelIndex());
    extra.SetRadius(0.2f);
    EXPECT_EQ(car.body->GetVehicle()->getNbWheels(), 5u);
    auto holds = [&](const char* when) {
        physx::PxVehicleNoDrive* vehicle = car.body->GetVehicle();
        ASSERT_NE(vehicle, nullptr) << when;
        const uint32_t w = uint32_t(first.GetWheelIndex());
        const physx::PxVehicleWheelsSimData& sim = vehicle->getWheelsSimData();
        EXPECT_FLOAT_EQ(sim.getWheelData(w).mRadius, 0.42f) << when;
        EXPECT_FLOAT_EQ(sim.getWheelData(w).mMass, 33.0f) << when;
        EXPECT_FLOAT_EQ(sim.getWheelData(w).mDampingRate, 0.7f) << when;
        EXPECT_FLOAT_EQ(sim.getSuspensionData(w).mSpringStrength, 21000.0f) << when;
        EXPECT_FLOAT_EQ(sim.getSuspensionData(w).mSpringDamperRate, 2100.0f) << when;
        EXPECT_NEAR(sim.getSuspensionData(w).mMaxCompression, 0.25f * 0.7f, 1e-6f) << when;
        EXPECT_NEAR(sim.getSuspensionData(w).mMaxDroop, 0.25f * 0.3f, 1e-6f) << when;
        EXPECT_FLOAT_EQ(sim.getWheelData(uint32_t(extra.GetWheelIndex())).mRadius, 0.2f) << when;
        EXPECT_EQ(vehicle->getUserData(w), &first) << when;
        EXPECT_EQ(vehicle->getUserData(uint32_t(extra.GetWheelIndex())), &extra) << when;
    };
    holds("after enabling");
    Step(100);
    const Vector3f settled = car.go->GetTransform().GetPosition();
    EXPECT_TRUE(Finite(settled));
    car.go->Deactivate();
    EXPECT_EQ(car.body->GetVehicle(), nullptr);
    EXPECT_EQ(first.GetWheelIndex(), -1);
    car.go->Activate();
    holds("after the object came back");
    Step(100);
    EXPECT_NEAR(car.go->GetTransform().GetPosition().y, settled.y, 0.05f);
}

TEST_F(VehiclesWalk, WheelRaysOnABumpyMeshHitWhereBulletDoes)
{
    // A field of hills as a mesh collider (64 x 64 cells of 1 m, 8192 triangles), three cars held
    // still above it at different places and headings (one tilted), every wheel's suspension ray
    // from its collider's centre down the body's axis over travel plus radius. Bullet, given the
    // same triangles and rays, names the same hit point or none.
    const int n = 64;
    std::vector<Vector3f> vertices;
    std::vector<int32_t> triangles;
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x)
            vertices.emplace_back(float(x) - 32.0f, 0.5f * std::sin(0.7f * float(x)) * std::cos(0.45f * float(z)), float(z) - 32.0f);
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x)
        {
            const int32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            triangles.insert(triangles.end(), {a, c, b, b, c, d});
        }
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
    mesh->SetName("Hills");
    mesh->SetVertices(vertices.data(), int(vertices.size()));
    mesh->SetIndicesFrom32(triangles.data(), int(triangles.size()), 0, kMeshTopologyTriangles, true);
    GameObject* level = Make("hills", Vector3f(0.0f, 0.0f, 0.0f));
    MeshCollider* collider = Add<MeshCollider>(*level);
    collider->SetSharedMesh(mesh->GetInstanceID());
    ASSERT_NE(collider->GetShape(), nullptr);

    btTriangleIndexVertexArray arrays(int(triangles.size() / 3), triangles.data(), 3 * int(sizeof(int32_t)),
                                      int(vertices.size()), &vertices[0].x, int(sizeof(Vector3f)));
    btBvhTriangleMeshShape shape(&arrays, true);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btCollisionObject object;
    btTransform at;
    at.setIdentity();
    object.setWorldTransform(at);
    object.setCollisionShape(&shape);
    world.addCollisionObject(&object);

    struct Place
    {
        Vector3f position;
        float yawDegrees, rollDegrees;
    };
    const Place places[] = {{Vector3f(-10.3f, 0.7f, 4.1f), 0.0f, 0.0f},
                            {Vector3f(7.7f, 0.6f, -12.6f), 37.0f, 0.0f},
                            {Vector3f(15.2f, 0.8f, 9.9f), -120.0f, 8.0f}};
    std::vector<Car> cars;
    for (const Place& p : places)
    {
        Car car = MakeCar(0.0f);
        car.body->SetIsKinematic(true);
        const Quaternionf q = EulerToQuaternion(Vector3f(0.0f, p.yawDegrees, p.rollDegrees) * (3.14159265f / 180.0f));
        car.go->GetTransform().SetPositionAndRotation(p.position, q);
        for (WheelCollider* w : car.wheels)
            w->SetSuspensionDistance(0.6f);
        cars.push_back(car);
    }
    Step(1);
    int hits = 0;
    for (size_t k = 0; k < cars.size(); ++k)
        for (uint32_t w = 0; w < 4; ++w)
        {
            const WheelCollider& wheel = *cars[k].wheels[w];
            const Transform& t = wheel.GetGameObject().GetTransform();
            const Vector3f top = t.TransformPoint(wheel.GetCenter());
            const Vector3f down = RotateVectorByQuat(cars[k].go->GetTransform().GetRotation(), Vector3f(0.0f, -1.0f, 0.0f));
            const Vector3f end = top + down * (wheel.WorldSuspensionDistance() + wheel.WorldRadius());
            btCollisionWorld::ClosestRayResultCallback bullet(btVector3(top.x, top.y, top.z), btVector3(end.x, end.y, end.z));
            world.rayTest(bullet.m_rayFromWorld, bullet.m_rayToWorld, bullet);
            const physx::PxWheelQueryResult& r = cars[k].body->GetWheelQueryResults()[w];
            ASSERT_EQ(!r.isInAir, bullet.hasHit()) << "car " << k << " wheel " << w;
            if (!bullet.hasHit())
                continue;
            ++hits;
            EXPECT_NEAR(r.tireContactPoint.x, bullet.m_hitPointWorld.x(), 2e-3f) << "car " << k << " wheel " << w;
            EXPECT_NEAR(r.tireContactPoint.y, bullet.m_hitPointWorld.y(), 2e-3f) << "car " << k << " wheel " << w;
            EXPECT_NEAR(r.tireContactPoint.z, bullet.m_hitPointWorld.z(), 2e-3f) << "car " << k << " wheel " << w;
            const btVector3 normal = bullet.m_hitNormalWorld.normalized();
            EXPECT_NEAR(std::fabs(r.tireContactNormal.y), std::fabs(normal.y()), 1e-3f) << "car " << k << " wheel " << w;
        }
    std::printf("[ hills ] %d of 12 wheel rays hit\n", hits);
    EXPECT_GE(hits, 10) << "most wheels reach the hills";
    world.removeCollisionObject(&object);
    Clear();
    DestroyObjectImmediate(mesh);
}
} // namespace vehicleswalktests
