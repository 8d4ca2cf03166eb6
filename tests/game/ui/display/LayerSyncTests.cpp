// The display layer sync: renderers of the displayed hierarchy go onto the display layer before
// each culling (later arrivals too), their layers, enabled flags and mip biases come back
// exactly when the target changes or the sync goes, deactivated children are dropped from the
// walk but keep their state, and a state whose object left the displayed hierarchy restores
// itself (a state inside the hierarchy, which is not below the camera, stays).
#include <gtest/gtest.h>
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "game/ui/UI3DDisplayLayerSync.h"
#include "tests/game/ui/display/DisplayTestSupport.h"

namespace layersynctests
{
namespace dts = displaytestsupport;
using VelmoraGame::UI3DDisplayLayerSync;
using VelmoraGame::UI3DDisplayRendererState;

const int kDisplayLayer = 9;

class LayerSyncTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GameObject* cameraObject = dts::MakeObject(ui, "DisplayCamera");
        dts::AddCamera(cameraObject);
        sync = ui.Add<UI3DDisplayLayerSync>(cameraObject);
        sync->SetLayer(kDisplayLayer);
    }
    static QuarnEngine::GameObject* M(GameObject* go)
    {
        return dynamic_cast<QuarnEngine::GameObject*>(uicoretest::UIWorld::Wrap(go));
    }
    // An object on a layer with an enabled renderer showing the texture.
    GameObject* Part(const char* name, GameObject* parent, int layer, managed::Object* texture)
    {
        GameObject* go = dts::MakeObject(ui, name, parent);
        go->SetLayer(layer);
        ::MeshRenderer* r = dts::AddRenderer(go);
        if (texture != nullptr)
        {
            managed::Ref<managed::Object> m = dts::MakeMaterial(texture);
            dts::SetSharedMaterial(r, m.Get());
            materials.push_back(m);
        }
        return go;
    }
    static UI3DDisplayRendererState* State(GameObject* go)
    {
        managed::Ref<managed::Object> s =
            UICore::UIObjectCalls::GetComponent(M(go), UI3DDisplayRendererState::StaticClass());
        return dynamic_cast<UI3DDisplayRendererState*>(s.Get());
    }

    // Before the world: the extra native classes are numbered with the object model.
    bool m_Started = (dts::EnsureStarted(), true);
    uicoretest::UIWorld ui;
    UI3DDisplayLayerSync* sync = nullptr;
    std::vector<managed::Ref<managed::Object>> materials;
};
} // namespace layersynctests

using layersynctests::LayerSyncTest;
using layersynctests::kDisplayLayer;
using VelmoraGame::UI3DDisplayRendererState;

TEST_F(LayerSyncTest, SyncsBeforeCullingPicksUpLaterPartsAndRestoresExactlyOnSwitch)
{
    managed::Ref<managed::Object> skin = displaytestsupport::MakeTexture();
    displaytestsupport::SetMipBias(skin.Get(), 0.25f);
    GameObject* hero = Part("Hero", nullptr, 3, skin.Get());
    GameObject* body = Part("Body", hero, 4, nullptr);
    GameObject* off = Part("Off", hero, 5, nullptr);
    off->QueryComponent<::MeshRenderer>()->SetEnabled(false);
    sync->SetTarget(M(hero));
    EXPECT_EQ(3, hero->GetLayer()) << "nothing happens before the culling";
    sync->OnPreCull();
    EXPECT_EQ(kDisplayLayer, hero->GetLayer());
    EXPECT_EQ(kDisplayLayer, body->GetLayer());
    EXPECT_EQ(5, off->GetLayer()) << "a renderer disabled when first met is not tracked";
    EXPECT_FLOAT_EQ(-5.0f, displaytestsupport::MipBias(skin.Get()));
    // A weapon attached after the display started is synced before the next culling; a later
    // enable of the untracked renderer still leaves it alone.
    GameObject* weapon = Part("Weapon", body, 6, nullptr);
    off->QueryComponent<::MeshRenderer>()->SetEnabled(true);
    sync->OnPreCull();
    EXPECT_EQ(kDisplayLayer, weapon->GetLayer());
    EXPECT_EQ(5, off->GetLayer());
    ASSERT_NE(nullptr, State(weapon));
    // Something that changed the layer in between is put back at the next culling.
    body->SetLayer(2);
    hero->QueryComponent<::MeshRenderer>()->SetEnabled(false);
    sync->OnPreCull();
    EXPECT_EQ(kDisplayLayer, body->GetLayer());

    // A switch to another object restores layers, enabled flags and the bias exactly.
    GameObject* other = Part("Other", nullptr, 7, nullptr);
    sync->SetTarget(M(other));
    EXPECT_EQ(3, hero->GetLayer());
    EXPECT_EQ(4, body->GetLayer());
    EXPECT_EQ(6, weapon->GetLayer());
    EXPECT_TRUE(hero->QueryComponent<::MeshRenderer>()->GetEnabled()) << "the enabled flag as it was when attached";
    EXPECT_FLOAT_EQ(0.25f, displaytestsupport::MipBias(skin.Get()));
    EXPECT_EQ(nullptr, State(hero));
    EXPECT_EQ(nullptr, State(weapon));
    EXPECT_TRUE(sync->entries.empty());
    // Setting the same target again does nothing; the sync's teardown restores the new one.
    sync->OnPreCull();
    EXPECT_EQ(kDisplayLayer, other->GetLayer());
    sync->SetTarget(M(other));
    EXPECT_EQ(kDisplayLayer, other->GetLayer());
    sync->OnDestroy();
    EXPECT_EQ(7, other->GetLayer());
}

TEST_F(LayerSyncTest, DeactivatedChildIsDroppedButKeepsItsStateInsideTheHierarchy)
{
    GameObject* hero = Part("Hero", nullptr, 3, nullptr);
    GameObject* cape = Part("Cape", hero, 4, nullptr);
    sync->SetTarget(M(hero));
    sync->OnPreCull();
    ASSERT_EQ(2u, sync->entries.size());
    cape->Deactivate(kNormalDeactivate);
    sync->OnPreCull();
    EXPECT_EQ(1u, sync->entries.size());
    EXPECT_EQ(kDisplayLayer, cape->GetLayer());
    // The state's own place check: still below the displayed object (not below the camera),
    // so it stays; this is what the display relies on for every state it makes.
    UI3DDisplayRendererState* heroState = State(hero);
    ASSERT_NE(nullptr, heroState);
    EXPECT_FALSE(heroState->CheckPlace());
    EXPECT_FALSE(State(cape)->CheckPlace());
    EXPECT_EQ(kDisplayLayer, hero->GetLayer());
    // Back active: met again, the existing state is reused.
    UI3DDisplayRendererState* capeState = State(cape);
    cape->Activate();
    sync->OnPreCull();
    EXPECT_EQ(2u, sync->entries.size());
    EXPECT_EQ(capeState, State(cape));
    // The target change restores inactive children too.
    cape->Deactivate(kNormalDeactivate);
    sync->SetTarget(nullptr);
    EXPECT_EQ(4, cape->GetLayer());
    EXPECT_EQ(3, hero->GetLayer());
}

TEST_F(LayerSyncTest, StateThatLeftTheHierarchyOrLostItsSyncRestoresItself)
{
    GameObject* hero = Part("Hero", nullptr, 3, nullptr);
    GameObject* sword = Part("Sword", hero, 4, nullptr);
    GameObject* shield = Part("Shield", hero, 5, nullptr);
    sync->SetTarget(M(hero));
    sync->OnPreCull();
    // The sword is handed to something outside: the walk drops it without restoring.
    sword->GetTransform().SetParent(nullptr, WorldPositionStays);
    ui.objects.push_back(sword);
    sync->OnPreCull();
    EXPECT_EQ(kDisplayLayer, sword->GetLayer());
    // Its own check, made every frame, puts it back; the states still inside stay.
    ui.Frame();
    EXPECT_EQ(4, sword->GetLayer());
    EXPECT_EQ(kDisplayLayer, shield->GetLayer());
    EXPECT_EQ(kDisplayLayer, hero->GetLayer());
    // Without a target, no place holds.
    UI3DDisplayRendererState* shieldState = State(shield);
    sync->target = nullptr;
    EXPECT_TRUE(shieldState->CheckPlace());
    EXPECT_EQ(5, shield->GetLayer());
    // Restoring twice does nothing (the renderer is forgotten).
    shield->SetLayer(1);
    shieldState->Restore();
    EXPECT_EQ(1, shield->GetLayer());
}

TEST_F(LayerSyncTest, SharedTextureGetsTheBiasOnceAndTheFirstStateHoldsTheUnsyncedValue)
{
    managed::Ref<managed::Object> shared = displaytestsupport::MakeTexture();
    displaytestsupport::SetMipBias(shared.Get(), 0.5f);
    GameObject* hero = Part("Hero", nullptr, 3, shared.Get());
    GameObject* hat = Part("Hat", hero, 3, shared.Get());
    sync->SetTarget(M(hero));
    sync->OnPreCull();
    EXPECT_FLOAT_EQ(-5.0f, displaytestsupport::MipBias(shared.Get()));
    EXPECT_FLOAT_EQ(0.5f, State(hero)->savedMipMapBias);
    EXPECT_FLOAT_EQ(-5.0f, State(hat)->savedMipMapBias);
    // Restored in the order of attachment, the hat's -5 would be the last word.
    State(hero)->Restore();
    State(hat)->Restore();
    EXPECT_FLOAT_EQ(-5.0f, displaytestsupport::MipBias(shared.Get()));
    // A switch restores in the walk's reverse order, so the first-attached state goes last.
    displaytestsupport::SetMipBias(shared.Get(), 0.5f);
    GameObject* other = Part("Other", nullptr, 3, nullptr);
    sync->SetTarget(M(other));
    sync->SetTarget(M(hero));
    sync->OnPreCull();
    EXPECT_FLOAT_EQ(-5.0f, displaytestsupport::MipBias(shared.Get()));
    sync->SetTarget(M(other));
    EXPECT_FLOAT_EQ(0.5f, displaytestsupport::MipBias(shared.Get()));
}
