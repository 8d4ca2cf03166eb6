#include <gtest/gtest.h>

#include "engine/core/geometry/Plane.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsQueries.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace physicsqueriestests
{
namespace s = physicstestsupport;

class PhysicsQueries : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
        GetPhysicsManager().SetQueriesHitTriggers(true);
    }
    GameObject* Box(const char* name, const Vector3f& at, uint32_t layer = 0)
    {
        GameObject* go = s::MakeObject(name, at);
        go->SetLayer(layer);
        s::Add<BoxCollider>(*go);
        made.push_back(go);
        return go;
    }
    std::vector<GameObject*> made;
};

TEST_F(PhysicsQueries, NearestHitOnTheMaskedLayersWithinTheDistance)
{
    GameObject* near = Box("Near", Vector3f(0.0f, 0.0f, 5.0f), 3);
    GameObject* far = Box("Far", Vector3f(0.0f, 0.0f, 10.0f), 0);
    const Ray ray(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(RaycastFirstGameObject(ray, 100.0f, 0xFFFFFFFFu), near);
    // Layer 3 left out: the far box answers.
    EXPECT_EQ(RaycastFirstGameObject(ray, 100.0f, ~(1u << 3)), far);
    // Too short to reach either; nothing for no distance.
    EXPECT_EQ(RaycastFirstGameObject(ray, 4.0f, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(RaycastFirstGameObject(ray, 0.0f, 0xFFFFFFFFu), nullptr);
    // A disabled collider or an inactive object is not hit.
    near->QueryComponent<BoxCollider>()->SetEnabled(false);
    EXPECT_EQ(RaycastFirstGameObject(ray, 100.0f, 0xFFFFFFFFu), far);
    far->SetActive(false);
    EXPECT_EQ(RaycastFirstGameObject(ray, 100.0f, 0xFFFFFFFFu), nullptr);
}

TEST_F(PhysicsQueries, TriggersFollowTheSettingAndBodiesAnswerForTheirColliders)
{
    GameObject* trigger = Box("Trigger", Vector3f(0.0f, 0.0f, 3.0f));
    trigger->QueryComponent<BoxCollider>()->SetIsTrigger(true);
    GameObject* body = s::MakeObject("Body", Vector3f(0.0f, 0.0f, 8.0f));
    made.push_back(body);
    s::Add<Rigidbody>(*body)->SetIsKinematic(true);
    GameObject* part = s::MakeObject("Part", Vector3f(0.0f, 0.0f, 8.0f), &body->GetTransform());
    s::Add<BoxCollider>(*part);
    const Ray ray(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(RaycastFirstGameObject(ray, 100.0f, 0xFFFFFFFFu), trigger);
    GetPhysicsManager().SetQueriesHitTriggers(false);
    // The child's collider belongs to the parent's body: the body's object answers.
    EXPECT_EQ(RaycastFirstGameObject(ray, 100.0f, 0xFFFFFFFFu), body);
}
} // namespace physicsqueriestests
