// LOD groups on the object model: defaults and resets, the manager's entries (switch distances
// and fade codes), registration with swap-removal, renderer claiming and scene-node masks,
// the limits and warnings, transform tracking and the per-camera data's lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "engine/graphics/lod/LODGroup.h"
#include "engine/graphics/lod/LODGroupManager.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/renderer/RendererScene.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "tests/engine/graphics/camera/GraphicsObjectTestSupport.h"

namespace lodgroupobjecttests
{
double g_Now = 10.0;
double TestClock()
{
    return g_Now;
}
const Object* g_Billboard = nullptr;
bool IsTestBillboard(const Object& renderer)
{
    return &renderer == g_Billboard;
}

class LODGroupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallRendererSceneServices();
        InstallLODGroupServices();
        CreateLODGroupManager();
        GetLODModuleHooks().clock = &TestClock;
        GetLODModuleHooks().isBillboardRenderer = &IsTestBillboard;
        g_Now = 10.0;
        g_Billboard = nullptr;
        ASSERT_NE(GetLODGroupManager(), nullptr);
    }
    void TearDown() override
    {
        for (GameObject* go : m_Made)
            DestroyObjectImmediate(go, true);
        m_Made.clear();
        GetRendererScene().ApplyPendingChanges();
        EXPECT_EQ(GetLODGroupManager()->GetEntryCount(), 1u);
        DestroyLODGroupManager();
        GetLODModuleHooks() = LODModuleHooks();
        UninstallRendererSceneServices();
    }
    GameObject* MakeObject(const char* name)
    {
        GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        go->Reset();
        go->SetName(name);
        Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        go->AddComponentInternal(t);
        go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        go->Activate();
        m_Made.push_back(go);
        return go;
    }
    LODGroup* MakeGroup(const char* name = "group")
    {
        GameObject* go = MakeObject(name);
        LODGroup* group = static_cast<LODGroup*>(Object::Produce(&TypeStorage::LODGroup, 0, kMemBaseObject, kCreateObjectDefault));
        group->Reset();
        go->AddComponentInternal(group);
        return group;
    }
    // A group of size 2 with levels down to 0.6, 0.3 and 0.1 of the view's height; its entry.
    uint32_t MakeThreeLevelGroup()
    {
        LODGroup* group = MakeGroup();
        group->SetSize(2.0f);
        const LOD levels[3] = {Level(0.6f, 0.0f), Level(0.3f, 0.0f), Level(0.1f, 0.0f)};
        group->SetLODs(levels, 3);
        return uint32_t(group->GetLODGroupIndex());
    }
    Renderer* MakeRenderer(const char* name = "r")
    {
        GameObject* go = MakeObject(name);
        Renderer* r = static_cast<Renderer*>(Object::Produce(&TypeStorage::MeshRenderer, 0, kMemBaseObject, kCreateObjectDefault));
        r->Reset();
        r->ResetToContext();
        go->AddComponentInternal(r);
        r->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        GetRendererScene().ApplyPendingChanges();
        return r;
    }
    static LOD Level(float height, float width, std::vector<Renderer*> renderers = {})
    {
        LOD lod;
        lod.screenRelativeHeight = height;
        lod.fadeTransitionWidth = width;
        for (Renderer* r : renderers)
            lod.renderers.push_back(LODRenderer{r->GetInstanceID()});
        return lod;
    }
    static const LODGroupEntry& EntryOf(const LODGroup& group)
    {
        return GetLODGroupManager()->GetEntry(uint32_t(group.GetLODGroupIndex()));
    }
    static RendererSceneNode& NodeOf(const Renderer& r) { return GetRendererScene().GetNodes()[r.GetSceneHandle()]; }
    std::vector<GameObject*> m_Made;
};

TEST_F(LODGroupTest, DefaultsResetsAndTheEightLevelCut)
{
    LODGroup* group = MakeGroup();
    EXPECT_EQ(group->GetFadeMode(), kLODFadeNone);
    EXPECT_FALSE(group->GetAnimateCrossFading());
    EXPECT_TRUE(group->GetEnabled());
    EXPECT_EQ(group->GetLODCount(), 0);
    EXPECT_EQ(group->GetLODGroupIndex(), 1); // registered on activation, with no levels
    group->ResetToDefaultLODs();
    ASSERT_EQ(group->GetLODCount(), 3);
    EXPECT_FLOAT_EQ(group->GetLOD(0).screenRelativeHeight, 0.6f);
    EXPECT_FLOAT_EQ(group->GetLOD(2).screenRelativeHeight, 0.1f);

    group->SetFadeMode(kLODFadeCrossFade);
    group->SetSize(4.0f);
    group->Reset();
    EXPECT_EQ(group->GetFadeMode(), kLODFadeCrossFade);
    EXPECT_EQ(group->GetSize(), 1.0f);
    EXPECT_EQ(group->GetLODCount(), 0);

    std::vector<LOD> eleven(11, Level(0.5f, 0.0f));
    group->GetLODs().assign(eleven.data(), eleven.data() + eleven.size());
    group->CheckConsistency();
    EXPECT_EQ(group->GetLODCount(), 8);

    // The legacy per-level fade modes: 1 is percentage, 2 cross-fade, others keep the mode.
    const LOD legacy[1] = {Level(0.4f, 0.1f)};
    const int32_t modes[3][1] = {{1}, {2}, {0}};
    const int32_t expected[3] = {kLODFadePercentage, kLODFadeCrossFade, kLODFadeCrossFade};
    for (int i = 0; i < 3; ++i)
    {
        group->ConvertLegacyLODs(legacy, modes[i], 1);
        EXPECT_EQ(group->GetFadeMode(), expected[i]);
        EXPECT_EQ(group->GetLODCount(), 1);
    }
}

TEST_F(LODGroupTest, WorldScaleReferencePointAndLocalBounds)
{
    LODGroup* group = MakeGroup();
    Transform* t = group->GetGameObject().QueryTransform();
    t->SetLocalScale(Vector3f(-3.0f, 2.0f, 0.5f));
    t->SetLocalPosition(Vector3f(1.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(group->GetWorldSpaceScale(), 3.0f);
    group->SetLocalReferencePoint(Vector3f(1.0f, 1.0f, 0.0f));
    EXPECT_EQ(group->GetWorldReferencePoint(), Vector3f(-2.0f, 2.0f, 0.0f));
    // Renderers without a mesh give no box: the empty one.
    Renderer* r = MakeRenderer();
    const LOD levels[1] = {Level(0.5f, 0.0f, {r})};
    group->SetLODs(levels, 1);
    MinMaxAABB box;
    group->CalculateLocalBounds(box);
    EXPECT_TRUE(std::isinf(box.min.x) && box.min.x > 0.0f);
    EXPECT_TRUE(std::isinf(box.max.x) && box.max.x < 0.0f);
}

TEST_F(LODGroupTest, SwitchDistancesAndFadeCodes)
{
    LODGroup* group = MakeGroup();
    Renderer* a = MakeRenderer("a");
    Renderer* b = MakeRenderer("b");

    // Cross-fade by distance bands: distances 1.6667 and 3.3333, band 1.6667 - 1 / 0.8.
    group->SetFadeMode(kLODFadeCrossFade);
    const LOD bands[2] = {Level(0.6f, 0.5f), Level(0.3f, 0.0f)};
    group->SetLODs(bands, 2);
    const LODGroupEntry* e = &EntryOf(*group);
    EXPECT_EQ(e->lodCount, 2);
    EXPECT_NEAR(e->switchDistances[0], 1.6667f, 1e-4f);
    EXPECT_NEAR(e->switchDistances[1], 3.3333f, 1e-4f);
    EXPECT_NEAR(e->largestDistance, 3.3333f, 1e-4f);
    EXPECT_NEAR(LODFadeFloat(e->fadeCodes[0]), 0.4167f, 1e-4f);
    EXPECT_EQ(e->fadeCodes[1], 0u);

    // Percentage with animation: a single billboard in the last level moves the first fading
    // level one up.
    struct Case
    {
        std::vector<Renderer*> last;
        uint32_t codes[3];
    };
    g_Billboard = a;
    const Case cases[] = {
        {{a}, {kLODFadePercentageTag, kLODFadeAnimatedTag, kLODFadeAnimatedBothTag}},
        {{a, b}, {kLODFadePercentageTag, kLODFadePercentageTag, kLODFadeAnimatedTag}},
    };
    group->SetFadeMode(kLODFadePercentage);
    group->SetAnimateCrossFading(true);
    for (const Case& c : cases)
    {
        const LOD levels[3] = {Level(0.6f, 0.0f), Level(0.3f, 0.0f), Level(0.1f, 0.0f, c.last)};
        group->SetLODs(levels, 3);
        e = &EntryOf(*group);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(e->fadeCodes[j], c.codes[j]) << j;
    }

    // A zero scale: every distance and code 0.
    group->GetGameObject().QueryTransform()->SetLocalScale(Vector3f(0.0f, 0.0f, 0.0f));
    group->RefreshManagerEntry();
    e = &EntryOf(*group);
    for (int j = 0; j < 3; ++j)
    {
        EXPECT_EQ(e->switchDistances[j], 0.0f);
        EXPECT_EQ(e->fadeCodes[j], 0u);
    }
    EXPECT_EQ(e->largestDistance, 0.0f);
}

TEST_F(LODGroupTest, EightLevelsWarnAboutCullingAndLongerListsAreCut)
{
    LODGroup* group = MakeGroup("eight");
    Renderer* r = MakeRenderer();
    group->SetFadeMode(kLODFadeCrossFade);
    std::vector<LOD> levels;
    for (int j = 0; j < 8; ++j)
        levels.push_back(Level(0.8f - 0.1f * float(j), 0.2f, j == 7 ? std::vector<Renderer*>{r} : std::vector<Renderer*>{}));
    const std::string log = graphicsobjecttestsupport::CaptureLogOf([&] { group->SetLODs(levels.data(), 8); });
    EXPECT_NE(log.find("Cross-fading from LOD7 to Culled is disabled."), std::string::npos) << log;
    EXPECT_EQ(EntryOf(*group).fadeCodes[7], 0u);
    EXPECT_NE(EntryOf(*group).fadeCodes[6], 0u);

    // A script's list of ten levels: the entry holds the first eight, and only those mark nodes.
    levels.push_back(Level(0.05f, 0.0f, {r}));
    levels.push_back(Level(0.01f, 0.0f, {r}));
    levels[7].renderers.clear();
    group->SetLODs(levels.data(), 10);
    EXPECT_EQ(EntryOf(*group).lodCount, 8);
    EXPECT_NEAR(EntryOf(*group).largestDistance, 1.0f / 0.1f, 1e-4f);
    EXPECT_EQ(r->GetLODGroup(), nullptr);
}

TEST_F(LODGroupTest, RegistrationSwapRemoveAndRendererNodes)
{
    LODGroupManager& manager = *GetLODGroupManager();
    LODGroup* groups[3];
    Renderer* renderers[3];
    for (int i = 0; i < 3; ++i)
    {
        groups[i] = MakeGroup();
        renderers[i] = MakeRenderer();
        const LOD levels[1] = {Level(0.5f, 0.0f, {renderers[i]})};
        groups[i]->SetLODs(levels, 1);
        EXPECT_EQ(groups[i]->GetLODGroupIndex(), i + 1);
        EXPECT_EQ(renderers[i]->GetLODGroup(), groups[i]);
        EXPECT_EQ(NodeOf(*renderers[i]).lodIndexAndFlags & 0x0FFFFFFFu, uint32_t(i + 1));
        EXPECT_EQ(NodeOf(*renderers[i]).lodMask, 1);
    }
    // A camera's data: mark the third group's mask to see it move.
    CameraLODParameters parameters;
    const uint8_t* masks = nullptr;
    const float* fades = nullptr;
    uint32_t count = 0;
    const Camera* camera = reinterpret_cast<const Camera*>(&parameters);
    manager.GetCameraLODData(parameters, camera, 0.1f, masks, fades, count);
    ASSERT_EQ(count, 4u);
    manager.FindCameraData(camera)->masks[3] = 0x5A;

    groups[0]->SetEnabled(false);
    EXPECT_EQ(groups[0]->GetLODGroupIndex(), 0);
    EXPECT_EQ(renderers[0]->GetLODGroup(), nullptr);
    EXPECT_EQ(NodeOf(*renderers[0]).lodIndexAndFlags & 0x0FFFFFFFu, 0u);
    EXPECT_EQ(NodeOf(*renderers[0]).lodMask, 0);
    EXPECT_EQ(groups[2]->GetLODGroupIndex(), 1);
    EXPECT_EQ(NodeOf(*renderers[2]).lodIndexAndFlags & 0x0FFFFFFFu, 1u);
    EXPECT_EQ(manager.GetEntry(1).group, groups[2]);
    EXPECT_EQ(manager.FindCameraData(camera)->masks.size(), 3u);
    EXPECT_EQ(manager.FindCameraData(camera)->masks[1], 0x5A);

    // Enabling again appends it; re-entering the scene refills the node.
    groups[0]->SetEnabled(true);
    EXPECT_EQ(groups[0]->GetLODGroupIndex(), 3);
    renderers[0]->GetGameObject().Deactivate();
    renderers[0]->GetGameObject().Activate();
    GetRendererScene().ApplyPendingChanges();
    EXPECT_EQ(NodeOf(*renderers[0]).lodIndexAndFlags & 0x0FFFFFFFu, 3u);
    EXPECT_EQ(NodeOf(*renderers[0]).lodMask, 1);

    // A destroyed renderer leaves the claimed list.
    GameObject* gone = &renderers[1]->GetGameObject();
    m_Made.erase(std::find(m_Made.begin(), m_Made.end(), gone));
    DestroyObjectImmediate(gone, true);
    EXPECT_TRUE(groups[1]->GetCachedRenderers().empty());
}

TEST_F(LODGroupTest, SharedRenderersMasksAndTheTwoGroupsWarning)
{
    LODGroup* first = MakeGroup("first");
    LODGroup* second = MakeGroup("second");
    Renderer* shared = MakeRenderer("shared");
    Renderer* other = MakeRenderer("other");
    const LOD levels[3] = {Level(0.6f, 0.0f, {shared}), Level(0.3f, 0.0f, {other}), Level(0.1f, 0.0f, {shared})};
    first->SetLODs(levels, 3);
    EXPECT_EQ(NodeOf(*shared).lodMask, 0b101);
    EXPECT_EQ(NodeOf(*other).lodMask, 0b010);
    uint32_t index = 0;
    uint8_t mask = 0;
    first->GetLODGroupIndexAndMask(*shared, index, mask);
    EXPECT_EQ(index, uint32_t(first->GetLODGroupIndex()));
    EXPECT_EQ(mask, 0b101);

    const LOD theirs[1] = {Level(0.5f, 0.0f, {shared})};
    const std::string log = graphicsobjecttestsupport::CaptureLogOf([&] { second->SetLODs(theirs, 1); });
    EXPECT_NE(log.find("Renderer 'shared' is registered with more than one LODGroup ('second' and 'first')."),
              std::string::npos)
        << log;
    EXPECT_EQ(shared->GetLODGroup(), first);
    EXPECT_EQ(NodeOf(*shared).lodMask, 0b101);

    // Loading claims the renderers once: one warning, and the claims come out as before.
    const std::string loaded =
        graphicsobjecttestsupport::CaptureLogOf([&] { second->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad); });
    size_t warnings = 0;
    for (size_t at = loaded.find("is registered with more than one LODGroup"); at != std::string::npos;
         at = loaded.find("is registered with more than one LODGroup", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u) << loaded;
    EXPECT_NE(second->GetLODGroupIndex(), 0);
    EXPECT_TRUE(second->GetCachedRenderers().empty());
    EXPECT_EQ(shared->GetLODGroup(), first);
    first->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    EXPECT_EQ(first->GetCachedRenderers().size(), 2u);
    EXPECT_EQ(NodeOf(*shared).lodMask, 0b101);
    EXPECT_EQ(NodeOf(*other).lodMask, 0b010);
    EXPECT_EQ(NodeOf(*shared).lodIndexAndFlags & 0x0FFFFFFFu, uint32_t(first->GetLODGroupIndex()));
}

TEST_F(LODGroupTest, FullManagerRefusesWithAWarning)
{
    GetLODGroupManager()->SetEntryLimitForTests(2);
    LODGroup* first = MakeGroup();
    EXPECT_EQ(first->GetLODGroupIndex(), 1);
    Renderer* r = MakeRenderer();
    LODGroup* second = nullptr;
    const std::string log = graphicsobjecttestsupport::CaptureLogOf([&] { second = MakeGroup("late"); });
    EXPECT_NE(log.find("Reaching maximum allowed number of LODGroups. Skipping."), std::string::npos) << log;
    EXPECT_EQ(second->GetLODGroupIndex(), 0);
    const LOD levels[1] = {Level(0.5f, 0.0f, {r})};
    second->SetLODs(levels, 1);
    EXPECT_EQ(r->GetLODGroup(), nullptr);
    EXPECT_EQ(NodeOf(*r).lodMask, 0);
    EXPECT_EQ(GetLODGroupManager()->GetEntryCount(), 2u);
    GetLODGroupManager()->SetEntryLimitForTests(kMaximumLODGroupEntries);
}

TEST_F(LODGroupTest, CameraDataSelectionTimingAndStaleness)
{
    LODGroupManager& manager = *GetLODGroupManager();
    LODGroup* group = MakeGroup();
    group->SetSize(2.0f);
    const LOD levels[3] = {Level(0.6f, 0.0f), Level(0.3f, 0.0f), Level(0.1f, 0.0f)};
    group->SetLODs(levels, 3);
    const uint32_t index = uint32_t(group->GetLODGroupIndex());

    CameraLODParameters parameters;
    parameters.fieldOfView = 60.0f;
    parameters.cameraPosition = Vector3f(0.0f, 0.0f, -10.0f);
    const Camera* camera = reinterpret_cast<const Camera*>(&manager);
    const uint8_t* masks = nullptr;
    const float* fades = nullptr;
    uint32_t count = 0;
    manager.GetCameraLODData(parameters, camera, 0.02f, masks, fades, count);
    EXPECT_EQ(masks[index], 0b100) << index << " " << count << " " << EntryOf(*group).worldSize << " " << EntryOf(*group).largestDistance << " " << EntryOf(*group).worldReferencePoint.z;

    // Within 0.001 seconds the arrays are returned unchanged.
    parameters.cameraPosition = Vector3f(0.0f, 0.0f, -2.0f);
    g_Now += 0.0005;
    manager.GetCameraLODData(parameters, camera, 0.02f, masks, fades, count);
    EXPECT_EQ(masks[index], 0b100);
    g_Now += 0.001;
    manager.GetCameraLODData(parameters, camera, 0.02f, masks, fades, count);
    EXPECT_EQ(masks[index], 0b001);

    // The maximum level and the bias.
    manager.SetMaximumLODLevel(1);
    g_Now += 0.01;
    manager.GetCameraLODData(parameters, camera, 0.02f, masks, fades, count);
    EXPECT_EQ(masks[index], 0b010);
    manager.SetMaximumLODLevel(0);
    // Half the bias: twice the distance value (4.62), the middle level.
    manager.SetLODBias(0.5f);
    g_Now += 0.01;
    manager.GetCameraLODData(parameters, camera, 0.02f, masks, fades, count);
    EXPECT_EQ(masks[index], 0b010);
    manager.SetLODBias(1.0f);
    // Orthographic: the size alone decides (2 x 1.5 = 3 < 3.333).
    parameters.orthographic = true;
    parameters.orthoSize = 1.5f;
    parameters.cameraPosition = Vector3f(0.0f, 0.0f, -1000.0f);
    g_Now += 0.01;
    manager.GetCameraLODData(parameters, camera, 0.02f, masks, fades, count);
    EXPECT_EQ(masks[index], 0b001);

    // Not queried for longer than the cross-fade duration: dropped.
    g_Now += 0.4;
    manager.RemoveStaleCameraData();
    EXPECT_EQ(manager.GetCameraDataCount(), 1u);
    g_Now += 0.2;
    manager.RemoveStaleCameraData();
    EXPECT_EQ(manager.GetCameraDataCount(), 0u);
    manager.GetCameraLODData(parameters, camera, 0.02f, masks, fades, count);
    manager.RemoveCameraData(camera);
    EXPECT_EQ(manager.GetCameraDataCount(), 0u);
}

// An orthographic camera's LOD level against the view's height on screen: a group of size 2 with
// levels down to 0.6, 0.3 and 0.1 of the view's height shows the level its share 2 / (2 |size| x
// bias) reaches, culled (no level) below the last. A negative size draws the view turned half a turn, at the
// same scale.
TEST_F(LODGroupTest, AnOrthographicCamerasLevelFollowsTheHeightItsSizeShows)
{
    LODGroupManager& manager = *GetLODGroupManager();
    const uint32_t index = MakeThreeLevelGroup();
    const Camera* camera = reinterpret_cast<const Camera*>(&manager);
    const struct
    {
        float size;
        float bias;
    } rows[] = {{1.5f, 1}, {-1.5f, 1}, {2.5f, 1}, {-2.5f, 1}, {6, 1}, {-6, 1}, {20, 1}, {-20, 1}, {2.5f, 0.5f}, {-2.5f, 0.5f}};
    int failed = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "size " << row.size << " bias " << row.bias);
        manager.SetLODBias(row.bias);
        CameraLODParameters parameters;
        parameters.orthographic = true;
        parameters.orthoSize = row.size;
        parameters.cameraPosition = Vector3f(0.0f, 0.0f, -50.0f);
        g_Now += 0.01;
        const uint8_t* masks = nullptr;
        const float* fades = nullptr;
        uint32_t count = 0;
        manager.GetCameraLODData(parameters, camera, 0.0f, masks, fades, count);
        const double share = 2.0 / (2.0 * std::fabs(double(row.size)) / double(row.bias));
        const uint8_t expected = share >= 0.6 ? 0b001 : share >= 0.3 ? 0b010 : share >= 0.1 ? 0b100 : 0;
        EXPECT_EQ(masks[index], expected);
        failed += masks[index] != expected ? 1 : 0;
    }
    EXPECT_EQ(failed, 0) << "rows showing another level than the height";
    manager.SetLODBias(1.0f);
    manager.RemoveCameraData(camera);
}

TEST_F(LODGroupTest, EntriesFollowTransformChanges)
{
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    ASSERT_NE(dispatch, nullptr);
    LODGroup* group = MakeGroup();
    const LOD levels[1] = {Level(0.5f, 0.0f)};
    group->SetLODs(levels, 1);
    GetLODGroupManager()->UpdateFromTransformChanges();
    Transform* t = group->GetGameObject().QueryTransform();
    t->SetLocalPosition(Vector3f(5.0f, 0.0f, 0.0f));
    GetLODGroupManager()->UpdateFromTransformChanges();
    EXPECT_EQ(EntryOf(*group).worldReferencePoint, Vector3f(5.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(EntryOf(*group).worldSize, 1.0f);
    t->SetLocalScale(Vector3f(1.0f, 4.0f, 1.0f));
    GetLODGroupManager()->UpdateFromTransformChanges();
    EXPECT_FLOAT_EQ(EntryOf(*group).worldSize, 4.0f);
    EXPECT_FLOAT_EQ(EntryOf(*group).switchDistances[0], 8.0f);
}
} // namespace lodgroupobjecttests

namespace lodgroupobjecttests
{
struct OldRenderer
{
    int32_t id = 0;
    static const char* GetTypeString() { return "LODRenderer"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        struct Reference
        {
            int32_t* id;
            static const char* GetTypeString() { return "PPtr<Renderer>"; }
            void Transfer(TransferFunction& t) { t.TransferPPtr(*id); }
        } reference{&id};
        transfer.Transfer(reference, "renderer");
    }
};
// A level as version-1 data stored it.
struct OldLOD
{
    float height = 0.0f;
    int32_t fadeMode = 0;
    float width = 0.0f;
    dynamic_array<OldRenderer> renderers;
    static const char* GetTypeString() { return "LODStruct50"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(height, "screenRelativeHeight");
        transfer.Transfer(fadeMode, "fadeMode");
        transfer.Transfer(width, "fadeTransitionWidth");
        transfer.Transfer(renderers, "renderers");
        transfer.Align();
    }
};
struct OldLODGroup
{
    Vector3f point = Vector3f(1, 2, 3);
    float size = 5.0f;
    int32_t fadeMode = 1;
    bool animate = false;
    dynamic_array<OldLOD> lods;
    bool enabled = true;
    static const char* GetTypeString() { return "LODGroup"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(point, "m_LocalReferencePoint");
        transfer.Transfer(size, "m_Size");
        transfer.Transfer(fadeMode, "m_FadeMode");
        transfer.Transfer(animate, "m_AnimateCrossFading");
        transfer.Align();
        transfer.Transfer(lods, "m_LODs");
        transfer.Align();
        transfer.Transfer(enabled, "m_Enabled");
        transfer.Align();
    }
};

// Reads the old form into `group` through the type-tree reader.
void ReadOld(OldLODGroup& old, LODGroup& group)
{
    TypeTree stored;
    {
        TypeTreeBuildTransfer build(0, stored, &old, int32_t(sizeof(old)));
        build.Transfer(old, "Base");
    }
    dynamic_array<uint8_t> buffer;
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        write.Transfer(old, "Base");
        write.GetCachedWriter().CompleteWriting();
    }
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer read;
    read.InitRead(stored.Root(), 0, buffer.size(), 0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    read.BeginTransfer("Base", "LODGroup", nullptr, 0);
    group.Transfer(read);
    read.EndTransfer();
    EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
    read.GetCachedReader().End();
}
} // namespace lodgroupobjecttests

using lodgroupobjecttests::LODGroupTest;

TEST_F(LODGroupTest, StoredFormRoundTrip)
{
    LODGroup* group = MakeGroup();
    Renderer* r = MakeRenderer();
    group->SetLocalReferencePoint(Vector3f(1, 2, 3));
    group->SetSize(4.0f);
    group->SetFadeMode(kLODFadePercentage);
    group->SetAnimateCrossFading(true);
    const LOD levels[2] = {Level(0.5f, 0.25f, {r, r}), Level(0.125f, 0.0f)};
    group->SetLODs(levels, 2);
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    WriteObjectToBuffer(*group, buffer);
    LODGroup* copy = MakeGroup("copy");
    ReadObjectFromBuffer(*copy, buffer);
    EXPECT_EQ(copy->GetLocalReferencePoint(), Vector3f(1, 2, 3));
    EXPECT_EQ(copy->GetSize(), 4.0f);
    EXPECT_EQ(copy->GetFadeMode(), kLODFadePercentage);
    EXPECT_TRUE(copy->GetAnimateCrossFading());
    ASSERT_EQ(copy->GetLODCount(), 2);
    EXPECT_EQ(copy->GetLOD(0).fadeTransitionWidth, 0.25f);
    ASSERT_EQ(copy->GetLOD(0).renderers.size(), 2u);
    EXPECT_EQ(copy->GetLOD(0).renderers[1].renderer, r->GetInstanceID());
    EXPECT_EQ(copy->GetLOD(1).screenRelativeHeight, 0.125f);
    EXPECT_TRUE(copy->GetEnabled());
}

TEST_F(LODGroupTest, VersionOneLevelsTakeTheFirstLevelsFadeMode)
{
    struct Case
    {
        int32_t storedMode;
        int32_t firstLevelMode;
        int32_t expected;
    };
    const Case cases[] = {{0, 1, kLODFadePercentage}, {0, 2, kLODFadeCrossFade}, {1, 0, kLODFadeCrossFade}};
    for (const Case& c : cases)
    {
        lodgroupobjecttests::OldLODGroup old;
        old.fadeMode = c.storedMode;
        old.lods.resize(2);
        old.lods[0].height = 0.5f;
        old.lods[0].fadeMode = c.firstLevelMode;
        old.lods[0].width = 0.3f;
        old.lods[0].renderers.resize(1);
        old.lods[0].renderers[0].id = 77;
        old.lods[1].height = 0.1f;
        old.lods[1].fadeMode = 2; // only the first level's mode counts
        LODGroup* group = MakeGroup();
        lodgroupobjecttests::ReadOld(old, *group);
        EXPECT_EQ(group->GetFadeMode(), c.expected) << c.storedMode << " " << c.firstLevelMode;
        ASSERT_EQ(group->GetLODCount(), 2);
        EXPECT_EQ(group->GetLOD(0).screenRelativeHeight, 0.5f);
        EXPECT_EQ(group->GetLOD(0).fadeTransitionWidth, 0.3f);
        ASSERT_EQ(group->GetLOD(0).renderers.size(), 1u);
        EXPECT_EQ(group->GetLOD(0).renderers[0].renderer, 77);
        EXPECT_EQ(group->GetSize(), 5.0f);
        EXPECT_EQ(group->GetLocalReferencePoint(), Vector3f(1, 2, 3));
    }
    // An empty legacy list leaves the levels and the mode as they are.
    lodgroupobjecttests::OldLODGroup empty;
    empty.fadeMode = 2;
    LODGroup* group = MakeGroup();
    group->ResetToDefaultLODs();
    lodgroupobjecttests::ReadOld(empty, *group);
    EXPECT_EQ(group->GetFadeMode(), kLODFadePercentage);
    EXPECT_EQ(group->GetLODCount(), 3);
}

TEST_F(LODGroupTest, QualityLevelsPushBiasAndMaximumLevelIntoTheGlobalManager)
{
    const QualitySettingsHooks& quality = GetQualitySettingsHooks();
    ASSERT_NE(quality.setLODBias, nullptr);
    ASSERT_NE(quality.setMaximumLODLevel, nullptr);
    EXPECT_TRUE(quality.setLODBias(0.75f));
    EXPECT_TRUE(quality.setMaximumLODLevel(2));
    EXPECT_EQ(GetLODGroupManager()->GetLODBias(), 0.75f);
    EXPECT_EQ(GetLODGroupManager()->GetMaximumLODLevel(), 2);
    DestroyLODGroupManager();
    EXPECT_FALSE(quality.setLODBias(1.0f)); // no manager: the absent answer
    CreateLODGroupManager();
}

namespace lodgroupobjecttests
{
// The level each camera shows, against a model in doubles: the group's share of the view's height
// H = size x largest |world scale| / (2 tan(fov / 2) x distance) x bias (orthographic: / (2 |size|)),
// the first level from the maximum level on whose height H exceeds (NaN never), none: culled.
// Groups hold stored or C++-set heights (out of order, equal, above 1, 0, negative, NaN), scales
// (negative too), and are asked by several cameras in turn: a perspective one, an orthographic
// one and one whose field of view changes between frames.
TEST_F(LODGroupTest, EveryCamerasLevelFollowsTheHeightModelForStoredHeights)
{
    LODGroupManager& manager = *GetLODGroupManager();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct GroupRow
    {
        std::vector<float> heights;
        float size;
        Vector3f scale;
        Vector3f position;
    };
    const GroupRow groups[] = {
        {{0.6f, 0.3f, 0.1f}, 2.0f, Vector3f(1, 1, 1), Vector3f(0, 0, 0)},
        {{0.3f, 0.6f, 0.1f}, 2.0f, Vector3f(1, 1, 1), Vector3f(3, 0, 0)},
        {{0.5f, 0.5f, 0.05f}, 1.0f, Vector3f(2, 2, 2), Vector3f(0, 4, 0)},
        {{1.5f, 0.2f}, 3.0f, Vector3f(-1, 1, 1), Vector3f(-3, 0, 0)},
        {{0.4f, 0.0f}, 1.0f, Vector3f(1, -3, 1), Vector3f(0, -4, 0)},
        {{0.4f, -0.2f}, 1.0f, Vector3f(1, 1, 1), Vector3f(6, 0, 0)},
        {{nan, 0.3f, 0.02f}, 2.0f, Vector3f(1, 1, 1), Vector3f(-6, 0, 0)},
        {{0.5f, nan}, 2.0f, Vector3f(0.5f, 0.5f, -0.5f), Vector3f(0, 0, 5)},
        {{0.25f}, 4.0f, Vector3f(1, 1, 1), Vector3f(0, 0, -5)},
    };
    std::vector<uint32_t> index;
    for (const GroupRow& g : groups)
    {
        LODGroup* group = MakeGroup();
        Transform* t = group->GetGameObject().QueryTransform();
        t->SetPosition(g.position);
        t->SetLocalScale(g.scale);
        group->SetSize(g.size);
        std::vector<LOD> levels;
        for (float h : g.heights)
            levels.push_back(Level(h, 0.0f));
        group->SetLODs(levels.data(), int(levels.size()));
        index.push_back(uint32_t(group->GetLODGroupIndex()));
    }
    manager.UpdateFromTransformChanges();
    struct CameraRow
    {
        int camera; // which camera asks
        bool orthographic;
        float fovOrSize;
        Vector3f position;
        float bias;
        int maximumLevel;
    };
    const CameraRow cameras[] = {
        {0, false, 60, Vector3f(0, 0, -4), 1, 0},   {1, true, 2.5f, Vector3f(0, 0, -40), 1, 0},
        {2, false, 60, Vector3f(0, 0, -12), 1, 0},  {2, false, 10, Vector3f(0, 0, -12), 1, 0},
        {0, false, 60, Vector3f(0, 0, -30), 1, 0},  {1, true, 9, Vector3f(0, 0, -40), 1, 0},
        {0, false, 60, Vector3f(0, 0, -8), 2, 0},   {2, false, 90, Vector3f(1, 2, -3), 0.5f, 0},
        {0, false, 60, Vector3f(0, 0, -4), 1, 1},   {1, true, -4, Vector3f(0, 0, 40), 1, 2},
        {2, false, 40, Vector3f(0, 0, -60), 1, 0},  {0, false, 170, Vector3f(0, 0, -2), 1, 0},
    };
    int failed = 0;
    for (const CameraRow& row : cameras)
    {
        const Camera* camera = reinterpret_cast<const Camera*>(&index[size_t(row.camera)]);
        manager.SetLODBias(row.bias);
        manager.SetMaximumLODLevel(row.maximumLevel);
        CameraLODParameters parameters;
        parameters.orthographic = row.orthographic;
        parameters.fieldOfView = row.orthographic ? 60.0f : row.fovOrSize;
        parameters.orthoSize = row.orthographic ? row.fovOrSize : 5.0f;
        parameters.cameraPosition = row.position;
        g_Now += 0.01;
        const uint8_t* masks = nullptr;
        const float* fades = nullptr;
        uint32_t count = 0;
        manager.GetCameraLODData(parameters, camera, 0.0f, masks, fades, count);
        for (size_t g = 0; g < std::size(groups); ++g)
        {
            const GroupRow& group = groups[g];
            const double scale = std::max({std::fabs(double(group.scale.x)), std::fabs(double(group.scale.y)),
                                           std::fabs(double(group.scale.z))});
            const double size = double(group.size) * scale;
            double share;
            if (row.orthographic)
                share = size / (2.0 * std::fabs(double(row.fovOrSize))) * double(row.bias);
            else
            {
                const Vector3f d = group.position - row.position;
                const double distance = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
                share = size / (2.0 * std::tan(double(row.fovOrSize) * 3.14159265358979 / 360.0) * distance) *
                        double(row.bias);
            }
            int level = -1;
            bool onEdge = false;
            for (int i = std::max(row.maximumLevel, 0); i < int(group.heights.size()); ++i)
            {
                const double h = double(group.heights[size_t(i)]);
                if (std::isnan(h))
                    continue;
                onEdge = onEdge || std::fabs(share - h) < 1e-4;
                if (share > h)
                {
                    level = i;
                    break;
                }
            }
            if (onEdge)
                continue;
            const uint8_t expected = level < 0 ? 0 : uint8_t(1u << level);
            SCOPED_TRACE(testing::Message() << "camera " << row.camera << (row.orthographic ? " ortho " : " fov ")
                                            << row.fovOrSize << " bias " << row.bias << " max " << row.maximumLevel
                                            << ", group " << g << " share " << share);
            EXPECT_EQ(int(masks[index[g]]), int(expected));
            failed += masks[index[g]] != expected ? 1 : 0;
        }
    }
    EXPECT_EQ(failed, 0) << "group and camera pairs showing another level than the model";
    manager.SetLODBias(1.0f);
    manager.SetMaximumLODLevel(0);
    for (uint32_t& i : index)
        manager.RemoveCameraData(reinterpret_cast<const Camera*>(&i));
}
} // namespace lodgroupobjecttests

namespace lodgroupobjecttests
{
// A group reparented and its parent moved, scaled (negatively too) and turned between frames: the
// manager's entry, read at the next culling, holds the world reference point and size worked out
// by hand (local point (1, 0, 0), size 2; the parent's scale 3 before the group joins it).
TEST_F(LODGroupTest, AReparentedGroupsEntryFollowsItsNewParentAtTheNextCulling)
{
    LODGroup* group = MakeGroup();
    group->SetSize(2.0f);
    group->SetLocalReferencePoint(Vector3f(1.0f, 0.0f, 0.0f));
    const LOD levels[1] = {Level(0.5f, 0.0f)};
    group->SetLODs(levels, 1);
    Transform* t = group->GetGameObject().QueryTransform();
    Transform* p = MakeObject("parent")->QueryTransform();
    p->SetLocalScale(Vector3f(3.0f, 3.0f, 3.0f));
    const float h = 0.70710678f;
    const struct
    {
        const char* step;
        std::function<void()> act;
        Vector3f point;
        float size;
    } rows[] = {
        {"joins, world values kept", [&] { t->SetParent(p, WorldPositionStays); }, Vector3f(1, 0, 0), 2.0f},
        {"leaves", [&] { t->SetParent(nullptr); }, Vector3f(1, 0, 0), 2.0f},
        {"joins, local values kept", [&] { t->SetParent(p, LocalValuesStay); }, Vector3f(3, 0, 0), 6.0f},
        {"parent moved", [&] { p->SetPosition(Vector3f(10, 0, 0)); }, Vector3f(13, 0, 0), 6.0f},
        {"parent scaled -5, 1, 1", [&] { p->SetLocalScale(Vector3f(-5, 1, 1)); }, Vector3f(5, 0, 0), 10.0f},
        {"parent turned a quarter about y", [&] { p->SetLocalRotation(Quaternionf(0, h, 0, h)); }, Vector3f(10, 0, 5),
         10.0f},
        {"leaves, local values kept", [&] { t->SetParent(nullptr, LocalValuesStay); }, Vector3f(1, 0, 0), 2.0f},
    };
    int failed = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.step);
        row.act();
        GetLODGroupManager()->UpdateFromTransformChanges();
        const LODGroupEntry& entry = EntryOf(*group);
        const bool same = Magnitude(entry.worldReferencePoint - row.point) < 1e-4f &&
                          std::fabs(entry.worldSize - row.size) < 1e-4f;
        EXPECT_TRUE(same) << entry.worldReferencePoint.x << "," << entry.worldReferencePoint.y << ","
                          << entry.worldReferencePoint.z << " size " << entry.worldSize;
        EXPECT_NEAR(entry.switchDistances[0], row.size / 0.5f, 1e-3f);
        failed += same ? 0 : 1;
    }
    EXPECT_EQ(failed, 0);
}
} // namespace lodgroupobjecttests

// A scene stores a group's reference point and size as written; the scripts' setters refuse ones
// that are no finite number, and a loaded group takes the defaults for them (the origin, size 1)
// instead of being culled by every camera for good. The group (levels down to 0.5 and 0.05) seen
// by a camera 10 in front of its object shows its second level whatever was stored.
TEST_F(LODGroupTest, AStoredReferencePointOrSizeThatIsNoNumberLoadsAsTheDefault)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        Vector3f point;
        float size;
        Vector3f pointRead;
        float sizeRead;
    } rows[] = {
        {Vector3f(0, 0, 0), 1.0f, Vector3f(0, 0, 0), 1.0f},     {Vector3f(0, 0, 5), 1.0f, Vector3f(0, 0, 5), 1.0f},
        {Vector3f(nan, 0, 0), 1.0f, Vector3f(0, 0, 0), 1.0f},   {Vector3f(0, inf, 0), 1.0f, Vector3f(0, 0, 0), 1.0f},
        {Vector3f(0, 0, -inf), 1.0f, Vector3f(0, 0, 0), 1.0f},  {Vector3f(0, 0, 0), nan, Vector3f(0, 0, 0), 1.0f},
        {Vector3f(nan, nan, nan), nan, Vector3f(0, 0, 0), 1.0f}, {Vector3f(0, 0, 0), 0.8f, Vector3f(0, 0, 0), 0.8f},
    };
    LODGroupManager& manager = *GetLODGroupManager();
    manager.SetLODBias(1.0f);
    manager.SetMaximumLODLevel(0);
    int n = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "point " << row.point.x << " " << row.point.y << " " << row.point.z
                                        << " size " << row.size);
        LODGroup* source = MakeGroup("stored");
        source->SetLocalReferencePoint(row.point);
        source->SetSize(row.size);
        const LOD levels[2] = {Level(0.5f, 0.0f), Level(0.05f, 0.0f)};
        source->SetLODs(levels, 2);
        dynamic_array<uint8_t> buffer(kMemTempAlloc);
        WriteObjectToBuffer(*source, buffer);
        source->SetEnabled(false);
        LODGroup* loaded = MakeGroup("loaded");
        ReadObjectFromBuffer(*loaded, buffer);
        loaded->CheckConsistency(); // as the load queue does
        loaded->RefreshManagerEntry();
        const Vector3f point = loaded->GetLocalReferencePoint();
        EXPECT_TRUE(point == row.pointRead) << point.x << " " << point.y << " " << point.z;
        EXPECT_EQ(loaded->GetSize(), row.sizeRead);

        CameraLODParameters parameters;
        parameters.fieldOfView = 60.0f;
        parameters.cameraPosition = Vector3f(0, 0, -10);
        const Camera* camera = reinterpret_cast<const Camera*>(&rows[n++]);
        lodgroupobjecttests::g_Now += 0.01;
        const uint8_t* masks = nullptr;
        const float* fades = nullptr;
        uint32_t count = 0;
        manager.GetCameraLODData(parameters, camera, 0.0f, masks, fades, count);
        const int32_t index = loaded->GetLODGroupIndex();
        ASSERT_TRUE(index > 0 && uint32_t(index) < count);
        EXPECT_EQ(masks[index], 2) << "the second level";
        loaded->SetEnabled(false);
    }
}
