// The actor components' default renderer services act on the framework renderer itself: flags,
// the property block's values, and the origin materials.
#include <gtest/gtest.h>
#include "engine/object/GameObject.h"
#include "engine/scripting/api/MaterialPropertyBlock.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "framework/render/VelmoraRenderer.h"
#include "game/world/actor/ActorServices.h"
#include "tests/game/world/WorldTestSupport.h"

namespace actorservicestests
{
class ActorServicesTest : public ::testing::Test, public worldtestsupport::WorldFixture
{
};
} // namespace actorservicestests

using actorservicestests::ActorServicesTest;

TEST_F(ActorServicesTest, TheDefaultRendererServicesDriveTheFrameworkRenderer)
{
    VelmoraRuntime::RegisterVelmoraRendererClass();
    GameObject* go = Make("actor body");
    AddRenderer(go);
    VelmoraRuntime::VelmoraRenderer* framework = Add<VelmoraRuntime::VelmoraRenderer>(go);
    ASSERT_NE(framework, nullptr);
    const VelmoraGame::ActorRendererServices s = VelmoraGame::FrameworkActorRendererServices();
    auto* asObject = static_cast<QuarnEngine::Object*>(static_cast<managed::Object*>(framework));
    s.enableFlag(asObject, 2);
    EXPECT_TRUE(framework->GetKeywords().Has(2));
    s.disableFlag(asObject, 2);
    EXPECT_FALSE(framework->GetKeywords().Has(2));
    s.setFloat(asObject, 7, 0.25f);
    ASSERT_TRUE(framework->GetPropertyBlock());
    s.dropPropertyBlock(asObject);
    managed::Ref<managed::Array> materials = managed::Array::New(QuarnEngine::Material::StaticClass(), 2);
    s.setMaterials(asObject, materials.Get());
    EXPECT_EQ(s.getMaterials(asObject).Get(), materials.Get());
    EXPECT_EQ(framework->GetOriginMaterials().Get(), materials.Get());
    EXPECT_NE(VelmoraGame::FrameworkFootprintServices().addFootprint, nullptr);
    // A footprint that is none adds nothing (and does not fail).
    VelmoraGame::FrameworkFootprintServices().addFootprint(nullptr, worldtestsupport::V(0, 0, 0), worldtestsupport::V(0, 0, 1),
                                                           worldtestsupport::V(1, 0, 0));
}
