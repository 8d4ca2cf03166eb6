// A game's use of the 2D physics surface walked against hostile sizes a scene file can carry.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/PhysicsQuery2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "tests/engine/physics2d/Physics2DTestSupport.h"

namespace walk2dtests
{
namespace s = physics2dtestsupport;
const float kNaN2D = std::numeric_limits<float>::quiet_NaN();
const float kInf2D = std::numeric_limits<float>::infinity();

class Walk2D : public ::testing::Test
{
protected:
    void SetUp() override { s::ClearLogged(); }
    void TearDown() override
    {
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
        s::Step(1);
    }
    GameObject* Object(const char* name, const Vector3f& at)
    {
        GameObject* go = s::MakeObject(name, at);
        made.push_back(go);
        return go;
    }
    std::vector<GameObject*> made;
};

// Sizes a scene file can carry on each 2D primitive collider of a dynamic body, set before and
// after the body exists, with a neighbour resting on the ground: sizes are bounded (non-finite
// box and capsule sizes become 1, radii lie in [1e-4, 1e6]), so no value turns the body, the
// neighbour or a ray of the scene non-finite, and a step of them costs well under a second.
TEST_F(Walk2D, HostileSizesNeverReachTheNeighbourOrTheQueries)
{
    BoxCollider2D* ground = s::Add<BoxCollider2D>(*Object("Ground", Vector3f(0.0f, -0.5f, 0.0f)));
    ground->SetSize(Vector2f(40.0f, 1.0f));
    const float values[] = {kNaN2D, kInf2D, -kInf2D, 3e38f, 1e30f, 1e8f, -5.0f, 0.0f, 1e-30f};
    for (float v : values)
        for (int kind = 0; kind < 3; ++kind)
            for (bool after : {false, true})
            {
                GameObject* other = Object("Neighbour", Vector3f(0.3f, 0.5f, 0.0f));
                s::Add<CircleCollider2D>(*other)->SetRadius(0.5f);
                s::Add<Rigidbody2D>(*other);
                GameObject* go = Object("Hostile", Vector3f(0.0f, 3.0f, 0.0f));
                BoxCollider2D* box = kind == 0 ? s::Add<BoxCollider2D>(*go) : nullptr;
                CircleCollider2D* circle = kind == 1 ? s::Add<CircleCollider2D>(*go) : nullptr;
                CapsuleCollider2D* capsule = kind == 2 ? s::Add<CapsuleCollider2D>(*go) : nullptr;
                auto apply = [&]() {
                    if (box != nullptr)
                        box->SetSize(Vector2f(v, 1.0f));
                    else if (circle != nullptr)
                        circle->SetRadius(v);
                    else
                        capsule->SetSize(Vector2f(1.0f, v));
                };
                if (!after)
                    apply();
                s::Add<Rigidbody2D>(*go);
                if (after)
                    apply();
                s::Step(50);
                const std::string where = "value " + std::to_string(v) + " kind " + std::to_string(kind) + (after ? " after" : " before");
                const Vector3f np = other->GetTransform().GetPosition();
                const Vector3f hp = go->GetTransform().GetPosition();
                EXPECT_TRUE(std::isfinite(np.x) && std::isfinite(np.y)) << where;
                EXPECT_LT(std::fabs(np.x) + std::fabs(np.y), 100.0f) << where;
                EXPECT_TRUE(std::isfinite(hp.x) && std::isfinite(hp.y)) << where;
                ContactFilter2D filter;
                RaycastHit2D hits[4];
                const int n = Physics2DRaycast(Vector2f(15.0f, 10.0f), Vector2f(0.0f, -1.0f), 100.0f, filter, hits, 4);
                ASSERT_GE(n, 1) << where;
                EXPECT_EQ(hits[n - 1].collider, ground) << where;
                EXPECT_NEAR(hits[n - 1].point.y, 0.0f, 1e-2f) << where;
                s::Destroy(go);
                s::Destroy(other);
                made.pop_back();
                made.pop_back();
            }
}
} // namespace walk2dtests
