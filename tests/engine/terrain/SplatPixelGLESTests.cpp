// Splatted terrain patches on real pixels (OpenGL ES on surfaceless Mesa). The splat material set
// of a terrain data gives its pass and base-map materials their textures ("_Control", "_Splat0",
// "_Splat1", "_MainTex"); the quadtree renderer's patch renderers draw with them, and a test
// program per material kind samples what the material binds: a pass blends its splats by the
// control weights (alpha 1), the base-map material shows the base map (alpha 0.5, so far patches
// can be told apart). Seen from above (64 x 64 world units onto 64 x 64 pixels) unless a test
// tilts the view so that heights move pixels sideways.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/terrain/QuadTreeNodeRenderer.h"
#include "engine/terrain/SplatMaterials.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/TerrainModule.h"
#include "engine/terrain/TerrainRenderer.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace splatpixelglestests
{
// World (x + tilt * y, z) onto the target over 0..64; uv is the terrain's 0..1.
const char* const kVertex =
    "#ifdef VERTEX\n#version 300 es\n"
    "uniform vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform vec4 _Tilt;\n"
    "in highp vec4 in_POSITION0;\nin highp vec2 in_TEXCOORD0;\nout highp vec2 vs_UV;\n"
    "void main() { vec4 w = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
    "gl_Position = vec4((w.x + _Tilt.x * w.y) / 32.0 - 1.0, w.z / 32.0 - 1.0, 0.0, 1.0);\n"
    "vs_UV = in_TEXCOORD0; }\n#endif\n";
const char* const kPassFragment =
    "#ifdef FRAGMENT\n#version 300 es\nuniform mediump sampler2D _Control;\nuniform mediump sampler2D _Splat0;\n"
    "uniform mediump sampler2D _Splat1;\nin highp vec2 vs_UV;\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { mediump vec4 w = texture(_Control, vs_UV);\n"
    "c = vec4(w.r * texture(_Splat0, vs_UV).rgb + w.g * texture(_Splat1, vs_UV).rgb, 1.0); }\n#endif\n";
const char* const kBaseFragment =
    "#ifdef FRAGMENT\n#version 300 es\nuniform mediump sampler2D _MainTex;\nin highp vec2 vs_UV;\n"
    "layout(location = 0) out mediump vec4 c;\n"
    "void main() { c = vec4(texture(_MainTex, vs_UV).rgb, 0.5); }\n#endif\n";

int32_t Id(const char* name)
{
    int32_t id = -1;
    FastPropertyName::Init(id, name);
    return id;
}
} // namespace splatpixelglestests

class SplatPixelGLESTest : public graphics_tests::GfxTest
{
protected:
    static const int kSize = 64;
    struct Program
    {
        GlslGpuProgramGLES* program = nullptr;
        GpuProgramParameters* params = nullptr;
    };
    void SetUp() override
    {
        GfxTest::SetUp();
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        CreateTextureIdMap();
        headlessgles::Install();
        GfxModuleHooks hooks;
        FillDynamicVBOModuleHooks(hooks);
        SetGfxModuleHooks(hooks);
        SetGfxThreadingMode(kGfxThreadingModeDirect);
        RegisterGLESDeviceFactory([](int32_t renderer) { return CreateGLESGfxDevice(renderer); });
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(0));
        ASSERT_NE(device, nullptr);
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        pass = MakeProgram("SplatPass", splatpixelglestests::kPassFragment);
        base = MakeProgram("SplatBase", splatpixelglestests::kBaseFragment);
        ASSERT_TRUE(pass.program->IsSupported());
        ASSERT_TRUE(base.program->IsSupported());
        if (GetQuadTreeNodeRendererPool() == nullptr)
        {
            terrainmodule_detail::CreateNodeRendererPool(nullptr);
            ownPool = true;
        }
        ClearGlobalIntermediateRenderers();
        mapper = terraintestsupport::InstallSplatShaders(names, "Test/Splat", objects);
    }
    void TearDown() override
    {
        for (SplatMaterials* m : materialSets)
            delete m;
        ClearGlobalIntermediateRenderers();
        for (TerrainRenderer* r : renderers)
            delete r;
        terraintestsupport::DestroyObjects(objects);
        if (mapper != nullptr)
        {
            SetManagerPtr(kScriptMapperSlot, nullptr);
            DeleteObject(mapper);
        }
        if (device != nullptr)
        {
            for (Program* p : {&pass, &base})
                if (p->program != nullptr)
                {
                    device->DestroyGpuProgram(p->program);
                    DestroyGpuProgramParameters(p->params);
                }
            headlessgles::DestroyBackBuffer(*device, backBuffer);
            CleanupMeshVertexFormatManager();
            InitializeMeshVertexFormatManager();
        }
        if (ownPool)
            terrainmodule_detail::DestroyNodeRendererPool(nullptr);
        if (builtinTextures)
            ResetBuiltinTexturesForTests();
        GfxTest::TearDown();
    }
    Program MakeProgram(const char* name, const char* fragment)
    {
        const std::string source = std::string(splatpixelglestests::kVertex) + fragment;
        GpuProgramCreateOutput output;
        output.shaderName = name;
        Program p;
        p.program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, source.c_str(), source.size(), output);
        p.params = output.parameters;
        return p;
    }
    template <class T>
    T* Keep(T* object)
    {
        objects.push_back(object->GetInstanceID());
        return object;
    }
    // A 4 x 4 texture of one colour, or a 16 x 16 control map from a texel function.
    template <class F>
    Texture2D* MakeTexture(int size, F colour)
    {
        Texture2D* texture = Keep(static_cast<Texture2D*>(
            Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault)));
        texture->Reset();
        EXPECT_TRUE(texture->InitTexture(size, size, kTexFormatRGBA32, 0, 1, -1, 0));
        std::vector<ColorRGBA32> pixels(size_t(size * size));
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                pixels[size_t(y * size + x)] = colour(x, y);
        texture->SetPixels32(0, pixels.data(), int32_t(pixels.size()));
        texture->SetWrapMode(1);
        texture->Apply(false, false);
        return texture;
    }
    Texture2D* Solid(ColorRGBA32 c)
    {
        return MakeTexture(4, [c](int, int) { return c; });
    }
    // A terrain data (levels 2: 65 x 65 samples, 1 unit apart) with the given heights, splat
    // textures and control map; its base map computed and its material set made.
    template <class H>
    TerrainData* MakeTerrain(H height, const std::vector<ColorRGBA32>& splats, Texture2D* control, float spacing = 1.0f)
    {
        TerrainData* data = Keep(static_cast<TerrainData*>(
            Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault)));
        data->Reset();
        terraintestsupport::FillHeightmap(data->GetHeightmap(), 2, height, 16.0f);
        data->GetHeightmap().m_Scale.x = data->GetHeightmap().m_Scale.z = spacing;
        SplatDatabase& db = data->GetSplatDatabase();
        db.m_AlphamapResolution = 16;
        db.m_BaseMapResolution = 16;
        for (const ColorRGBA32& c : splats)
        {
            SplatPrototype splat;
            splat.texture = Solid(c)->GetInstanceID();
            splat.tileSize = Vector2f(64, 64);
            db.m_Splats.push_back(splat);
        }
        terrainfields::Texture2DReference reference;
        reference.instanceID = control->GetInstanceID();
        db.m_AlphaTextures.push_back(reference);
        data->PostLoad(0);
        return data;
    }
    SplatMaterials& MaterialsOf(TerrainData* data)
    {
        SplatMaterials* set = new SplatMaterials;
        materialSets.push_back(set);
        set->Update(data, nullptr, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
        return *set;
    }
    // Levels chosen for a camera above (x, z), stitched, and patch renderers added to the global
    // list with the set's materials.
    TerrainRenderer* Prepare(TerrainData* data, const Vector3f& position, const Vector3f& camera, float splatDistance,
                             float pixelError = 4.0f)
    {
        TerrainRenderer* r = new TerrainRenderer(data->GetHeightmap(), position);
        renderers.push_back(r);
        TerrainLodView view;
        view.position = camera;
        view.pixelHeight = 600.0f;
        r->SelectLevels(view, 0, pixelError, splatDistance);
        return r;
    }
    void Emit(TerrainRenderer* r, TerrainData* data, SplatMaterials& set)
    {
        dynamic_array<Material*> passes(kMemTempAlloc);
        set.CollectPassMaterials(passes);
        std::vector<int32_t> ids;
        for (Material* m : passes)
            ids.push_back(m->GetInstanceID());
        TerrainDrawParameters p;
        p.materials = ids.data();
        p.materialCount = int32_t(ids.size());
        p.baseMapMaterial = set.GetBaseMapMaterial() != nullptr ? set.GetBaseMapMaterial()->GetInstanceID() : 0;
        baseMaps.push_back(p.baseMapMaterial);
        r->Render(r->GetRoot(), data->GetHeightmap(), p);
    }
    // Every renderer of the global list (or only those of material `onlyMaterial`) drawn with the
    // program of its material's kind and the textures its material binds; the nodes cleaned up;
    // the pixels read back.
    std::vector<uint8_t> DrawGlobalList(float tilt = 0.0f, int32_t onlyMaterial = 0)
    {
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        glesdraw_tests::SetIdentityViewProjection(*device);
        IntermediateRendererList& list = GetGlobalIntermediateRenderers();
        LinearPageAllocator allocator(kMemTempAlloc);
        std::vector<RenderNode> nodes(list.GetCount());
        std::memset(static_cast<void*>(nodes.data()), 0, sizeof(RenderNode) * nodes.size());
        RenderNodeDrawContext context;
        context.device = device;
        context.channelMask = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);
        const int32_t tiltID = splatpixelglestests::Id("_Tilt");
        for (uint32_t i = 0; i < list.GetCount(); ++i)
        {
            BaseRenderer* renderer = list.GetRenderer(i);
            Object* o = PPtrDereference(renderer->GetMaterial(0));
            EXPECT_NE(o, nullptr);
            if (o == nullptr)
                continue;
            Material& material = *static_cast<Material*>(o);
            if (onlyMaterial != 0 && material.GetInstanceID() != onlyMaterial)
                continue;
            const bool isBase =
                std::find(baseMaps.begin(), baseMaps.end(), material.GetInstanceID()) != baseMaps.end();
            const Program& program = isBase ? base : pass;
            ShaderPropertySheet sheet(kMemTempAlloc);
            sheet.CopyFrom(*material.GetBuiltPropertySheet());
            const float t[4] = {tilt, 0, 0, 0};
            sheet.SetVector(tiltID, t, 0);
            dynamic_array<uint8_t> blob(kMemTempAlloc);
            // A splat slot without a splat binds no texture; its control weight is 0.
            bool missing = false;
            PrepareValues(*program.params, &sheet, nullptr, blob, nullptr, &missing);
            RenderNodeSource source{renderer, 1.0f, i, &allocator};
            EXPECT_EQ(renderer->AddAsRenderNode(nodes.data(), source), int32_t(i));
            device->SetWorldMatrix(nodes[i].worldMatrix);
            glesdraw_tests::SetPassProgram(*device, program.program, program.params, blob.data());
            nodes[i].drawSingle(nodes[i], &context);
        }
        std::vector<uint8_t> pixels = glesdraw_tests::ReadBack(*device, kSize);
        for (RenderNode& node : nodes)
            if (node.cleanupCustomData != nullptr)
            {
                node.cleanupCustomData(node);
                BaseRenderer::ReleaseRenderNode(node);
            }
        ClearGlobalIntermediateRenderers();
        return pixels;
    }
    static const uint8_t* At(const std::vector<uint8_t>& pixels, int x, int y)
    {
        return &pixels[(size_t(y) * kSize + size_t(x)) * 4];
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    Program pass, base;
    bool ownPool = false;
    bool builtinTextures = false;
    ScriptMapper* mapper = nullptr;
    TerrainShaderNames names;
    std::vector<int32_t> objects;
    std::vector<SplatMaterials*> materialSets;
    std::vector<TerrainRenderer*> renderers;
    std::vector<int32_t> baseMaps;
};

// One red splat with all weight on it, on a flat terrain: red wherever the terrain covers the
// view (all of it), drawn by the pass material.
TEST_F(SplatPixelGLESTest, AFlatOneRedSplatTerrainIsRedWhereItCoversTheView)
{
    Texture2D* control = MakeTexture(16, [](int, int) { return ColorRGBA32(255, 0, 0, 0); });
    TerrainData* data = MakeTerrain([](int, int) { return 0; }, {ColorRGBA32(255, 0, 0, 255)}, control);
    SplatMaterials& set = MaterialsOf(data);
    TerrainRenderer* r = Prepare(data, Vector3f(0, 0, 0), Vector3f(32, 40, 32), 1000.0f);
    Emit(r, data, set);
    ASSERT_GT(GetGlobalIntermediateRenderers().GetCount(), 0u);
    const std::vector<uint8_t> pixels = DrawGlobalList();
    int notRed = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const uint8_t* p = At(pixels, x, y);
            if (!(p[0] >= 250 && p[1] <= 5 && p[2] <= 5 && p[3] == 255))
                ++notRed;
        }
    EXPECT_EQ(notRed, 0);
}

// An alphamap whose left half weighs splat 0 (red) and right half splat 1 (green): the view splits
// between columns 31 and 32, the terrain's middle.
TEST_F(SplatPixelGLESTest, TwoAlphamapHalvesSplitAtTheMiddleColumn)
{
    Texture2D* control = MakeTexture(16, [](int x, int) {
        return x < 8 ? ColorRGBA32(255, 0, 0, 0) : ColorRGBA32(0, 255, 0, 0);
    });
    TerrainData* data = MakeTerrain([](int, int) { return 0; },
                                    {ColorRGBA32(255, 0, 0, 255), ColorRGBA32(0, 255, 0, 255)}, control);
    SplatMaterials& set = MaterialsOf(data);
    TerrainRenderer* r = Prepare(data, Vector3f(0, 0, 0), Vector3f(32, 40, 32), 1000.0f);
    Emit(r, data, set);
    const std::vector<uint8_t> pixels = DrawGlobalList();
    int wrong = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const uint8_t* p = At(pixels, x, y);
            const bool redSide = x < 32;
            if (redSide ? !(p[0] > p[1] + 40) : !(p[1] > p[0] + 40))
                ++wrong;
            // Away from the border the colours are pure.
            if ((x < 28 || x > 35) && (redSide ? p[0] < 250 || p[1] > 5 : p[1] < 250 || p[0] > 5))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

// With the camera over the left edge and a splat distance of 20, the near patches draw with the
// pass material (alpha 1) and the patches beyond with the base-map material (alpha 0.5), whose
// base map the splats were blended into on the CPU (green everywhere).
TEST_F(SplatPixelGLESTest, PatchesBeyondTheSplatDistanceUseTheBaseMapMaterial)
{
    Texture2D* control = MakeTexture(16, [](int, int) { return ColorRGBA32(0, 255, 0, 0); });
    // Hills, so that the patches split down to the finest level around the camera.
    TerrainData* data = MakeTerrain([](int x, int z) { return int(12000 + 9000 * std::sin(x * 0.4) * std::cos(z * 0.3)); },
                                    {ColorRGBA32(255, 0, 0, 255), ColorRGBA32(0, 255, 0, 255)}, control);
    SplatMaterials& set = MaterialsOf(data);
    ASSERT_NE(set.GetBaseMapMaterial(), nullptr);
    ASSERT_NE(data->GetSplatDatabase().GetBasemap(), nullptr);
    TerrainRenderer* r = Prepare(data, Vector3f(0, 0, 0), Vector3f(2, 20, 32), 20.0f, 1.0f);
    Emit(r, data, set);
    int near = 0, far = 0;
    IntermediateRendererList& list = GetGlobalIntermediateRenderers();
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        (static_cast<QuadTreeNodeRenderer*>(list.GetRenderer(i))->GetNode()->flags & kPatchNear) != 0 ? ++near : ++far;
    ASSERT_GT(near, 0);
    ASSERT_GT(far, 0);
    const std::vector<uint8_t> pixels = DrawGlobalList();
    int pass = 0, baseMap = 0, other = 0;
    int firstBaseColumn = kSize;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const uint8_t* p = At(pixels, x, y);
            if (p[1] < 240 || p[0] > 10)
                ++other;
            else if (p[3] == 255)
                ++pass;
            else if (std::abs(int(p[3]) - 128) <= 2)
            {
                ++baseMap;
                firstBaseColumn = std::min(firstBaseColumn, x);
            }
            else
                ++other;
        }
    EXPECT_EQ(other, 0) << "green everywhere, from the splats or the base map";
    EXPECT_GT(pass, 0);
    EXPECT_GT(baseMap, 0);
    // Far patches start no nearer than the splat distance allows (a patch is near when its bounds
    // come within 20 of the camera at x = 2): no base-map pixel left of x = 16.
    EXPECT_GE(firstBaseColumn, 16);
    // Column 0 at the camera's row is splatted, the far edge is base map.
    EXPECT_EQ(At(pixels, 0, 32)[3], 255);
    EXPECT_LT(At(pixels, 63, 32)[3], 200);
}

// Two terrains side by side (x 0..32 and 32..64, samples half a unit apart, seen with heights
// moving pixels sideways): with the camera over the left one, the left draws finer than the right
// along their shared edge. Linked as neighbours, stitching leaves no background pixel on that
// edge; unlinked, the coarse edge cuts across the fine edge's heights and the background shows.
TEST_F(SplatPixelGLESTest, NeighboursAtDifferentLevelsLeaveNoGapOnTheirSharedEdge)
{
    Texture2D* control = MakeTexture(16, [](int, int) { return ColorRGBA32(255, 0, 0, 0); });
    // One height field over both terrains (world sample x = 64 * terrain + x), rough along z so
    // that a coarse edge differs from the fine one.
    auto heights = [](int terrain) {
        return [terrain](int x, int z) {
            const int wx = 64 * terrain + x;
            return int(16000 + 15000 * std::sin(z * 1.3) * std::cos(wx * 0.05));
        };
    };
    TerrainData* left = MakeTerrain(heights(0), {ColorRGBA32(255, 0, 0, 255)}, control, 0.5f);
    TerrainData* right = MakeTerrain(heights(1), {ColorRGBA32(255, 0, 0, 255)}, control, 0.5f);
    SplatMaterials& leftSet = MaterialsOf(left);
    SplatMaterials& rightSet = MaterialsOf(right);
    const Vector3f camera(2, 20, 16);
    // Level 0 on the left of the edge, level 1 on the right.
    const float pixelError = 100.0f;
    auto draw = [&](bool linked, int& gaps, int& levelsDiffer) {
        TerrainRenderer* a = Prepare(left, Vector3f(0, 0, 0), camera, 1000.0f, pixelError);
        TerrainRenderer* b = Prepare(right, Vector3f(32, 0, 0), camera, 1000.0f, pixelError);
        if (linked)
        {
            a->SetNeighbours(nullptr, b, nullptr, nullptr);
            b->SetNeighbours(a, nullptr, nullptr, nullptr);
        }
        a->UpdateStitching(a->GetRoot());
        b->UpdateStitching(b->GetRoot());
        // Along the shared edge: the drawn level on each side, per finest patch row.
        levelsDiffer = 0;
        for (int z = 0; z < 4; ++z)
        {
            int la = -1, lb = -1;
            for (int level = 0; level <= 2; ++level)
            {
                const int n = 4 >> level, zz = z >> level;
                TerrainPatchNode* na = a->FindNode(n - 1, zz, level);
                TerrainPatchNode* nb = b->FindNode(0, zz, level);
                if (la < 0 && na != nullptr && na->state == kPatchDrawn)
                    la = level;
                if (lb < 0 && nb != nullptr && nb->state == kPatchDrawn)
                    lb = level;
            }
            levelsDiffer += la != lb ? 1 : 0;
        }
        Emit(a, left, leftSet);
        Emit(b, right, rightSet);
        const std::vector<uint8_t> pixels = DrawGlobalList(0.25f);
        gaps = 0;
        // Rows of the terrains (z 0..32), columns around the seam (x = 32 moved by up to 4).
        for (int y = 1; y < 31; ++y)
            for (int x = 24; x < 44; ++x)
                if (At(pixels, x, y)[3] == 0)
                    ++gaps;
    };
    int gaps = 0, differ = 0;
    draw(true, gaps, differ);
    EXPECT_EQ(differ, 4) << "the edge joins different levels all along";
    EXPECT_EQ(gaps, 0);
    int unlinkedGaps = 0;
    draw(false, unlinkedGaps, differ);
    EXPECT_GT(differ, 0);
    EXPECT_GT(unlinkedGaps, 0) << "the test sees a crack when there is one";
}

// Twelve layers with only the first alphamap given: the two made ones hold nothing, have no
// device texture, and their passes draw nothing of their splats (black, where a missing control
// texture would draw the default grey's share of them). After the first frame the second
// alphamap is painted (its left half on splat 4, blue; its right half on splat 5, yellow) and
// applied; at the next update, as the terrain manager makes at every cull, its pass draws the
// painted splats where they were painted, and the third still draws nothing.
TEST_F(SplatPixelGLESTest, AnEmptyLayerPaintedAfterTheFirstFrameIsDrawnAtTheNext)
{
    InitializeBuiltinTextures();
    builtinTextures = true;
    ASSERT_NE(GetBlackTexture(), nullptr);
    Texture2D* control = MakeTexture(16, [](int, int) { return ColorRGBA32(255, 0, 0, 0); });
    std::vector<ColorRGBA32> colours(12, ColorRGBA32(255, 0, 255, 255)); // magenta: never to be seen
    colours[0] = ColorRGBA32(255, 0, 0, 255);
    colours[4] = ColorRGBA32(0, 0, 255, 255);
    colours[5] = ColorRGBA32(255, 255, 0, 255);
    TerrainData* data = MakeTerrain([](int, int) { return 0; }, colours, control);
    SplatDatabase& splats = data->GetSplatDatabase();
    ASSERT_EQ(splats.m_AlphaTextures.size(), 3u);
    Texture2D* painted = static_cast<Texture2D*>(FindObjectInInstanceIDMap(splats.m_AlphaTextures[1].instanceID));
    Texture2D* unpainted = static_cast<Texture2D*>(FindObjectInInstanceIDMap(splats.m_AlphaTextures[2].instanceID));
    ASSERT_NE(painted, nullptr);
    ASSERT_NE(unpainted, nullptr);
    EXPECT_FALSE(painted->IsUploaded());
    EXPECT_FALSE(unpainted->IsUploaded());
    SplatMaterials& set = MaterialsOf(data);
    dynamic_array<Material*> passes(kMemTempAlloc);
    set.CollectPassMaterials(passes);
    ASSERT_EQ(passes.size(), 3u);

    // One pass's picture: the count of pixels that are not `expected(x)`.
    auto drawPass = [&](size_t pass, auto expected)
    {
        TerrainRenderer* r = Prepare(data, Vector3f(0, 0, 0), Vector3f(32, 40, 32), 1000.0f);
        Emit(r, data, set);
        const std::vector<uint8_t> pixels = DrawGlobalList(0.0f, passes[pass]->GetInstanceID());
        int wrong = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                // Two columns either side of the middle blend the painted halves.
                if (x >= 30 && x < 34)
                    continue;
                const ColorRGBA32 e = expected(x);
                const uint8_t* p = At(pixels, x, y);
                if (std::abs(int(p[0]) - e.r) > 5 || std::abs(int(p[1]) - e.g) > 5 || std::abs(int(p[2]) - e.b) > 5 ||
                    p[3] != 255)
                {
                    if (wrong == 0)
                        ADD_FAILURE() << "pass " << pass << " at " << x << "," << y << ": " << int(p[0]) << " "
                                      << int(p[1]) << " " << int(p[2]) << " " << int(p[3]) << " where " << int(e.r)
                                      << " " << int(e.g) << " " << int(e.b) << " was wanted";
                    ++wrong;
                }
            }
        return wrong;
    };
    auto red = [](int) { return ColorRGBA32(255, 0, 0, 255); };
    auto black = [](int) { return ColorRGBA32(0, 0, 0, 255); };
    EXPECT_EQ(drawPass(0, red), 0);
    EXPECT_EQ(drawPass(1, black), 0) << "an empty layer draws nothing of its splats";
    EXPECT_EQ(drawPass(2, black), 0);

    std::vector<ColorRGBA32> weights(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            weights[size_t(y * 16 + x)] = x < 8 ? ColorRGBA32(255, 0, 0, 0) : ColorRGBA32(0, 255, 0, 0);
    painted->SetPixels32(0, weights.data(), int32_t(weights.size()));
    painted->Apply(true, false);
    set.Update(data, nullptr, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
    EXPECT_EQ(drawPass(1, [](int x) { return x < 32 ? ColorRGBA32(0, 0, 255, 255) : ColorRGBA32(255, 255, 0, 255); }),
              0)
        << "the painted layer shows at the next frame";
    EXPECT_EQ(drawPass(2, black), 0) << "the unpainted one still shows nothing";
    EXPECT_FALSE(unpainted->IsUploaded());
    EXPECT_EQ(drawPass(0, red), 0);
}

namespace splatpixelglestests
{
// A pass that draws its first, second and fourth layers (the fourth from the control's alpha).
const char* const kPassFragmentWithFourthLayer =
    "#ifdef FRAGMENT\n#version 300 es\nuniform mediump sampler2D _Control;\nuniform mediump sampler2D _Splat0;\n"
    "uniform mediump sampler2D _Splat1;\nuniform mediump sampler2D _Splat3;\nin highp vec2 vs_UV;\n"
    "layout(location = 0) out mediump vec4 c;\n"
    "void main() { mediump vec4 w = texture(_Control, vs_UV);\n"
    "c = vec4(w.r * texture(_Splat0, vs_UV).rgb + w.g * texture(_Splat1, vs_UV).rgb + "
    "w.a * texture(_Splat3, vs_UV).rgb, 1.0); }\n#endif\n";
} // namespace splatpixelglestests

// Eight layers with only the first alphamap given. After the first frame the made second alphamap
// is written (all on splat 5, yellow) and not applied: until it is, its pass draws what was drawn
// before, nothing (a control texture not on the device would be sampled as (0, 0, 0, 1) and draw
// splat 7, magenta, over the whole terrain); once applied, yellow.
TEST_F(SplatPixelGLESTest, AnEmptyLayerWrittenAndNotAppliedDrawsNothingUntilApplied)
{
    InitializeBuiltinTextures();
    builtinTextures = true;
    ASSERT_NE(GetBlackTexture(), nullptr);
    device->DestroyGpuProgram(pass.program);
    DestroyGpuProgramParameters(pass.params);
    pass = MakeProgram("SplatPassFourth", splatpixelglestests::kPassFragmentWithFourthLayer);
    ASSERT_TRUE(pass.program->IsSupported());
    Texture2D* control = MakeTexture(16, [](int, int) { return ColorRGBA32(255, 0, 0, 0); });
    std::vector<ColorRGBA32> colours(8, ColorRGBA32(0, 255, 255, 255)); // cyan: never to be seen
    colours[0] = ColorRGBA32(255, 0, 0, 255);
    colours[5] = ColorRGBA32(255, 255, 0, 255);
    colours[7] = ColorRGBA32(255, 0, 255, 255);
    TerrainData* data = MakeTerrain([](int, int) { return 0; }, colours, control);
    SplatDatabase& splats = data->GetSplatDatabase();
    ASSERT_EQ(splats.m_AlphaTextures.size(), 2u);
    Texture2D* written = static_cast<Texture2D*>(FindObjectInInstanceIDMap(splats.m_AlphaTextures[1].instanceID));
    ASSERT_NE(written, nullptr);
    SplatMaterials& set = MaterialsOf(data);
    dynamic_array<Material*> passes(kMemTempAlloc);
    set.CollectPassMaterials(passes);
    ASSERT_EQ(passes.size(), 2u);
    // The count of pixels of pass 1's picture that are not `e`.
    auto wrongPixels = [&](ColorRGBA32 e)
    {
        TerrainRenderer* r = Prepare(data, Vector3f(0, 0, 0), Vector3f(32, 40, 32), 1000.0f);
        Emit(r, data, set);
        const std::vector<uint8_t> pixels = DrawGlobalList(0.0f, passes[1]->GetInstanceID());
        int wrong = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                const uint8_t* p = At(pixels, x, y);
                if (std::abs(int(p[0]) - e.r) <= 5 && std::abs(int(p[1]) - e.g) <= 5 && std::abs(int(p[2]) - e.b) <= 5)
                    continue;
                if (wrong++ == 0)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2])
                                  << " where " << int(e.r) << " " << int(e.g) << " " << int(e.b) << " was wanted";
            }
        return wrong;
    };
    const ColorRGBA32 black(0, 0, 0, 255), yellow(255, 255, 0, 255);
    EXPECT_EQ(wrongPixels(black), 0) << "the empty layer draws nothing";
    std::vector<ColorRGBA32> weights(16 * 16, ColorRGBA32(0, 255, 0, 0));
    written->SetPixels32(0, weights.data(), int32_t(weights.size()));
    for (int frame = 0; frame < 2; ++frame)
    {
        set.Update(data, nullptr, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
        EXPECT_EQ(wrongPixels(black), 0) << "a write not applied draws nothing yet, frame " << frame;
    }
    written->Apply(true, false);
    set.Update(data, nullptr, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
    EXPECT_EQ(wrongPixels(yellow), 0) << "applied, it is drawn";
}
