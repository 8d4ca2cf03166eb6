// Canvas vertex layouts, geometry buffers and the geometry fill; the whole rebuild chain through
// the canvas manager on job workers into the null device's CPU buffers.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/GfxDeviceNull.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/ui/batching/CanvasDrawing.h"
#include "engine/ui/batching/CanvasGeometry.h"
#include "engine/ui/batching/UIBatchGeneration.h"
#include "engine/ui/canvas/CanvasBatchHooks.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "tests/engine/ui/canvas/CanvasTestSupport.h"

namespace canvasgeometrytests
{
struct MeshDeleter
{
    void operator()(Mesh* m) const { QUARN_DELETE(m, kMemGeometry); }
};
typedef std::unique_ptr<Mesh, MeshDeleter> MeshPtr;

// A quad of `size` whose vertices start at `firstVertex` of the mesh (earlier vertices unused).
MeshPtr Quad(float size, int firstVertex = 0, bool colours = false)
{
    MeshPtr mesh(QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry));
    std::vector<Vector3f> v(size_t(firstVertex) + 4, Vector3f(0, 0, 0));
    v[size_t(firstVertex) + 1] = Vector3f(size, 0, 0);
    v[size_t(firstVertex) + 2] = Vector3f(size, size, 0);
    v[size_t(firstVertex) + 3] = Vector3f(0, size, 0);
    mesh->SetVertices(v.data(), v.size());
    std::vector<float> uv(v.size() * 2, 0.25f);
    mesh->SetUVs(0, uv.data(), 2, v.size());
    if (colours)
    {
        std::vector<ColorRGBAf> c(v.size(), ColorRGBAf(1.0f, 0.5f, 0.0f, 1.0f));
        mesh->SetColors(c.data(), c.size());
    }
    mesh->SetSubMeshCount(1, false);
    const int32_t f = firstVertex;
    const int32_t tris[6] = {f, f + 1, f + 2, f + 2, f + 3, f};
    mesh->SetIndicesFrom32(tris, 6, 0, kMeshTopologyTriangles, true);
    return mesh;
}

UI::CanvasDrawRecord DrawRecordOf(SharedMeshData* data, uint32_t baseVertex, const ColorRGBAf& colour)
{
    UI::CanvasDrawRecord r;
    r.meshData = data;
    r.firstVertex = data->subMeshes[0].firstVertex;
    r.vertexCount = data->subMeshes[0].vertexCount;
    r.firstIndexByte = data->subMeshes[0].firstByte;
    r.indexCount = data->subMeshes[0].indexCount;
    r.matrix.SetIdentity();
    r.color = colour;
    r.baseVertex = baseVertex;
    r.valid = true;
    return r;
}
} // namespace canvasgeometrytests

TEST(CanvasGeometry, LayoutsByChannelFlags)
{
    struct Case
    {
        int32_t flags;
        uint32_t mask;
        uint32_t stride;
    };
    const Case cases[] = {{0, 0x0D, 24}, {1, 0x1D, 32}, {8, 0x0F, 36}, {9, 0x1F, 44}, {2, 0x2D, 32}, {4, 0x4D, 32},
                          {16, 0x8D, 40}, {31, 0xFF, 76}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(UI::UIVertexChannelsFromFlags(c.flags), c.mask) << c.flags;
        ChannelInfo channels[8];
        EXPECT_EQ(UI::BuildUIVertexLayout(UI::UIVertexChannelsFromFlags(c.flags), channels), c.stride) << c.flags;
        EXPECT_EQ(UI::GetCanvasVertexStride(c.flags), c.stride) << "agrees with the canvas's own stride";
    }
    // Flags 31: channels in table order.
    ChannelInfo channels[8];
    UI::BuildUIVertexLayout(0xFF, channels);
    const uint8_t offsets[8] = {0, 12, 24, 28, 36, 44, 52, 60};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(channels[i].offset, offsets[i]) << i;
    EXPECT_EQ(channels[2].format, 2) << "8-bit colour";
}

TEST(CanvasGeometry, FillTransformsColoursAndRebasesIndices)
{
    namespace d = canvasgeometrytests;
    d::MeshPtr plain = d::Quad(10.0f, 100);
    d::MeshPtr coloured = d::Quad(4.0f, 0, true);
    SharedMeshData* a = plain->AcquireSharedMeshData();
    SharedMeshData* b = coloured->AcquireSharedMeshData();
    ASSERT_EQ(a->subMeshes[0].firstVertex, 100u);
    // Two records of one batch (base 0), then a third in a batch of its own (base 8).
    UI::CanvasDrawRecord records[3] = {d::DrawRecordOf(a, 0, ColorRGBAf(0.2f, 0.4f, 0.6f, 0.8f)),
                                       d::DrawRecordOf(b, 0, ColorRGBAf(1, 1, 1, 0.5f)),
                                       d::DrawRecordOf(a, 8, ColorRGBAf(1, 1, 1, 1))};
    records[1].matrix.SetTranslate(Vector3f(5, 6, 7));
    const uint32_t stride = 24;
    std::vector<uint8_t> vertices(12 * stride, 0xCD);
    std::vector<uint16_t> indices(18, 0xCDCD);
    UI::FillCanvasGeometry(records, 3, vertices.data(), indices.data(), stride, 0, false);

    auto pos = [&](int v, int c) {
        float f;
        std::memcpy(&f, &vertices[size_t(v) * stride + size_t(c) * 4], 4);
        return f;
    };
    auto col = [&](int v) { return std::vector<int>(vertices.begin() + v * stride + 12, vertices.begin() + v * stride + 16); };
    EXPECT_EQ(pos(2, 0), 10.0f);
    EXPECT_EQ(pos(2, 1), 10.0f);
    EXPECT_EQ(pos(6, 0), 5.0f + 4.0f) << "the record's matrix";
    EXPECT_EQ(pos(6, 2), 7.0f);
    EXPECT_EQ(col(0), (std::vector<int>{51, 102, 153, 204})) << "no source colours: the record colour";
    EXPECT_EQ(col(4), (std::vector<int>{255, 128, 0, 128})) << "float colours times the record colour";
    float uv;
    std::memcpy(&uv, &vertices[16], 4);
    EXPECT_EQ(uv, 0.25f);
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 6), (std::vector<uint16_t>{0, 1, 2, 2, 3, 0}))
        << "indices of vertex 100 onwards start at 0";
    EXPECT_EQ(std::vector<uint16_t>(indices.begin() + 6, indices.begin() + 12), (std::vector<uint16_t>{4, 5, 6, 6, 7, 4}))
        << "the second record of the batch";
    EXPECT_EQ(std::vector<uint16_t>(indices.begin() + 12, indices.end()), (std::vector<uint16_t>{0, 1, 2, 2, 3, 0}))
        << "counted from its own batch's base vertex";

    // Linear space converts the source colour's R, G, B (not A) before the product.
    UI::CanvasDrawRecord linear = d::DrawRecordOf(b, 0, ColorRGBAf(1, 1, 1, 1));
    UI::FillCanvasGeometry(&linear, 1, vertices.data(), indices.data(), stride, 0, true);
    EXPECT_EQ(col(0), (std::vector<int>{255, 55, 0, 255}));

    // Every channel: 76-byte vertices; missing normals and tangents take their defaults.
    std::vector<uint8_t> wide(4 * 76, 0);
    UI::CanvasDrawRecord all = d::DrawRecordOf(b, 0, ColorRGBAf(1, 1, 1, 1));
    UI::FillCanvasGeometry(&all, 1, wide.data(), indices.data(), 76, 31, false);
    float n[3], t[4];
    std::memcpy(n, &wide[12], 12);
    std::memcpy(t, &wide[60], 16);
    EXPECT_EQ(n[2], -1.0f);
    EXPECT_EQ(t[0], 1.0f);
    EXPECT_EQ(t[3], -1.0f);
    a->Release();
    b->Release();
}

TEST(CanvasGeometry, BuffersAreReusedWhileTheyFitAndNobodyElseHoldsThem)
{
    GfxDeviceNull* device = QUARN_NEW(GfxDeviceNull, kMemGfxDevice)();
    SetRealGfxDevice(device);
    {
        UI::CanvasBatchOutput out;
        UI::PrepareCanvasGeometryBuffers(out, 100, 150, 0);
        ASSERT_NE(out.vertexBuffer, nullptr);
        EXPECT_EQ(out.vertexBuffer->buffer->GetDesc().size, 2400u);
        EXPECT_EQ(out.indexBuffer->buffer->GetDesc().size, 300u);
        UI::GeometryBufferHolder* first = out.vertexBuffer;
        UI::PrepareCanvasGeometryBuffers(out, 50, 60, 0);
        EXPECT_EQ(out.vertexBuffer, first) << "shrinking keeps the larger buffer";
        UI::PrepareCanvasGeometryBuffers(out, 0, 0, 0);
        EXPECT_EQ(out.vertexBuffer, first) << "a total of 0 keeps the holder";
        UI::PrepareCanvasGeometryBuffers(out, 200, 60, 0);
        // Growing beyond it makes a new buffer (the holder's memory may be reused).
        EXPECT_EQ(out.vertexBuffer->buffer->GetDesc().size, 4800u);
        EXPECT_EQ(device->GetLinkedBufferCount(), 2u);
        UI::GeometryBufferHolder* held = out.vertexBuffer;
        held->AddRef(); // render work of an earlier frame
        UI::PrepareCanvasGeometryBuffers(out, 10, 10, 0);
        EXPECT_NE(out.vertexBuffer, held) << "a held buffer is never written again";
        EXPECT_EQ(held->refCount.load(), 1);
        held->Release();
        UI::PrepareCanvasGeometryBuffers(out, 10, 10, 8);
        EXPECT_EQ(out.vertexStride, 36u);
        out.vertexBuffer->Release();
        out.indexBuffer->Release();
    }
    SetRealGfxDevice(nullptr);
    QUARN_DELETE(device, kMemGfxDevice);
}

namespace canvasgeometrytests
{
// The rebuild chain of real canvases on three workers into the null device.
class CanvasRebuild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateJobQueue("Canvas rebuild test", "Worker", 3);
        device = QUARN_NEW(GfxDeviceNull, kMemGfxDevice)();
        SetRealGfxDevice(device);
        if (!FastPropertyName::IsInitialized())
        {
            FastPropertyName::StaticInitialize();
            ownNames = true;
        }
        UI::InstallUIBatching();
        material = Make("Material stand-in");
    }
    void TearDown() override
    {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            if (FindObjectInInstanceIDMap(it->second) == it->first)
                DestroyObjectImmediate(it->first, true);
        UI::RemoveUIBatching();
        if (ownNames)
            FastPropertyName::StaticCleanup();
        SetRealGfxDevice(nullptr);
        QUARN_DELETE(device, kMemGfxDevice);
        DestroyJobQueue();
    }
    GameObject* Make(const char* name, GameObject* parent = nullptr)
    {
        GameObject* go = canvastestsupport::MakeUIObject(name, parent);
        objects.push_back({go, go->GetInstanceID()});
        return go;
    }
    // A renderer drawing `mesh` at (x, y) of the canvas.
    UI::CanvasRenderer* Graphic(GameObject* canvas, Mesh* mesh, float x, float y, const ColorRGBAf& colour)
    {
        GameObject* go = Make("Graphic", canvas);
        canvastestsupport::RectOf(go).SetLocalPosition(Vector3f(x, y, 0));
        UI::CanvasRenderer* r = canvastestsupport::AddRenderer(go);
        r->SetMesh(mesh);
        r->SetMaterialCount(1);
        r->SetMaterial(material, 0);
        r->SetColor(colour);
        return r;
    }
    const uint8_t* VertexBytes(UI::Canvas* canvas)
    {
        UI::CanvasBatchOutput* out = UI::GetCanvasBatchOutput(*canvas);
        return out != nullptr && out->vertexBuffer != nullptr
                   ? static_cast<CpuGfxBuffer*>(out->vertexBuffer->buffer)->GetData()
                   : nullptr;
    }
    GfxDeviceNull* device = nullptr;
    GameObject* material = nullptr;
    bool ownNames = false;
    std::vector<std::pair<Object*, int32_t>> objects;
};
} // namespace canvasgeometrytests

using canvasgeometrytests::CanvasRebuild;

TEST_F(CanvasRebuild, FrameBuildsBatchesAndFillsTheBuffers)
{
    namespace d = canvasgeometrytests;
    GameObject* root = Make("Canvas");
    UI::Canvas* canvas = canvastestsupport::AddCanvas(root);
    d::MeshPtr quad = d::Quad(10.0f);
    // Many renderers: more than one range of the parallel record build.
    const int count = 2500;
    for (int i = 0; i < count; ++i)
        Graphic(root, quad.get(), float(i % 50) * 12.0f, float(i / 50) * 12.0f, ColorRGBAf(1, 0, 0, 1));
    canvastestsupport::Frame();
    UI::FinishCanvasBatchJobs(*canvas);
    UI::CanvasBatchOutput* out = UI::GetCanvasBatchOutput(*canvas);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->groups.size(), 1u);
    EXPECT_EQ(out->batchCount, 1u) << "one material and texture, no overlap";
    EXPECT_EQ(out->batches[0].range.vertexCount, uint32_t(4 * count));
    EXPECT_EQ(out->batches[0].range.indexCount, uint32_t(6 * count));
    EXPECT_TRUE(out->geometryWritten.load());
    const uint8_t* bytes = VertexBytes(canvas);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::vector<int>(bytes + 12, bytes + 16), (std::vector<int>{255, 0, 0, 255}));
    // Positions are in the canvas's space: a renderer at (12 * 49, 0) has its far corner there.
    bool found = false;
    for (int v = 0; v < 4 * count && !found; ++v)
    {
        float p[2];
        std::memcpy(p, bytes + size_t(v) * 24, 8);
        found = p[0] == 12.0f * 49 + 10.0f && p[1] == 10.0f;
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(UI::GetCanvasBounds(*canvas).IsValid());
}

TEST_F(CanvasRebuild, ACanvasWithAlphaZeroHasNoBatches)
{
    namespace d = canvasgeometrytests;
    GameObject* root = Make("Canvas");
    UI::Canvas* canvas = canvastestsupport::AddCanvas(root);
    d::MeshPtr quad = d::Quad(10.0f);
    Graphic(root, quad.get(), 0, 0, ColorRGBAf(1, 1, 1, 1));
    canvastestsupport::Frame();
    UI::FinishCanvasBatchJobs(*canvas);
    ASSERT_NE(UI::GetCanvasBatchOutput(*canvas), nullptr);
    EXPECT_EQ(UI::GetCanvasBatchOutput(*canvas)->batchCount, 1u);
    canvastestsupport::AddGroup(root)->SetAlpha(0.0f);
    canvastestsupport::Frame();
    UI::FinishCanvasBatchJobs(*canvas);
    EXPECT_EQ(UI::GetCanvasBatchOutput(*canvas)->batchCount, 0u);
    EXPECT_TRUE(UI::GetCanvasBatchOutput(*canvas)->groups.empty());
}

TEST_F(CanvasRebuild, OversizedSubMeshIsSkippedWithAWarning)
{
    namespace d = canvasgeometrytests;
    GameObject* root = Make("Canvas");
    UI::Canvas* canvas = canvastestsupport::AddCanvas(root);
    d::MeshPtr quad = d::Quad(10.0f);
    Graphic(root, quad.get(), 0, 0, ColorRGBAf(1, 1, 1, 1));
    GameObject* big = Make("Huge", root);
    UI::CanvasRenderer* r = canvastestsupport::AddRenderer(big);
    r->SetMesh(quad.get());
    r->SetMaterialCount(1);
    r->SetMaterial(material, 0);
    canvastestsupport::RectOf(big).SetLocalPosition(Vector3f(100, 0, 0));
    canvastestsupport::Frame();
    // The frame's batch jobs read the entries: they end before the test writes one behind the
    // canvas's back.
    UI::FinishCanvasBatchJobs(*canvas);
    // A mesh may not hold that many vertices, but a sub-mesh record may claim them (the fill
    // never reads outside its mesh data): the batch rules must not address it.
    r->GetMainSlot().canvas->GetEntries()[size_t(r->GetMainSlot().entryIndex)].subMeshes[0].vertexCount = 70000;
    canvas->SetDirtyFlags(UI::kCanvasRebuildBatches);
    const std::vector<std::string> log = canvastestsupport::CaptureLogOf([&] {
        canvastestsupport::Frame();
        UI::FinishCanvasBatchJobs(*canvas);
    });
    UI::CanvasBatchOutput* out = UI::GetCanvasBatchOutput(*canvas);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->batchCount, 1u);
    EXPECT_EQ(out->batches[0].range.vertexCount, 4u);
    int warnings = 0;
    for (const std::string& m : log)
        warnings += m.find("'Huge'") != std::string::npos && m.find("65535") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 1);
}

TEST_F(CanvasRebuild, NoDeviceBufferMeansNothingIsDrawn)
{
    namespace d = canvasgeometrytests;
    GameObject* root = Make("Canvas");
    UI::Canvas* canvas = canvastestsupport::AddCanvas(root);
    d::MeshPtr quad = d::Quad(10.0f);
    Graphic(root, quad.get(), 0, 0, ColorRGBAf(1, 1, 1, 1));
    // Without a device the rebuild still runs and releases its arrays, but no geometry is
    // written, so no group may be drawn from the buffers.
    SetRealGfxDevice(nullptr);
    canvastestsupport::Frame();
    UI::FinishCanvasBatchJobs(*canvas);
    UI::CanvasBatchOutput* out = UI::GetCanvasBatchOutput(*canvas);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->groups.size(), 1u);
    EXPECT_FALSE(out->geometryWritten.load());
    EXPECT_FALSE(UI::DrawBatchGroup(*canvas, out->groups[0]));
    SetRealGfxDevice(device);
}

namespace canvasgeometrytests
{
std::vector<UI::CanvasBatchRendererDesc>& Emitted()
{
    static std::vector<UI::CanvasBatchRendererDesc> list;
    return list;
}
void RecordEmission(const UI::CanvasBatchRendererDesc& desc, Camera*)
{
    canvasgeometrytests::Emitted().push_back(desc);
}
} // namespace canvasgeometrytests

TEST_F(CanvasRebuild, NestedCanvasesAreEmittedAtTheirMarkersAndKeysFollowSorting)
{
    namespace d = canvasgeometrytests;
    d::Emitted().clear();
    UI::GetCanvasIntermediateRendererHooks().emitCanvasBatchRenderer = &d::RecordEmission;
    GameObject* root = Make("World");
    UI::Canvas* canvas = canvastestsupport::AddCanvas(root, UI::kWorldSpace);
    d::MeshPtr quad = d::Quad(10.0f);
    Graphic(root, quad.get(), 0, 0, ColorRGBAf(1, 1, 1, 1));
    GameObject* nestedObject = Make("Nested", root);
    UI::Canvas* nested = canvastestsupport::AddCanvas(nestedObject);
    // A nested canvas's render mode is its root's: the helper's overlay default is undone.
    canvas->SetRenderMode(UI::kWorldSpace);
    Graphic(nestedObject, quad.get(), 0, 0, ColorRGBAf(1, 1, 1, 1));
    Graphic(root, quad.get(), 0, 0, ColorRGBAf(1, 1, 1, 1));
    canvastestsupport::Frame();
    UI::FinishCanvasBatchJobs(*canvas);
    UI::CanvasBatchOutput* out = UI::GetCanvasBatchOutput(*canvas);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->groups.size(), 3u) << "the marker keeps the hierarchy order around the nested canvas";
    EXPECT_EQ(out->groups[1].nestedCanvas, 1);

    EXPECT_TRUE(out->geometryWritten.load());
    EXPECT_TRUE(UI::GetCanvasBounds(*canvas).IsValid());
    UI::EmitForCamera(nullptr);
    ASSERT_EQ(d::Emitted().size(), 3u);
    EXPECT_EQ(d::Emitted()[0].canvas, canvas);
    EXPECT_EQ(d::Emitted()[1].canvas, nested) << "emitted at its marker";
    EXPECT_EQ(d::Emitted()[2].canvas, canvas);
    EXPECT_EQ(d::Emitted()[2].batchIndex, 3);

    // Sorting keys: the order plus 32768 in the low bits, the layer index plus 32768 above.
    canvas->SetSortingOrder(-32768);
    EXPECT_EQ(UI::ComputeCanvasSortingKey(*canvas) & 0xFFFFu, 0u);
    canvas->SetSortingOrder(32767);
    EXPECT_EQ(UI::ComputeCanvasSortingKey(*canvas) & 0xFFFFu, 0xFFFFu);
    EXPECT_EQ((UI::ComputeCanvasSortingKey(*canvas) >> 16) & 0xFFFFu, 0x8000u);
    EXPECT_EQ(UI::ComputeCanvasSortingKey(*canvas) >> 44, 0xFFFFFu);
    EXPECT_EQ((UI::ComputeCanvasSortingKey(*canvas) >> 32) & 0xFFFu, 0u);
    UI::GetCanvasIntermediateRendererHooks() = UI::CanvasIntermediateRendererHooks();
}
