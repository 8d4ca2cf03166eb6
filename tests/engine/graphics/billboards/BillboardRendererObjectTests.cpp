// The billboard renderer on a game object: bounds from its asset, the transform update's world
// box, scale and wrapped yaw, no node without a material, and the asset's destruction.
#include <gtest/gtest.h>
#include <cstring>
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/billboards/BillboardRenderer.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"

namespace billboardrendererobject_tests
{
Object* Produce(const Type& type)
{
    Object* o = Object::Produce(&type, 0, kMemBaseObject, kCreateObjectDefault);
    o->Reset();
    return o;
}
} // namespace billboardrendererobject_tests

TEST(BillboardRendererObject, BoundsScaleAndYawFollowTheTransform)
{
    namespace t = billboardrendererobject_tests;
    BillboardAsset* asset = static_cast<BillboardAsset*>(t::Produce(TypeStorage::BillboardAsset));
    BillboardData& d = asset->GetWritableData();
    d.width = 2;
    d.height = 4;
    d.bottom = 1;
    GameObject* go = static_cast<GameObject*>(t::Produce(TypeStorage::GameObject));
    Transform* transform = static_cast<Transform*>(t::Produce(TypeStorage::Transform));
    go->AddComponentInternal(transform);
    BillboardRenderer* r = static_cast<BillboardRenderer*>(t::Produce(TypeStorage::BillboardRenderer));
    go->AddComponentInternal(r);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    EXPECT_EQ(r->GetTransformInfo().localAABB.extent.x, 0.0f);
    r->SetBillboard(asset->GetInstanceID());
    EXPECT_EQ(asset->GetUserCount(), 1);
    const AABB& local = r->GetTransformInfo().localAABB;
    EXPECT_FLOAT_EQ(local.center.y, 3.0f);
    EXPECT_FLOAT_EQ(local.extent.x, 1.0f);
    EXPECT_FLOAT_EQ(local.extent.y, 2.0f);
    EXPECT_FLOAT_EQ(local.extent.z, 1.0f);

    transform->SetPosition(Vector3f(5, 0, 0));
    transform->SetLocalScale(Vector3f(2, 1, 3));
    transform->SetRotation(EulerToQuaternion(Vector3f(0, -1.5707963f, 0)));
    r->UpdateTransformInfo();
    const AABB& world = r->GetTransformInfo().worldAABB;
    EXPECT_NEAR(world.center.x, 5.0f, 1e-5f);
    EXPECT_NEAR(world.center.y, 3.0f, 1e-5f);
    EXPECT_NEAR(world.extent.x, 2.0f, 1e-5f);
    EXPECT_NEAR(world.extent.y, 2.0f, 1e-5f);
    EXPECT_NEAR(world.extent.z, 2.0f, 1e-5f);
    const Vector4f& v = r->GetBillboardVector();
    EXPECT_NEAR(v.x, 2.0f, 1e-5f);
    EXPECT_NEAR(v.y, 1.0f, 1e-5f);
    EXPECT_NEAR(v.z, 4.712389f, 1e-4f);
    // The world matrix carries no rotation; z is scaled like x.
    EXPECT_NEAR(r->GetTransformInfo().worldMatrix.Get(2, 2), 2.0f, 1e-5f);
    EXPECT_NEAR(r->GetTransformInfo().worldMatrix.Get(0, 2), 0.0f, 1e-5f);

    // No material on the asset: no node.
    EXPECT_EQ(r->GetMaterialCount(), 0);
    RenderNode node;
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    LinearPageAllocator allocator(kMemTempAlloc);
    EXPECT_EQ(r->AddAsRenderNode(&node, RenderNodeSource{r, 0.0f, 0, &allocator}), -1);

    // The asset going away clears the renderer's pointer and bounds.
    DestroyObjectImmediate(asset, true);
    EXPECT_EQ(r->GetCachedBillboard(), nullptr);
    EXPECT_EQ(r->GetTransformInfo().localAABB.extent.y, 0.0f);
    DestroyObjectImmediate(go, true);
}
