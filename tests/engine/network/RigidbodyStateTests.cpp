#include <gtest/gtest.h>

#include <map>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/network/NetworkView.h"
#include "engine/network/StatePacker.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Component.h"
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/TypeRegistry.h"
#include "platform/netkit/BitStream.h"
#include "tests/engine/network/NetworkTestSupport.h"

namespace networkrigidbodytests
{
namespace s = networktestsupport;

// The rigid body's record, played by a component of the test.
class RigidbodyStandIn : public Component
{
public:
    explicit RigidbodyStandIn(MemLabelId label) : Component(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Rigidbody; }
};

// The physics module's body state calls; the rest answer nothing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
class FakePhysics : public IPhysics
{
public:
    void SetBodyState(Rigidbody& body, const PhysicsBodyState& state) override
    {
        applied[&body] = state;
        ++sets;
    }
    void GetBodyState(Rigidbody& body, PhysicsBodyState& state) override { state = bodies[&body]; }
    void VisitorOverlap(const float center[3], const float halfExtents[3], const float orientation[4], void* visitor) override {}
    bool DescribeCollider(Collider* collider, PhysicsColliderDescription& out) override { return {}; }
    void GetCollidersInHierarchy(GameObject& go, bool includeInactive, bool includeDisabled, void* outList) override {}
    void GetBodyVelocity(Rigidbody& body, float out[3]) override {}
    void GetGravity(float out[3]) override {}
    bool IsBodyKinematic(Rigidbody& body) override { return {}; }
    void SetCapsuleHeight(CapsuleCollider& capsule, float height) override {}
    void* MakeScriptingCollision(void* collisionRecord) override { return {}; }
    int32_t GetColliderMaterial(Collider& collider) override { return {}; }
    int32_t GetMeshColliderMesh(Collider& meshCollider) override { return {}; }
    void* CreateKitMesh(void* mesh, bool convex, bool inflate, const float* matrix, int transformType, float skinWidth) override { return {}; }
    bool CookMeshToBytes(void* mesh, bool convex, bool inflate, int targetPlatform, void* outBytes) override { return {}; }
    void ReleaseKitObject14(void* object) override {}
    void* CreateHeightField(const void* description) override { return {}; }
    void ReleaseKitObject16(void* object) override {}
    void ReleaseKitObject17(void* object) override {}
    void* CreateKitMeshFromBytes(bool convex, const void* bytes, uint32_t size) override { return {}; }
    void Free(void* block) override {}
    std::map<Rigidbody*, PhysicsBodyState> bodies;
    std::map<Rigidbody*, PhysicsBodyState> applied;
    int sets = 0;
};
#pragma GCC diagnostic pop

Object* ProduceRigidbodyStandIn(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) RigidbodyStandIn(label);
}
} // namespace networkrigidbodytests

void RegisterRigidbodyStandIn()
{
    ClassImplementation implementation;
    implementation.factory = networkrigidbodytests::ProduceRigidbodyStandIn;
    implementation.size = int32_t(sizeof(networkrigidbodytests::RigidbodyStandIn));
    SetClassImplementation(TypeStorage::Rigidbody, implementation);
}

namespace networkrigidbodytests
{
class RigidbodyStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s::ResetManager();
        SetIPhysics(&physics);
    }
    void TearDown() override
    {
        SetIPhysics(nullptr);
        for (GameObject* go : made)
            s::DestroyObject(go);
        s::ResetManager();
    }
    NetworkView& MakeBodyView(Rigidbody*& body)
    {
        GameObject* go = CreateGameObjectWithComponents("body", "Transform", "Rigidbody", "NetworkView", nullptr);
        made.push_back(go);
        Component* c = go->QueryComponentByType(&TypeStorage::Rigidbody);
        body = static_cast<Rigidbody*>(static_cast<void*>(c));
        NetworkView& view = *go->QueryComponent<NetworkView>();
        view.m_Observed = c->GetInstanceID();
        return view;
    }
    FakePhysics physics;
    std::vector<GameObject*> made;
};

TEST_F(RigidbodyStateTest, TheFourValuesTravelInOneCallEachWay)
{
    Rigidbody* fromBody = nullptr;
    Rigidbody* toBody = nullptr;
    NetworkView& from = MakeBodyView(fromBody);
    NetworkView& to = MakeBodyView(toBody);
    PhysicsBodyState st;
    const float position[3] = {1, 2, 3}, rotation[4] = {0, 0.6f, 0, 0.8f}, velocity[3] = {4, 5, 6},
                angular[3] = {7, 8, 9};
    std::copy(position, position + 3, st.position);
    std::copy(rotation, rotation + 4, st.rotation);
    std::copy(velocity, velocity + 3, st.velocity);
    std::copy(angular, angular + 3, st.angularVelocity);
    physics.bodies[fromBody] = st;
    netkit::BitStream stream;
    dynamic_array<uint8_t> sent(kMemTempAlloc);
    ASSERT_TRUE(from.Pack(stream, &sent, nullptr, 0, kStateInitial));
    EXPECT_EQ(sent.size(), 13u * 4u);
    netkit::BitStream in(stream.GetData(), stream.GetNumberOfBytesUsed(), false);
    in.IgnoreBytes(10);
    NetworkViewID id;
    ASSERT_TRUE(ReadViewID(id, in));
    to.Unpack(in, NetworkMessageInfo(), kStateInitial);
    ASSERT_EQ(physics.sets, 1);
    const PhysicsBodyState& got = physics.applied[toBody];
    EXPECT_EQ(got.position[2], 3.0f);
    EXPECT_EQ(got.rotation[3], 0.8f);
    EXPECT_EQ(got.velocity[1], 5.0f);
    EXPECT_EQ(got.angularVelocity[0], 7.0f);

    // An unreliable view's truncated state: the reader starts from zeros, rotation included.
    to.m_StateSynchronization = 2;
    ASSERT_TRUE(from.Pack(stream, nullptr, nullptr, 0, kStateUpdate));
    netkit::BitStream cut(stream.GetData(), 12 + 8, false); // two floats of the position
    cut.IgnoreBytes(10);
    ASSERT_TRUE(ReadViewID(id, cut));
    to.Unpack(cut, NetworkMessageInfo(), kStateUpdate);
    ASSERT_EQ(physics.sets, 2);
    const PhysicsBodyState& partial = physics.applied[toBody];
    EXPECT_EQ(partial.position[0], 1.0f);
    EXPECT_EQ(partial.position[1], 2.0f);
    EXPECT_EQ(partial.position[2], 0.0f);
    EXPECT_EQ(partial.rotation[3], 0.0f);
}
} // namespace networkrigidbodytests
