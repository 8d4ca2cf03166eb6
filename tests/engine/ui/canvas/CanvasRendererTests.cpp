#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/shaders/PluginInterfaceRegistry.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasBatchHooks.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "engine/ui/canvas/CanvasManager.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "tests/engine/ui/canvas/CanvasTestSupport.h"

namespace canvasrenderertests
{


struct MeshDeleter
{
    void operator()(Mesh* m) const { QUARN_DELETE(m, kMemGeometry); }
};
typedef std::unique_ptr<Mesh, MeshDeleter> MeshPtr;

// A mesh of `subMeshes` quads over the same four vertices.
MeshPtr QuadMesh(int subMeshes, float size = 10.0f)
{
    MeshPtr mesh(QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry));
    const Vector3f v[4] = {Vector3f(0, 0, 0), Vector3f(size, 0, 0), Vector3f(size, size, 0), Vector3f(0, size, 0)};
    mesh->SetVertices(v, 4);
    mesh->SetSubMeshCount(subMeshes, false);
    const int32_t tris[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < subMeshes; ++i)
        mesh->SetIndicesFrom32(tris, 6, i, kMeshTopologyTriangles, true);
    return mesh;
}

// What the batching seam was asked for.
struct Scheduled
{
    UI::Canvas* canvas;
    uint32_t entries;
    uint32_t vertices;
    uint32_t indices;
    UI::CanvasBatchSettings settings;
    float alpha;
    uint32_t tint;
};
std::vector<Scheduled>& Schedules()
{
    static std::vector<Scheduled> list;
    return list;
}
std::vector<UI::Canvas*>& Releases()
{
    static std::vector<UI::Canvas*> list;
    return list;
}
void RecordSchedule(UI::Canvas& canvas, uint32_t count, const UI::CanvasRenderEntry*, uint32_t vertices,
                    uint32_t indices, const UI::CanvasBatchSettings& settings, float alpha, uint32_t tint)
{
    canvasrenderertests::Schedules().push_back({&canvas, count, vertices, indices, settings, alpha, tint});
}
void RecordRelease(UI::Canvas& canvas)
{
    canvasrenderertests::Releases().push_back(&canvas);
}

class CanvasRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UI::GetCanvasBatchingHooks().scheduleBatchBuild = &RecordSchedule;
        UI::GetCanvasBatchingHooks().releaseBatchOutput = &RecordRelease;
        Schedules().clear();
        canvasrenderertests::Releases().clear();
    }
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            if (FindObjectInInstanceIDMap(it->second) == it->first)
                DestroyObjectImmediate(it->first, true);
        UI::GetCanvasBatchingHooks() = UI::CanvasBatchingHooks();
    }
    GameObject* Make(const char* name, GameObject* parent = nullptr)
    {
        GameObject* go = canvastestsupport::MakeUIObject(name, parent);
        m_Objects.push_back({go, go->GetInstanceID()});
        return go;
    }
    UI::CanvasRenderer* Renderer(const char* name, GameObject* parent) { return canvastestsupport::AddRenderer(Make(name, parent)); }
    static UI::CanvasRenderEntry& EntryOf(UI::CanvasRenderer* r)
    {
        return r->GetMainSlot().canvas->GetEntries()[size_t(r->GetMainSlot().entryIndex)];
    }
    const Scheduled* LastScheduleOf(UI::Canvas* canvas)
    {
        for (auto it = Schedules().rbegin(); it != Schedules().rend(); ++it)
            if (it->canvas == canvas)
                return &*it;
        return nullptr;
    }
    std::vector<std::pair<Object*, int32_t>> m_Objects;
};
} // namespace canvasrenderertests

using canvasrenderertests::CanvasRendererTest;

TEST_F(CanvasRendererTest, OperationsSetTheirDirtyMasks)
{
    namespace d = canvasrenderertests;
    GameObject* root = Make("Root");
    canvastestsupport::AddCanvas(root);
    UI::CanvasRenderer* r = Renderer("Graphic", root);
    canvastestsupport::Frame();
    ASSERT_EQ(r->GetDirtyFlags(), 0);
    d::MeshPtr mesh = d::QuadMesh(1);
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
    texture->Reset();
    texture->InitTexture(4, 4, 4, 0, 1, 1, 0);
    m_Objects.push_back({texture, texture->GetInstanceID()});
    const float clip[4] = {1, 2, 3, 4};

    struct Case
    {
        const char* name;
        std::function<void()> act;
        uint16_t mask;
    };
    const Case cases[] = {
        {"colour, even unchanged", [&] { r->SetColor(r->GetColor()); }, 0x840},
        {"cull", [&] { r->SetCull(true); }, 0xA00},
        {"cull unchanged", [&] { r->SetCull(true); }, 0},
        {"mesh", [&] { r->SetMesh(mesh.get()); }, 0x825},
        {"material count", [&] { r->SetMaterialCount(2); }, 0x808},
        {"material count unchanged", [&] { r->SetMaterialCount(2); }, 0},
        {"texture", [&] { r->SetTexture(texture); }, 0x808},
        {"texture unchanged", [&] { r->SetTexture(texture); }, 0},
        {"clipping", [&] { r->EnableRectClipping(clip); }, 0x810},
        {"clipping to the same rect", [&] { r->EnableRectClipping(clip); }, 0},
        {"clipping off", [&] { r->DisableRectClipping(); }, 0x810},
        {"clear", [&] { r->Clear(); }, 0xC6D | 0x825 | 0x808},
        {"group change", [&] { r->OnCanvasGroupChanged(); }, 0x880},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        r->ClearDirtyFlags();
        c.act();
        EXPECT_EQ(r->GetDirtyFlags(), c.mask);
    }

    // A texture of the same id with another size marks nothing but is stored.
    r->ClearDirtyFlags();
    r->SetTexture(texture);
    texture->InitTexture(8, 2, 4, 0, 1, 1, 0);
    r->ClearDirtyFlags();
    r->SetTexture(texture);
    EXPECT_EQ(r->GetDirtyFlags(), 0);

    // A material index out of range logs and changes nothing; the same material marks nothing.
    r->SetMaterialCount(1);
    r->ClearDirtyFlags();
    std::vector<std::string> log = canvastestsupport::CaptureLogOf([&] {
        r->SetMaterial(texture, 1);
        r->SetMaterial(texture, -1);
    });
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "Failed setting material. Index is out of bounds.");
    EXPECT_EQ(r->GetDirtyFlags(), 0);
    r->SetMaterial(texture, 0);
    EXPECT_EQ(r->GetDirtyFlags(), 0x808);
    r->ClearDirtyFlags();
    r->SetMaterial(texture, 0);
    EXPECT_EQ(r->GetDirtyFlags(), 0);
    EXPECT_EQ(r->GetMaterialID(0), texture->GetInstanceID());
}

TEST_F(CanvasRendererTest, AFrameCollectsSynchronisesAndSchedules)
{
    namespace d = canvasrenderertests;
    GameObject* rootObject = Make("Root");
    UI::Canvas* root = canvastestsupport::AddCanvas(rootObject);
    GameObject* panel = Make("Panel", rootObject);
    UI::CanvasGroup* group = canvastestsupport::AddGroup(panel);
    group->SetAlpha(0.5f);
    UI::CanvasRenderer* first = Renderer("First", panel);
    GameObject* nestedObject = Make("Nested", rootObject);
    UI::Canvas* nested = canvastestsupport::AddCanvas(nestedObject);
    UI::CanvasRenderer* inner = Renderer("Inner", nestedObject);
    UI::CanvasRenderer* last = Renderer("Last", rootObject);
    d::MeshPtr mesh = d::QuadMesh(1);
    first->SetMesh(mesh.get());
    first->SetMaterialCount(1);
    first->SetColor(ColorRGBAf(1, 0, 0, 1));
    inner->SetMesh(mesh.get());
    last->SetMesh(mesh.get());
    last->SetHasPopInstruction(true);
    panel->GetTransform().SetLocalPosition(Vector3f(5, 6, 0));

    canvastestsupport::Frame();

    // The root holds first, the nested-canvas marker, last and last's pop entry.
    dynamic_array<UI::CanvasRenderEntry>& entries = root->GetEntries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(first->GetMainSlot().entryIndex, 0);
    EXPECT_TRUE(entries[1].nestedCanvas);
    EXPECT_EQ(nested->GetTraversalIndex(), 0);
    EXPECT_EQ(last->GetMainSlot().entryIndex, 2);
    EXPECT_EQ(last->GetPopSlot().entryIndex, 3);
    EXPECT_EQ(inner->GetMainSlot().canvas, nested);
    ASSERT_EQ(nested->GetEntries().size(), 1u);

    const UI::CanvasRenderEntry& e = entries[0];
    EXPECT_EQ(e.ownIndex, 0);
    EXPECT_EQ(e.color.r, 1.0f);
    EXPECT_EQ(e.color.g, 0.0f);
    EXPECT_FLOAT_EQ(e.inheritedAlpha, 0.5f);
    EXPECT_EQ(e.drawnSubMeshCount, 1);
    EXPECT_EQ(e.meshData, first->GetMeshData());
    // The root canvas is fitted to the screen's centre; the panel sits 5, 6 from it.
    EXPECT_FLOAT_EQ(e.matrix.Get(0, 3), 5.0f);
    EXPECT_FLOAT_EQ(e.matrix.Get(1, 3), 6.0f);
    EXPECT_FLOAT_EQ(e.canvasBounds.min.x, 5.0f);
    EXPECT_FLOAT_EQ(e.canvasBounds.max.y, 16.0f);
    EXPECT_FLOAT_EQ(e.rectMin[2], -15.0f);
    EXPECT_TRUE(e.coplanar);

    // Totals: four vertices and six indices each, the pop renderer twice.
    EXPECT_EQ(root->TotalVertexCount(), 12u);
    EXPECT_EQ(root->TotalIndexCount(), 18u);
    // Depth-first: first, the nested canvas's renderer, last and its pop entry.
    EXPECT_EQ(first->GetAbsoluteDepth(), 0);
    EXPECT_EQ(inner->GetAbsoluteDepth(), 1);
    EXPECT_EQ(last->GetAbsoluteDepth(), 2);

    EXPECT_EQ(first->GetDirtyFlags(), 0);
    EXPECT_EQ(root->GetDirtyFlags(), 0);
    EXPECT_EQ(nested->GetDirtyFlags(), 0);
    const d::Scheduled* scheduled = LastScheduleOf(root);
    ASSERT_NE(scheduled, nullptr);
    EXPECT_EQ(scheduled->entries, 4u);
    EXPECT_EQ(scheduled->vertices, 12u);
    EXPECT_EQ(scheduled->tint, 0xFFFFFFFFu);
    EXPECT_TRUE(scheduled->settings.screenSpace);
    EXPECT_FLOAT_EQ(scheduled->settings.bucketSize, 0.1f);
    EXPECT_EQ(scheduled->settings.gridCellSize, 113);
    ASSERT_NE(LastScheduleOf(nested), nullptr);

    // A change in one frame: only that renderer is synchronised, without a new collection.
    canvasrenderertests::Schedules().clear();
    first->SetColor(ColorRGBAf(0, 1, 0, 1));
    EXPECT_EQ(UI::GetCanvasManager()->GetDirtyRendererCount(root), 1u);
    canvastestsupport::Frame();
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_EQ(root->GetEntries()[0].color.g, 1.0f);
    EXPECT_EQ(UI::GetCanvasManager()->GetDirtyRendererCount(root), 0u);
    ASSERT_NE(LastScheduleOf(root), nullptr);
    EXPECT_EQ(LastScheduleOf(nested), nullptr);

    // Nothing changed: nothing scheduled.
    canvasrenderertests::Schedules().clear();
    canvastestsupport::Frame();
    EXPECT_TRUE(canvasrenderertests::Schedules().empty());

    // A group of alpha 0 on the root canvas's object: no entries handed on, none lost.
    UI::CanvasGroup* rootGroup = canvastestsupport::AddGroup(rootObject);
    rootGroup->SetAlpha(0.0f);
    root->SetAllDirty();
    canvastestsupport::Frame();
    ASSERT_NE(LastScheduleOf(root), nullptr);
    EXPECT_EQ(LastScheduleOf(root)->entries, 0u);
    EXPECT_EQ(LastScheduleOf(root)->tint, 0x00FFFFFFu);
    EXPECT_EQ(root->GetEntries().size(), 4u);
    // The group on the canvas's own object reaches renderers only through the tint.
    EXPECT_FLOAT_EQ(root->GetEntries()[0].inheritedAlpha, 0.5f);
}

TEST_F(CanvasRendererTest, SubMeshCapAndDrawnCounts)
{
    namespace d = canvasrenderertests;
    GameObject* rootObject = Make("Root");
    UI::Canvas* root = canvastestsupport::AddCanvas(rootObject);
    UI::CanvasRenderer* r = Renderer("Graphic", rootObject);
    struct Case
    {
        int subMeshes;
        int materials;
        int drawn;
        size_t warnings;
    };
    const Case cases[] = {{9, 9, 8, 1}, {2, 3, 2, 0}, {3, 1, 1, 0}, {1, 0, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.subMeshes);
        d::MeshPtr mesh = d::QuadMesh(c.subMeshes);
        std::vector<std::string> log = canvastestsupport::CaptureLogOf([&] { r->SetMesh(mesh.get()); });
        EXPECT_EQ(log.size(), c.warnings);
        if (c.warnings != 0)
        {
            EXPECT_EQ(log[0], "Mesh '' has more than the 8 submeshes. Extra submeshes will be ignored.");
        }
        r->SetMaterialCount(c.materials);
        canvastestsupport::Frame();
        EXPECT_EQ(EntryOf(r).drawnSubMeshCount, c.drawn);
        EXPECT_EQ(root->TotalIndexCount(), uint32_t(std::min(c.subMeshes, 8) * 6));
        r->SetMesh(nullptr);
        canvastestsupport::Frame();
    }
}

TEST_F(CanvasRendererTest, CullPopDepthAndMovedQueries)
{
    namespace d = canvasrenderertests;
    GameObject* rootObject = Make("Root");
    UI::Canvas* root = canvastestsupport::AddCanvas(rootObject);
    UI::CanvasRenderer* r = Renderer("Graphic", rootObject);
    UI::CanvasRenderer* loose = canvastestsupport::AddRenderer(Make("Loose"));
    EXPECT_EQ(loose->GetAbsoluteDepth(), -1);
    EXPECT_EQ(loose->GetCanvas(), nullptr);

    d::MeshPtr mesh = d::QuadMesh(1);
    r->SetMesh(mesh.get());
    EXPECT_TRUE(r->GetHasMoved());
    canvastestsupport::Frame();
    EXPECT_FALSE(r->GetHasMoved());
    r->SetColor(ColorRGBAf(1, 1, 1, 0.5f));
    EXPECT_FALSE(r->GetHasMoved());
    EXPECT_EQ(root->TotalVertexCount(), 4u);

    r->SetCull(true);
    canvastestsupport::Frame();
    EXPECT_EQ(root->TotalVertexCount(), 0u);
    EXPECT_TRUE(EntryOf(r).cull);
    r->SetCull(false);
    r->SetHasPopInstruction(true);
    canvastestsupport::Frame();
    EXPECT_EQ(root->TotalVertexCount(), 8u);
    EXPECT_EQ(root->GetEntries().size(), 2u);
}

TEST_F(CanvasRendererTest, RenderersOfAnInactiveCanvasAreNotQueued)
{
    GameObject* rootObject = Make("Root");
    UI::Canvas* root = canvastestsupport::AddCanvas(rootObject);
    UI::CanvasRenderer* r = Renderer("Graphic", rootObject);
    canvastestsupport::Frame();
    rootObject->Deactivate();
    r->SetColor(ColorRGBAf(0, 0, 0, 1));
    EXPECT_EQ(UI::GetCanvasManager()->GetDirtyRendererCount(root), 0u);
    EXPECT_EQ(r->GetDirtyFlags(), 0x840);
}

TEST_F(CanvasRendererTest, MovingACanvasUpdatesMatricesWithoutRebatching)
{
    namespace d = canvasrenderertests;
    GameObject* rootObject = Make("Root");
    UI::Canvas* root = canvastestsupport::AddCanvas(rootObject, UI::kWorldSpace);
    GameObject* nestedObject = Make("Nested", rootObject);
    UI::Canvas* nested = canvastestsupport::AddCanvas(nestedObject, UI::kWorldSpace);
    UI::CanvasRenderer* r = Renderer("Graphic", nestedObject);
    d::MeshPtr mesh = d::QuadMesh(1);
    r->SetMesh(mesh.get());
    canvastestsupport::Frame();
    ASSERT_EQ(r->GetMainSlot().canvas, nested);
    ASSERT_EQ(root->GetStoredRenderMode(), UI::kWorldSpace);
    const float before = EntryOf(r).matrix.Get(0, 3);
    nestedObject->GetTransform().SetLocalPosition(Vector3f(7, 0, 0));
    EXPECT_EQ(r->GetDirtyFlags(), 0x013);
    canvastestsupport::Frame();
    EXPECT_FLOAT_EQ(EntryOf(r).matrix.Get(0, 3), before + 7.0f);
    EXPECT_FLOAT_EQ(EntryOf(r).canvasBounds.min.x, before + 7.0f);
}

TEST_F(CanvasRendererTest, GraphicsResetReleasesEveryCanvasOutput)
{
    UI::Canvas* a = canvastestsupport::AddCanvas(Make("A"));
    UI::Canvas* b = canvastestsupport::AddCanvas(Make("B"), UI::kWorldSpace);
    canvastestsupport::Frame();
    a->ClearDirtyFlags(0xFFFF);
    DispatchGraphicsDeviceEvent(4, 3);
    EXPECT_NE(std::find(canvasrenderertests::Releases().begin(), canvasrenderertests::Releases().end(), a), canvasrenderertests::Releases().end());
    EXPECT_NE(std::find(canvasrenderertests::Releases().begin(), canvasrenderertests::Releases().end(), b), canvasrenderertests::Releases().end());
    EXPECT_EQ(a->GetDirtyFlags(), UI::kCanvasRebuildBatches | UI::kCanvasCollectRenderers);
}

TEST_F(CanvasRendererTest, TintAndStride)
{
    EXPECT_EQ(UI::ComputeCanvasTint(1.0f), 0xFFFFFFFFu);
    EXPECT_EQ(UI::ComputeCanvasTint(0.5f), 0x80FFFFFFu);
    EXPECT_EQ(UI::ComputeCanvasTint(0.0f), 0x00FFFFFFu);
    EXPECT_EQ(UI::GetCanvasVertexStride(0), 24u);
    EXPECT_EQ(UI::GetCanvasVertexStride(1), 32u);
    EXPECT_EQ(UI::GetCanvasVertexStride(8), 36u);
    EXPECT_EQ(UI::GetCanvasVertexStride(9), 44u);
    EXPECT_EQ(UI::GetCanvasVertexStride(31), 76u);
}

TEST_F(CanvasRendererTest, RenderersFollowTheirCanvasThroughHierarchyChanges)
{
    namespace d = canvasrenderertests;
    GameObject* aObject = Make("A");
    UI::Canvas* a = canvastestsupport::AddCanvas(aObject);
    GameObject* bObject = Make("B");
    UI::Canvas* b = canvastestsupport::AddCanvas(bObject, UI::kWorldSpace);
    UI::CanvasRenderer* moving = Renderer("Moving", aObject);
    UI::CanvasRenderer* staying = Renderer("Staying", aObject);
    d::MeshPtr mesh = d::QuadMesh(1);
    moving->SetMesh(mesh.get());
    staying->SetMesh(mesh.get());
    canvastestsupport::Frame();
    ASSERT_EQ(a->GetEntries().size(), 2u);
    EXPECT_EQ(a->TotalVertexCount(), 8u);

    // Re-parented under the other canvas: it leaves A and joins B at the next frame.
    moving->GetGameObject().GetTransform().SetParent(&bObject->GetTransform(), WorldPositionStays);
    canvastestsupport::Frame();
    EXPECT_EQ(moving->GetCanvas(), b);
    EXPECT_EQ(moving->GetMainSlot().canvas, b);
    ASSERT_EQ(a->GetEntries().size(), 1u);
    ASSERT_EQ(b->GetEntries().size(), 1u);
    EXPECT_EQ(staying->GetMainSlot().entryIndex, 0);
    EXPECT_EQ(a->TotalVertexCount(), 4u);
    EXPECT_EQ(b->TotalVertexCount(), 4u);
    EXPECT_EQ(b->GetEntries()[0].meshData, mesh->AcquireSharedMeshData());
    mesh->GetSharedData().Release(); // the reference the comparison took

    // A destroyed renderer leaves its slot empty until the canvas collects again.
    DestroyObjectImmediate(staying->GetGameObjectPtr(), true);
    EXPECT_EQ(a->GetDirtyFlags() & UI::kCanvasCollectRenderers, UI::kCanvasCollectRenderers);
    canvastestsupport::Frame();
    EXPECT_TRUE(a->GetEntries().empty());
    EXPECT_EQ(a->TotalVertexCount(), 0u);

    // A disabled canvas drops its entries and detaches its renderers; enabled again, it
    // collects them anew.
    b->SetEnabled(false);
    EXPECT_TRUE(b->GetEntries().empty());
    EXPECT_FALSE(moving->GetMainSlot().IsAttached());
    EXPECT_EQ(moving->GetAbsoluteDepth(), -1);
    b->SetEnabled(true);
    canvastestsupport::Frame();
    ASSERT_EQ(b->GetEntries().size(), 1u);
    EXPECT_EQ(moving->GetAbsoluteDepth(), 0);
    EXPECT_EQ(moving->GetDirtyFlags(), 0);

    // A destroyed canvas leaves its renderers without a slot.
    DestroyObjectImmediate(b, true);
    EXPECT_FALSE(moving->GetMainSlot().IsAttached());
    canvastestsupport::Frame();
}

TEST_F(CanvasRendererTest, ACanvasDestroyedOnAnInactiveObjectLetsGoOfItsRenderers)
{
    namespace d = canvasrenderertests;
    // Built the way a scene writer builds one: the object never active, so the canvas never
    // joins or leaves the manager.
    GameObject* root = Make("Inactive Root");
    root->Deactivate(kNormalDeactivate);
    UI::Canvas* canvas = canvastestsupport::AddCanvas(root);
    GameObject* member = Make("Member");
    UI::CanvasRenderer* renderer = canvastestsupport::AddRenderer(member);
    member->GetTransform().SetParent(&root->GetTransform(), WorldPositionStays);
    ASSERT_EQ(renderer->GetCanvas(), canvas);
    DestroyObjectImmediate(canvas, true);
    EXPECT_EQ(renderer->GetCanvas(), nullptr);
    // Work that reaches the canvas afterwards finds none (it read freed memory before).
    d::MeshPtr mesh = d::QuadMesh(1);
    renderer->SetMesh(mesh.get());
    renderer->SetMesh(nullptr);
}
