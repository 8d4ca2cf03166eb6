// Sprite drawing on the recording device: 2,000 four-vertex sprites cut from one atlas texture,
// their render nodes built by the kind-3 builder and drawn by DrawNodes as dynamic batches,
// against a hand loop that transforms the same vertices by the same matrices and writes them
// (position, colour, texture coordinate) with their rebased indices into one buffer, and against
// the same loop drawing from per-sprite records gathered first (matrix, counted mesh reference).
// The two pairs alternate the drawing with each hand loop, after checking that one frame of the
// drawing commits exactly the bytes the hand loop writes.
#include "bench/BenchPrograms.h"
#include "BenchPair.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/GenericDynamicVBO.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/sprites/SortingGroup.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteRenderer.h"
#include "engine/sprites/SpriteRendererDrawing.h"

namespace bench_sprites
{
const uint32_t kSprites = 2000;
// The pairs also run at 300, 1,200 and 4,800 (16x), over the first sprites of these many: one
// batch holds at most 32,000 indices (5,333 sprites), and the hand loops write one buffer.
const uint32_t kMostSprites = 4800;

// The packed dynamic VBO that can keep a copy of the chunks it commits (the output check).
class CapturingDynamicVBO : public GenericDynamicVBO
{
public:
    CapturingDynamicVBO(GfxDevice& device) : GenericDynamicVBO(device, 2, 4u << 20, 1u << 20) {}
    void* AllocateVertexMemory(uint32_t bytes, const DynamicVBOChunkHandle& handle) override
    {
        m_LastVertices = static_cast<uint8_t*>(GenericDynamicVBO::AllocateVertexMemory(bytes, handle));
        return m_LastVertices;
    }
    void* AllocateIndexMemory(uint32_t bytes, const DynamicVBOChunkHandle& handle) override
    {
        m_LastIndices = static_cast<uint16_t*>(GenericDynamicVBO::AllocateIndexMemory(bytes, handle));
        return m_LastIndices;
    }
    void CommitChunk(const DynamicVBOChunkHandle& handle, uint32_t vertexCount, uint32_t indexCount) override
    {
        if (capture && m_LastVertices != nullptr && m_LastIndices != nullptr)
        {
            vertices.insert(vertices.end(), m_LastVertices, m_LastVertices + size_t(vertexCount) * capturedStride);
            indices.insert(indices.end(), m_LastIndices, m_LastIndices + indexCount);
        }
        GenericDynamicVBO::CommitChunk(handle, vertexCount, indexCount);
    }
    bool capture = false;
    uint32_t capturedStride = 24;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;

private:
    uint8_t* m_LastVertices = nullptr;
    uint16_t* m_LastIndices = nullptr;
};

class PackedRecordingDevice : public RecordingGfxDevice
{
public:
    explicit PackedRecordingDevice(int32_t renderer) : RecordingGfxDevice(renderer) {}
    ~PackedRecordingDevice() override
    {
        if (DynamicVBO* vbo = GetDynamicVBOIfCreated())
        {
            QUARN_DELETE(vbo, kMemGfxDevice);
            ForgetDynamicVBO();
        }
    }
    DynamicVBO* CreateDynamicVBO() override
    {
        return QUARN_NEW(CapturingDynamicVBO, kMemGfxDevice)(*this);
    }
};

class BenchRenderer : public BaseRenderer
{
public:
    BenchRenderer() : BaseRenderer(kRendererSprite) {}
    uint32_t GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 0; }
    int32_t GetMaterial(int) const override { return 0; }
    SpriteRendererDrawState state;
};

SpriteRendererDrawState* StateOf(BaseRenderer& r)
{
    return &static_cast<BenchRenderer&>(r).state;
}

struct Scene
{
    GfxDevice* device = nullptr;
    Texture2D* texture = nullptr;
    Sprite* sprites[4] = {};
    std::vector<BenchRenderer*> renderers;
    std::vector<RendererSceneNode> sceneNodes;
    std::vector<int32_t> visible;
    std::vector<RenderNode> nodes;
    std::vector<uint32_t> indices;
};

Sprite* MakeSprite(Texture2D* texture, int quadrant)
{
    Sprite* s = static_cast<Sprite*>(Object::Produce(&TypeStorage::Sprite, 0, kMemBaseObject, kCreateObjectDefault));
    const Rectf rect(float(quadrant % 2) * 32, float(quadrant / 2) * 32, 32, 32);
    s->SetRect(rect);
    s->SetPixelsToUnits(32.0f);
    s->SetPivot(Vector2f(0.5f, 0.5f));
    SpriteRenderData& rd = s->GetRenderData();
    rd.texture = PPtr<Texture2D>(texture);
    rd.textureRect = rect;
    rd.uvTransform = Vector4f(32, rect.x + 16, 32, rect.y + 16);
    SharedMeshData* mesh = rd.AcquireWritableMeshData();
    const uint32_t mask = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);
    mesh->vertexData.Resize(4, mask, 0xFFu & ~mask, kDefaultStreamMasks, kDefaultChannelFormats);
    const float p[4][3] = {{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}};
    for (uint32_t i = 0; i < 4; ++i)
        std::memcpy(mesh->vertexData.GetChannelPointer(kShaderChannelVertex, i).data, p[i], 12);
    const uint16_t idx[6] = {0, 1, 2, 2, 3, 0};
    mesh->indexBuffer.resize_uninitialized(12);
    std::memcpy(mesh->indexBuffer.data(), idx, 12);
    SubMesh sm;
    sm.indexCount = 6;
    sm.vertexCount = 4;
    mesh->subMeshes.push_back(sm);
    mesh->Release();
    rd.MarkMeshChanged();
    s->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    s->PrepareRenderData();
    return s;
}

Scene& Get()
{
    static Scene scene;
    if (scene.device != nullptr)
        return scene;
    InitializeObjectModelRuntime();
    SetGameObjectClassImplementation();
    SetTransformClassImplementations();
    RegisterTextureClasses();
    RegisterSpriteClasses();
    RegisterRendererClasses();
    RegisterSpriteRendererClass();
    RegisterSortingGroupClass();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    GetMessageHandler().ResolveCallbacks();
    InstallObjectModelTransfers();
    InstallNamedObjectTransfers();
    InstallTransformTransfers();
    CreateSortingGroupManager();
    if (!FastPropertyName::IsInitialized())
        FastPropertyName::StaticInitialize();
    GfxPlatformFunctions platform;
    platform.getSelectedRenderingAPI = [] { return 2; };
    SetGfxPlatformFunctions(platform);
    GfxModuleHooks hooks;
    FillDynamicVBOModuleHooks(hooks);
    FillMeshModuleHooks(hooks);
    SetGfxModuleHooks(hooks);
    RegisterTextureClasses();
    RegisterGLESDeviceFactory([](int32_t renderer) -> GfxDevice* { return QUARN_NEW(PackedRecordingDevice, kMemGfxDevice)(renderer); });
    scene.device = InitializeGfxDevice(0);
    static_cast<RecordingGfxDevice*>(scene.device)->SetRecording(false);
    scene.texture = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
    scene.texture->Reset();
    scene.texture->InitTexture(64, 64, kTexFormatRGBA32, 0, 1, 1, 0);
    for (int q = 0; q < 4; ++q)
        scene.sprites[q] = MakeSprite(scene.texture, q);
    SpriteRendererHooks spriteHooks;
    spriteHooks.getDrawState = &StateOf;
    SetSpriteRendererHooks(spriteHooks);
    scene.sceneNodes.resize(kMostSprites);
    scene.visible.resize(kMostSprites);
    scene.nodes.resize(kMostSprites);
    for (uint32_t i = 0; i < kMostSprites; ++i)
    {
        BenchRenderer* r = new BenchRenderer;
        r->state.sprite = scene.sprites[i % 4];
        r->state.color = ColorRGBAf(1, 0.5f, 0.25f, 1);
        r->state.flipX = (i % 3) == 0;
        Matrix4x4f& m = r->GetTransformInfo().worldMatrix;
        m.SetIdentity();
        m.m_Data[12] = float(i % 50);
        m.m_Data[13] = float(i / 50);
        scene.renderers.push_back(r);
        std::memset(static_cast<void*>(&scene.sceneNodes[i]), 0, sizeof(RendererSceneNode));
        scene.sceneNodes[i].renderer = r;
        scene.visible[i] = int32_t(i);
        scene.indices.push_back(i);
    }
    return scene;
}

// One frame of the first `count` sprites: the render nodes built, drawn and released.
void SpriteFrame(Scene& s, LinearPageAllocator& allocator, RenderNodeDrawContext& context, uint32_t count = kSprites)
{
    RendererCullContext cull;
    cull.nodes = s.nodes.data();
    cull.allocator = &allocator;
    cull.sceneNodes = s.sceneNodes.data();
    cull.visibleIndices = s.visible.data();
    cull.visibleCount = count;
    SpriteRendererDrawing::BuildRenderNodes(cull, nullptr);
    SpriteRendererDrawing::DrawNodes(s.nodes.data(), s.indices.data(), cull.nodeIndex, &context);
    // As the render node queue releases: a block at a time, the kind's run cleanup first, then
    // node by node.
    for (uint32_t first = 0; first < cull.nodeIndex; first += kRenderNodeReleaseBlock)
    {
        const uint32_t end = std::min(cull.nodeIndex, first + kRenderNodeReleaseBlock);
        SpriteRendererDrawing::ReleaseNodes(s.nodes.data() + first, end - first);
        for (uint32_t i = first; i < end; ++i)
            BaseRenderer::ReleaseRenderNode(s.nodes[i]);
    }
    cull.FreeHandBack();
    allocator.Rewind();
    DynamicVBO::NewFrame();
    s.device->SignalDynamicVBOFrame(DynamicVBO::GetMainFrameNumber());
}

RenderNodeDrawContext SpriteContext(Scene& s)
{
    RenderNodeDrawContext context;
    context.device = s.device;
    context.channelMask = 0x0D;
    context.dynamicBatching = true;
    return context;
}

void BM_SpriteNodesAndDrawNodes(benchmark::State& state)
{
    Scene& s = Get();
    LinearPageAllocator allocator(kMemTempAlloc);
    RenderNodeDrawContext context = SpriteContext(s);
    for (auto _ : state)
        SpriteFrame(s, allocator, context);
    state.counters["batches"] = double(GetSpriteDrawCounters().dynamicBatches);
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_SpriteNodesAndDrawNodes)->Unit(benchmark::kMicrosecond);

// One sprite by hand: its four vertices through the matrix (x negated when flipped) with the
// colour and texture coordinates, 24 bytes each, and its six indices raised by `base`.
inline void WriteHandSprite(const SharedMeshData& mesh, const float* m, float flip, uint32_t color, uint32_t base,
                            uint8_t*& d, uint16_t*& o)
{
    const VertexData& vd = mesh.vertexData;
    const uint8_t* src = vd.GetDataPtr();
    const uint32_t stride = vd.GetStreams()[0].stride;
    for (uint32_t v = 0; v < 4; ++v, d += 24)
    {
        float p[3], out[3];
        std::memcpy(p, src + size_t(v) * stride, 12);
        p[0] *= flip;
        for (int row = 0; row < 3; ++row)
            out[row] = m[12 + row] + m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2];
        std::memcpy(d, out, 12);
        std::memcpy(d + 12, &color, 4);
        std::memcpy(d + 16, src + size_t(v) * stride + 12, 8);
    }
    const uint16_t* in = mesh.GetIndices();
    for (uint32_t i = 0; i < 6; ++i)
        *o++ = uint16_t(in[i] + base);
}

// The same four vertices per sprite through the same matrices, with colour, flip and texture
// coordinates, and the indices rebased, into one buffer.
void HandSprites(Scene& s, std::vector<uint8_t>& vertices, std::vector<uint16_t>& indices, uint32_t count = kSprites)
{
    const uint32_t color = 0xFF4080FFu;
    uint8_t* d = vertices.data();
    uint16_t* o = indices.data();
    uint32_t base = 0;
    for (uint32_t n = 0; n < count; ++n, base += 4)
    {
        const BenchRenderer& r = *s.renderers[n];
        WriteHandSprite(*r.state.sprite->GetRenderData().GetMeshDataPtr(), r.GetTransformInfo().worldMatrix.m_Data,
                        r.state.flipX ? -1.0f : 1.0f, color, base, d, o);
    }
    benchmark::ClobberMemory();
}

void BM_HandSpriteLoop(benchmark::State& state)
{
    Scene& s = Get();
    std::vector<uint8_t> vertices(size_t(kSprites) * 4 * 24);
    std::vector<uint16_t> indices(size_t(kSprites) * 6);
    for (auto _ : state)
        HandSprites(s, vertices, indices);
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_HandSpriteLoop)->Unit(benchmark::kMicrosecond);

// The hand loop with the records a frame's drawing keeps between culling and drawing: per
// sprite its matrix, a counted reference to its mesh, colour and flip gathered first, drawn
// from the records, and the references dropped after.
struct SpriteRecord
{
    Matrix4x4f matrix;
    SharedMeshData* mesh;
    float flip;
};

void RecordsSprites(Scene& s, std::vector<SpriteRecord>& records, std::vector<uint8_t>& vertices,
                    std::vector<uint16_t>& indices)
{
    const uint32_t color = 0xFF4080FFu;
    for (uint32_t n = 0; n < uint32_t(records.size()); ++n)
    {
        const BenchRenderer& r = *s.renderers[n];
        SpriteRecord& rec = records[n];
        rec.matrix = r.GetTransformInfo().worldMatrix;
        rec.mesh = r.state.sprite->GetRenderData().GetMeshDataPtr();
        rec.mesh->AddRef();
        rec.flip = r.state.flipX ? -1.0f : 1.0f;
    }
    uint8_t* d = vertices.data();
    uint16_t* o = indices.data();
    uint32_t base = 0;
    for (const SpriteRecord& rec : records)
    {
        WriteHandSprite(*rec.mesh, rec.matrix.m_Data, rec.flip, color, base, d, o);
        base += 4;
    }
    for (SpriteRecord& rec : records)
        rec.mesh->Release();
    benchmark::ClobberMemory();
}

void BM_HandSpriteRecordsLoop(benchmark::State& state)
{
    Scene& s = Get();
    std::vector<SpriteRecord> records(kSprites);
    std::vector<uint8_t> vertices(size_t(kSprites) * 4 * 24);
    std::vector<uint16_t> indices(size_t(kSprites) * 6);
    for (auto _ : state)
        RecordsSprites(s, records, vertices, indices);
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_HandSpriteRecordsLoop)->Unit(benchmark::kMicrosecond);

// One frame drawn with the chunks it commits kept: true when they hold exactly the vertex and
// index bytes a hand loop wrote.
bool FrameMatches(Scene& s, LinearPageAllocator& allocator, RenderNodeDrawContext& context,
                  const std::vector<uint8_t>& vertices, const std::vector<uint16_t>& indices, uint32_t count)
{
    CapturingDynamicVBO* vbo = static_cast<CapturingDynamicVBO*>(s.device->GetDynamicVBO());
    vbo->vertices.clear();
    vbo->indices.clear();
    vbo->capture = true;
    SpriteFrame(s, allocator, context, count);
    vbo->capture = false;
    return vbo->vertices == vertices && vbo->indices == indices;
}

// Both alternating in one run: "ratio" is the sprite drawing's time over the hand loop's, after
// one frame of each was checked to write the same bytes.
template <class Baseline>
void SpritesPair(benchmark::State& state, Baseline&& baseline, const std::vector<uint8_t>& vertices,
                 const std::vector<uint16_t>& indices, uint32_t count)
{
    Scene& s = Get();
    LinearPageAllocator allocator(kMemTempAlloc);
    RenderNodeDrawContext context = SpriteContext(s);
    baseline();
    if (!FrameMatches(s, allocator, context, vertices, indices, count))
    {
        state.SkipWithError("the sprite drawing's vertices or indices differ from the hand loop's");
        return;
    }
    BenchPair(
        state, 1.5, [] {}, [&] { SpriteFrame(s, allocator, context, count); }, baseline);
    BenchWorkSize(state, double(count));
}

void BM_SpritesOverHandLoop(benchmark::State& state)
{
    Scene& s = Get();
    const uint32_t count = uint32_t(state.range(0));
    std::vector<uint8_t> vertices(size_t(count) * 4 * 24);
    std::vector<uint16_t> indices(size_t(count) * 6);
    SpritesPair(state, [&] { HandSprites(s, vertices, indices, count); }, vertices, indices, count);
}
BENCHMARK(BM_SpritesOverHandLoop)
    ->Arg(2000)
    ->Arg(300)
    ->Arg(1200)
    ->Arg(4800)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

void BM_SpritesOverRecordsLoop(benchmark::State& state)
{
    Scene& s = Get();
    const uint32_t count = uint32_t(state.range(0));
    std::vector<SpriteRecord> records(count);
    std::vector<uint8_t> vertices(size_t(count) * 4 * 24);
    std::vector<uint16_t> indices(size_t(count) * 6);
    SpritesPair(state, [&] { RecordsSprites(s, records, vertices, indices); }, vertices, indices, count);
}
BENCHMARK(BM_SpritesOverRecordsLoop)
    ->Arg(2000)
    ->Arg(300)
    ->Arg(1200)
    ->Arg(4800)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
} // namespace bench_sprites

// Sorting groups: 100 groups of 40 sprite renderers each (4,000 renderers), every group marked
// changed and the manager's once-a-frame renumbering run; the time is one frame's.
void BM_SortingGroupRenumbering(benchmark::State& state)
{
    bench_sprites::Get();
    static std::vector<SortingGroup*> groups;
    if (groups.empty())
    {
        for (int g = 0; g < 100; ++g)
        {
            GameObject* root = CreateGameObjectWithComponents("group", "Transform", nullptr);
            for (int i = 0; i < 40; ++i)
            {
                GameObject* child = CreateGameObjectWithComponents("sprite", "Transform", "SpriteRenderer", nullptr);
                child->GetTransform().SetParent(&root->GetTransform());
                child->QueryComponent<SpriteRenderer>()->SetSortingOrder(int16_t((i * 37) % 41 - 20));
            }
            groups.push_back(static_cast<SortingGroup*>(AddComponentOfType(*root, &TypeStorage::SortingGroup)));
        }
        GetSortingGroupManagerPtr()->Update();
    }
    for (auto _ : state)
    {
        for (SortingGroup* g : groups)
            g->Refresh();
        GetSortingGroupManagerPtr()->Update();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4000);
}
BENCHMARK(BM_SortingGroupRenumbering)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
