// The sorting order overrider over a real object tree (an inactive child included, a child added
// later left alone, a destroyed renderer skipped) and the sphere's overlap tests.
#include <gtest/gtest.h>
#include <vector>
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/bindings/MeshRendererBindings.h"
#include "engine/graphics/renderer/bindings/RendererBindings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "framework/render/SortingOrderOverrider.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/bindings/BindingsTestSupport.h"

namespace sortingorderoverridertests
{
using VelmoraRuntime::SortingOrderOverrider;

class SortingOrderOverriderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterMeshClass();
            RegisterRendererClasses();
            RegisterMeshRendererClasses();
            bindingstest::EnsureBindings();
            SetScriptingClassForRuntimeType(TypeOf<::MeshRenderer>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::MeshRenderer::StaticClass());
            RegisterMeshRendererScriptingCalls();
            RegisterRendererScriptingCalls();
            VelmoraRuntime::RegisterSortingOrderOverriderClass();
            return true;
        }();
        (void)started;
    }
    void TearDown() override
    {
        if (root != nullptr)
            DestroyObjectImmediate(root, true);
    }
    GameObject* Drawn(const char* name, GameObject* parent, bool active = true)
    {
        GameObject* go = CreateGameObjectWithComponents(name, "Transform", nullptr);
        auto* r = static_cast<::MeshRenderer*>(
            Object::Produce(::MeshRenderer::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault));
        r->Reset();
        r->ResetToContext();
        go->AddComponentInternal(r);
        if (parent != nullptr)
            go->GetTransform().SetParent(&parent->GetTransform(), LocalValuesStay);
        if (active)
            go->Activate();
        return go;
    }
    static int Order(GameObject* go) { return go->QueryComponent<::MeshRenderer>()->GetSortingOrder(); }

    behaviourtest::World world;
    GameObject* root = nullptr;
};
} // namespace sortingorderoverridertests

using namespace sortingorderoverridertests;

TEST_F(SortingOrderOverriderTest, AwakeAppliesTheStoredOrderToTheTreeCollectedThen)
{
    root = world.MakeGameObject("Root", true); // inactive: no awake yet
    GameObject* child = Drawn("child", root, false);
    GameObject* hidden = Drawn("inactive child", root, false);
    ManagedBehaviour* b = world.AddScript(*root, VelmoraRuntime::RegisterSortingOrderOverriderClass());
    auto* overrider = dynamic_cast<SortingOrderOverrider*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(b)));
    ASSERT_NE(overrider, nullptr);
    overrider->SetSortingOrder(5); // before awake: stored only
    EXPECT_EQ(overrider->GetSortingOrder(), 5);
    EXPECT_EQ(Order(child), 0);
    child->Activate();
    root->Activate();
    ASSERT_TRUE(overrider->renderers);
    EXPECT_EQ(overrider->renderers->GetLength(), 2u);
    EXPECT_EQ(Order(child), 5);
    EXPECT_EQ(Order(hidden), 5) << "inactive children are collected too";

    GameObject* late = Drawn("added later", root);
    DestroyObjectImmediate(child, true); // a collected renderer gone: skipped, not an error
    overrider->SetSortingOrder(-3);
    EXPECT_EQ(Order(hidden), -3);
    EXPECT_EQ(Order(late), 0);
}

TEST(SphereTest, PointsAndBoxes)
{
    const VelmoraRuntime::Sphere s(0, 0, 0, 1);
    struct PointCase
    {
        QuarnEngine::Vector3 p;
        float r;
        bool hit;
    } points[] = {{{2, 0, 0}, 1, true} /* touching */, {{2.01f, 0, 0}, 1, false}, {{0, 0.5f, 0}, 0, true},
                  {{0, 3, 4}, 3.9f, false}, {{0, 3, 4}, 4, true}};
    for (const PointCase& c : points)
        EXPECT_EQ(s.Intersects(c.p, c.r), c.hit) << c.p.x << "," << c.p.y << "," << c.p.z << " r " << c.r;

    // A box from 2 to 4 on x, -1 to 1 on y and z.
    const QuarnEngine::Bounds box(QuarnEngine::Vector3(3, 0, 0), QuarnEngine::Vector3(2, 2, 2));
    struct BoxCase
    {
        VelmoraRuntime::Sphere sphere;
        bool hit;
    } boxes[] = {{VelmoraRuntime::Sphere(1, 0, 0, 1), true} /* on the face */, {VelmoraRuntime::Sphere(0.99f, 0, 0, 1), false},
                 {VelmoraRuntime::Sphere(3, 0, 0, 0), true} /* centre inside, radius 0 */, {VelmoraRuntime::Sphere(2, 1, 1, 0), true} /* on a corner */,
                 {VelmoraRuntime::Sphere(1.9f, 0, 0, 0), false}, {VelmoraRuntime::Sphere(1, 2, 0, 1.415f), true} /* near the edge */,
                 {VelmoraRuntime::Sphere(1, 2, 0, 1.41f), false}};
    for (const BoxCase& c : boxes)
        EXPECT_EQ(c.sphere.Intersects(box), c.hit)
            << c.sphere.Center.x << "," << c.sphere.Center.y << " r " << c.sphere.Radius;
}
