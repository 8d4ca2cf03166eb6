// Writes the seed corpus of the 2D physics-objects fuzz target from the engine's own writers:
// each class in its binary form (also under the type-tree selector) and cut short.
#include <cstdio>
#include <string>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/CompositeCollider2D.h"
#include "engine/physics2d/Effectors2D.h"
#include "engine/physics2d/Joints2D.h"
#include "engine/physics2d/ConstantForce2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "fuzz/physics2dobjects/Physics2DObjectsFuzzSetup.h"

namespace
{
bool WritePhysics2DSeed(const std::string& folder, const std::string& name, uint8_t selector,
                        const dynamic_array<uint8_t>& bytes, size_t length)
{
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(&selector, 1, 1, f) == 1 && std::fwrite(bytes.data(), 1, length, f) == length;
    return std::fclose(f) == 0 && ok;
}

// Values away from the defaults, so a seed exercises the stored fields.
void ConfigurePhysics2DSeed(Object& object, int index)
{
    switch (index)
    {
    case 0:
        static_cast<Physics2DSettings&>(object).m_Gravity = Vector2f(1.0f, -20.0f);
        static_cast<Physics2DSettings&>(object).SetIgnoreLayerCollision(3, 4, true);
        break;
    case 1:
        static_cast<BoxCollider2D&>(object).SetSize(Vector2f(2.0f, 0.5f));
        break;
    case 2:
        static_cast<CircleCollider2D&>(object).SetRadius(0.75f);
        break;
    case 3:
        static_cast<CapsuleCollider2D&>(object).SetDirection(1);
        break;
    case 4:
    {
        const Vector2f points[] = {Vector2f(-1.0f, 0.0f), Vector2f(0.0f, 0.5f), Vector2f(1.0f, 0.0f)};
        static_cast<EdgeCollider2D&>(object).SetPoints(points, 3);
        break;
    }
    case 5:
    {
        Polygon2DPathList paths(kMemTempAlloc);
        Polygon2DPath path(kMemTempAlloc);
        const Vector2f points[] = {Vector2f(0, 0), Vector2f(2, 0), Vector2f(2, 2), Vector2f(1, 0.5f), Vector2f(0, 2)};
        path.assign(points, points + 5);
        paths.push_back(path);
        static_cast<PolygonCollider2D&>(object).SetPaths(paths);
        break;
    }
    case 6:
        static_cast<Rigidbody2D&>(object).SetConstraints(4);
        static_cast<Rigidbody2D&>(object).SetInterpolation(1);
        static_cast<Rigidbody2D&>(object).SetMass(4.0f);
        break;
    case 7:
        static_cast<PhysicsMaterial2D&>(object).SetBounciness(0.5f);
        break;
    case 8:
        static_cast<ConstantForce2D&>(object).m_Force = Vector2f(0.0f, 12.0f);
        static_cast<ConstantForce2D&>(object).m_Torque = 30.0f;
        break;
    case 9:
    {
        // Stored member paths: two overlapping squares of one member and a triangle of another.
        CompositeCollider2D& composite = static_cast<CompositeCollider2D&>(object);
        composite.SetGeometryType(1);
        Object* members[2];
        for (Object*& m : members)
        {
            m = Object::Produce(&TypeStorage::BoxCollider2D, 0, kMemBaseObject, kCreateObjectDefault);
            m->Reset();
        }
        CompositeIntPaths2D paths(kMemTempAlloc);
        for (int k = 0; k < 2; ++k)
        {
            paths.push_back(CompositeIntPath2D(kMemTempAlloc));
            const int64_t o = k * 5000000;
            const CompositeIntPoint2D square[] = {{o, 0}, {o + 10000000, 0}, {o + 10000000, 10000000}, {o, 10000000}};
            paths.back().assign(square, square + 4);
        }
        composite.SetMemberPaths(*static_cast<Collider2D*>(members[0]), paths);
        paths.resize_initialized(1, CompositeIntPath2D(kMemTempAlloc), true);
        const CompositeIntPoint2D triangle[] = {{-20000000, 0}, {-10000000, 0}, {-15000000, 15000000}};
        paths[0].assign(triangle, triangle + 3);
        composite.SetMemberPaths(*static_cast<Collider2D*>(members[1]), paths);
        for (Object* m : members)
            DestroyObjectImmediate(m, true);
        break;
    }
    case 10:
        static_cast<AreaEffector2D&>(object).m_ForceVariation = 4.0f;
        static_cast<AreaEffector2D&>(object).m_Drag = 1.0f;
        static_cast<AreaEffector2D&>(object).m_ForceTarget = 1;
        break;
    case 11:
        static_cast<PointEffector2D&>(object).m_ForceMode = 2;
        static_cast<PointEffector2D&>(object).m_ForceSource = 1;
        static_cast<PointEffector2D&>(object).m_DistanceScale = 2.0f;
        break;
    case 12:
        static_cast<BuoyancyEffector2D&>(object).m_SurfaceLevel = 1.0f;
        static_cast<BuoyancyEffector2D&>(object).m_FlowMagnitude = 3.0f;
        break;
    case 13:
        static_cast<PlatformEffector2D&>(object).m_UseOneWayGrouping = true;
        static_cast<PlatformEffector2D&>(object).m_SurfaceArc = 120.0f;
        break;
    default:
        static_cast<SurfaceEffector2D&>(object).m_Speed = 2.0f;
        static_cast<SurfaceEffector2D&>(object).m_UseBounce = false;
        break;
    }
}
// Joints with limits, motors, springs and break limits switched on.
void ConfigureJoint2DSeed(Object& object, int index)
{
    Joint2D& joint = static_cast<Joint2D&>(object);
    joint.SetBreakForce(500.0f);
    switch (index)
    {
    case 0:
        static_cast<DistanceJoint2D&>(object).m_MaxDistanceOnly = true;
        break;
    case 1:
        static_cast<SpringJoint2D&>(object).m_Frequency = 3.0f;
        static_cast<SpringJoint2D&>(object).m_DampingRatio = 0.2f;
        break;
    case 2:
        static_cast<FixedJoint2D&>(object).m_Frequency = 4.0f;
        break;
    case 3:
        static_cast<FrictionJoint2D&>(object).m_MaxTorque = 20.0f;
        break;
    case 4:
        static_cast<RelativeJoint2D&>(object).m_AutoConfigureOffset = false;
        static_cast<RelativeJoint2D&>(object).m_AngularOffset = 45.0f;
        break;
    case 5:
        static_cast<TargetJoint2D&>(object).m_Target = Vector2f(2.0f, 5.0f);
        static_cast<TargetJoint2D&>(object).m_AutoConfigureTarget = false;
        break;
    case 6:
        static_cast<HingeJoint2D&>(object).m_UseLimits = true;
        static_cast<HingeJoint2D&>(object).m_UseMotor = true;
        static_cast<HingeJoint2D&>(object).m_Motor.m_MotorSpeed = 90.0f;
        break;
    case 7:
        static_cast<SliderJoint2D&>(object).m_UseLimits = true;
        static_cast<SliderJoint2D&>(object).m_TranslationLimits.m_UpperTranslation = 2.0f;
        break;
    default:
        static_cast<WheelJoint2D&>(object).m_UseMotor = true;
        static_cast<WheelJoint2D&>(object).m_Motor.m_MotorSpeed = 360.0f;
        break;
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    physics2dobjectsfuzz::InitializeOnce();
    const char* names[physics2dobjectsfuzz::kClassCount] = {
        "settings", "box",  "circle",        "capsule",  "edge",     "polygon",  "rigidbody", "material",
        "constantforce", "composite", "areaeffector", "pointeffector", "buoyancyeffector", "platformeffector",
        "surfaceeffector"};
    int written = 0;
    for (int index = 0; index < physics2dobjectsfuzz::kClassCount; ++index)
    {
        Object* object = Object::Produce(physics2dobjectsfuzz::ClassOfSelector(uint8_t(index)), 0, kMemBaseObject,
                                         kCreateObjectDefault);
        object->Reset();
        ConfigurePhysics2DSeed(*object, index);
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        WriteObjectToBuffer(*object, bytes);
        const std::string base = names[index];
        // Area, point and buoyancy effectors act through trigger colliders.
        const uint8_t selector = uint8_t(index >= 10 && index <= 12 ? index | 128 : index);
        written += WritePhysics2DSeed(argv[1], base + "-binary", selector, bytes, bytes.size());
        written += WritePhysics2DSeed(argv[1], base + "-typetree", uint8_t(selector | 16), bytes, bytes.size());
        written += WritePhysics2DSeed(argv[1], base + "-truncated", selector, bytes, bytes.size() / 2);
    }
    const char* jointNames[physics2dobjectsfuzz::kJointClassCount] = {
        "distancejoint", "springjoint", "fixedjoint", "frictionjoint", "relativejoint",
        "targetjoint",   "hingejoint",  "sliderjoint", "wheeljoint"};
    for (int index = 0; index < physics2dobjectsfuzz::kJointClassCount; ++index)
    {
        const uint8_t selector = uint8_t(index | physics2dobjectsfuzz::kJointSelectorBit);
        Object* object = Object::Produce(physics2dobjectsfuzz::ClassOfSelector(selector), 0, kMemBaseObject,
                                         kCreateObjectDefault);
        object->Reset();
        ConfigureJoint2DSeed(*object, index);
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        WriteObjectToBuffer(*object, bytes);
        const std::string base = jointNames[index];
        const uint8_t connected = uint8_t(selector | physics2dobjectsfuzz::kConnectSelectorBit);
        written += WritePhysics2DSeed(argv[1], base + "-binary", connected, bytes, bytes.size());
        written += WritePhysics2DSeed(argv[1], base + "-ground", selector, bytes, bytes.size());
        written += WritePhysics2DSeed(argv[1], base + "-typetree", uint8_t(connected | 16), bytes, bytes.size());
        written += WritePhysics2DSeed(argv[1], base + "-truncated", connected, bytes, bytes.size() / 2);
    }
    {
        // A composite whose stored member path lies beyond the generators' range (dropped when
        // read) beside one the library would refuse if it ever saw it.
        CompositeCollider2D* composite = static_cast<CompositeCollider2D*>(
            Object::Produce(&TypeStorage::CompositeCollider2D, 0, kMemBaseObject, kCreateObjectDefault));
        composite->Reset();
        Object* member = Object::Produce(&TypeStorage::BoxCollider2D, 0, kMemBaseObject, kCreateObjectDefault);
        member->Reset();
        CompositeIntPaths2D far(kMemTempAlloc);
        far.push_back(CompositeIntPath2D(kMemTempAlloc));
        const CompositeIntPoint2D points[] = {{0, 0}, {20000000000000LL, 0}, {0, 4611686018427387903LL}};
        far[0].assign(points, points + 3);
        composite->SetMemberPaths(*static_cast<Collider2D*>(member), far);
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        WriteObjectToBuffer(*composite, bytes);
        written += WritePhysics2DSeed(argv[1], "composite-far-paths", 9, bytes, bytes.size());
        DestroyObjectImmediate(member, true);
    }
    std::printf("%d seeds\n", written);
    return written == 3 * physics2dobjectsfuzz::kClassCount + 4 * physics2dobjectsfuzz::kJointClassCount + 1 ? 0 : 1;
}
