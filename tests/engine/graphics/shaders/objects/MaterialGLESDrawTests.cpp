// The sample generator's "Standard" shader built on the headless OpenGL ES device (surfaceless
// Mesa), a material setting "_Color", Material::SetPass and a full-screen draw read back; the
// same shader with programs of a type the device does not run falls back to the sample's
// built-in error shader and draws its magenta; the render loop's form on an acquired snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/shaders/ShaderPrograms.h"
#include "engine/graphics/shaders/ShaderVariantCollection.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/SerializedFile.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/graphics/shaders/objects/ShaderObjectTestSupport.h"
#include "tools/sample/SampleShaders.h"

namespace materialglesdraw_tests
{
using namespace shaderobject_tests;

struct GeneratedFolder
{
    std::string folder;
    bool ok = false;
    GeneratedFolder()
    {
        char pattern[] = "/tmp/materialdrawXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        ok = samplecontent::WriteSampleShaders(folder) && samplecontent::WriteSampleBuiltinResources(folder);
    }
    ~GeneratedFolder()
    {
        unlink((folder + "/" + samplecontent::kSampleShadersFile).c_str());
        unlink((folder + "/" + samplecontent::kSampleBuiltinResourcesFile).c_str());
        rmdir(folder.c_str());
    }
};
GeneratedFolder& Generated()
{
    static GeneratedFolder folder;
    return folder;
}

struct Vertex
{
    float x, y, z;
    float nx, ny, nz;
};

class MaterialGLESDraw : public ShaderObjectTest
{
protected:
    static const int kSize = 8;
    void SetUp() override
    {
        ShaderObjectTest::SetUp();
        ASSERT_TRUE(Generated().ok);
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        CreateTextureIdMap();
        headlessgles::Install();
        RegisterGLESDevice();
        // Made as the player makes it, so that textures upload to it.
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(kGfxCreateDirect));
        ASSERT_NE(device, nullptr);
        GlobalShaderState::Create();
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        // One triangle over the whole target, facing the viewer.
        const Vertex v[3] = {{-1, -1, 0, 0, 0, 1}, {3, -1, 0, 0, 0, 1}, {-1, 3, 0, 0, 0, 1}};
        GfxBufferDesc vd;
        std::memset(&vd, 0, sizeof(vd));
        vd.size = sizeof(v);
        vd.target = kGfxBufferTargetVertex;
        vertexBuffer = device->CreateBuffer(vd, v, 0);
        // Both windings: the shader culls back faces, and which side is front depends on
        // whether the target is flipped.
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 1};
        GfxBufferDesc id = vd;
        id.size = sizeof(indices);
        id.target = kGfxBufferTargetIndex;
        indexBuffer = device->CreateBuffer(id, indices, 0);
        ChannelInfo channels[8];
        std::memset(channels, 0, sizeof(channels));
        channels[0] = {0, 0, 0, 3};
        channels[1] = {0, 12, 0, 3};
        declaration = device->GetVertexDeclaration(channels);

        builtinError = Read(samplecontent::kSampleBuiltinResourcesFile, samplecontent::kSampleErrorShaderLocalID);
        ASSERT_NE(builtinError, nullptr);
        builtinError->PostLoad(0);
        ASSERT_TRUE(builtinError->GetRuntimeShader() != nullptr);
        SetErrorShaderForTesting(builtinError);
        log.Clear();
        console.Clear();
    }
    void BeforeDeviceRelease() override
    {
        if (device == nullptr)
            return;
        device->DeleteBuffer(vertexBuffer);
        device->DeleteBuffer(indexBuffer);
        headlessgles::DestroyBackBuffer(*device, backBuffer);
        GlobalShaderState::Destroy();
        DestroyGfxDevice();
        ResetGfxDeviceGlobalsForTests();
        device = nullptr;
    }

    // A registered shader read from the generated file `name` (program data of this renderer).
    Shader* Read(const char* name, long long localID)
    {
        const std::string path = Generated().folder + "/" + name;
        SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
        Object* produced = Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault);
        Shader* shader = static_cast<Shader*>(produced);
        made.push_back(shader);
        bool read = false;
        if (file->InitializeRead(path.c_str(), kSerializedFileCacheSize, 0) == 0 && file->IsAvailable(localID))
        {
            file->ReadObject(localID, false, *shader);
            read = true;
        }
        file->Release();
        return read ? shader : nullptr;
    }

    void BeginFrame()
    {
        RenderTargetSetup setup;
        std::memset(&setup, 0, sizeof(setup));
        setup.color[0] = backBuffer.color;
        setup.colorCount = 1;
        setup.depth = backBuffer.depth;
        setup.cubemapFace = -1;
        device->SetRenderTargets(setup);
        device->SetViewport(RectInt{0, 0, kSize, kSize});
        const float clear[4] = {0, 0, 0, 0};
        GfxDepthState depthWrite = {1, 8};
        device->SetDepthState(device->CreateDepthState(depthWrite));
        device->Clear(7, clear, 1.0f, 0);
        Matrix4x4f identity;
        identity.SetIdentity();
        device->SetWorldMatrix(identity);
        device->SetViewMatrix(identity);
        device->SetProjectionMatrix(identity);
        device->UpdateViewProjectionMatrix();
        SetWhiteAmbientLight(*device);
    }
public:
    void DrawForTest() { Draw(); }

protected:
    void Draw()
    {
        const VertexStreamSource stream = {vertexBuffer, sizeof(Vertex)};
        DrawBuffersRange range;
        std::memset(&range, 0, sizeof(range));
        range.indexCount = 6;
        range.vertexCount = 3;
        device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0x3);
    }
    std::vector<int> Pixel()
    {
        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4, 0xCD);
        EXPECT_TRUE(device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data()));
        const size_t i = (size_t(kSize / 2) * kSize + size_t(kSize / 2)) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
    static void ExpectColour(const std::vector<int>& pixel, const std::vector<int>& expected)
    {
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(pixel[i], expected[i], 2) << "component " << i;
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    VertexDeclaration* declaration = nullptr;
    Shader* builtinError = nullptr;
};

TEST_F(MaterialGLESDraw, StandardShaderDrawsTheMaterialColour)
{
    Shader* standard = Read(samplecontent::kSampleShadersFile, samplecontent::kSampleStandardLocalID);
    ASSERT_NE(standard, nullptr);
    standard->PostLoad(0);
    ASSERT_TRUE(standard->IsSupported()) << console.Text();
    EXPECT_STREQ(standard->GetName(), "Standard");

    Material* material = MakeMaterial(standard);
    material->SetColor(Id("_Color"), Vector4f(0.2f, 0.6f, 0.4f, 1.0f));
    BeginFrame();
    ShaderSubProgram* chosen[6] = {};
    EXPECT_NE(material->SetPassWithShader(0, *GlobalShaderState::Get(), standard, -1, chosen), -1);
    ASSERT_NE(chosen[1], nullptr);
    ASSERT_NE(chosen[1]->GetGpuProgram(), nullptr);
    EXPECT_TRUE(chosen[1]->IsGpuProgramSupported());
    Draw();
    ExpectColour(Pixel(), {51, 153, 102, 255});

    // A held snapshot keeps its colour for the render loop while the material changes.
    SharedMaterialData* snapshot = material->AcquireSharedMaterialData();
    material->SetColor(Id("_Color"), Vector4f(1.0f, 0.0f, 0.0f, 1.0f));
    BeginFrame();
    ShaderKit::Pass& pass = *standard->GetRuntimeShader()->GetSubShader(0).GetPass(0);
    SharedMaterialData::ApplyPass(*snapshot, *GlobalShaderState::Get(), standard, pass, 0);
    Draw();
    ExpectColour(Pixel(), {51, 153, 102, 255});
    snapshot->Release();
    BeginFrame();
    material->SetPass(0, *GlobalShaderState::Get());
    Draw();
    ExpectColour(Pixel(), {255, 0, 0, 255});
    EXPECT_TRUE(log.Entries().empty());
}

// A combined text whose fragment stage writes one colour; the vertex stage passes positions.
std::string SolidColourText(const char* colour)
{
    return std::string("#ifdef VERTEX\n#version 300 es\nin highp vec4 in_POSITION0;\n"
                       "void main()\n{\n    gl_Position = vec4(in_POSITION0.xyz, 1.0);\n}\n#endif\n"
                       "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\n"
                       "layout(location = 0) out mediump vec4 SV_Target0;\n"
                       "void main()\n{\n    SV_Target0 = vec4(") +
           colour + ");\n}\n#endif\n";
}

TEST_F(MaterialGLESDraw, PassesSharingAVertexEntryEachRunTheirOwnFragmentStage)
{
    // Two passes with one vertex text: the first pass's fragment text is red, the second's green.
    const std::string red = SolidColourText("1.0, 0.0, 0.0, 1.0");
    const std::string green = SolidColourText("0.0, 1.0, 0.0, 1.0");
    Shader* shader = MakeShader("Test/SharedVertex", [&](SerializedShader& form) {
        FillSimpleForm(form, "Test/SharedVertex", MakePass("RED", 4, red));
        SerializedPass second = MakePass("GREEN", 4, red);
        second.m_Programs[2].m_SubPrograms[0].m_Code.assign(reinterpret_cast<const uint8_t*>(green.data()),
                                                            reinterpret_cast<const uint8_t*>(green.data()) +
                                                                green.size());
        form.m_SubShaders[0].m_Passes.push_back(second);
    });
    shader->PostLoad(0);
    ASSERT_TRUE(shader->IsSupported()) << console.Text();
    Material* material = MakeMaterial(shader);
    const std::vector<int> colours[2] = {{255, 0, 0, 255}, {0, 255, 0, 255}};
    // Twice round: the second selection comes from the pass's memo.
    for (int round = 0; round < 2; ++round)
        for (int pass = 0; pass < 2; ++pass)
        {
            BeginFrame();
            ShaderSubProgram* chosen[6] = {};
            ASSERT_NE(material->SetPassWithShader(pass, *GlobalShaderState::Get(), shader, -1, chosen), -1);
            ASSERT_NE(chosen[1], nullptr);
            EXPECT_TRUE(chosen[1]->IsGpuProgramSupported());
            Draw();
            SCOPED_TRACE(testing::Message() << "round " << round << " pass " << pass);
            ExpectColour(Pixel(), colours[pass]);
        }
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(MaterialGLESDraw, UnsupportedProgramsFallBackToTheErrorShader)
{
    Shader* standard = Read(samplecontent::kSampleShadersFile, samplecontent::kSampleStandardLocalID);
    ASSERT_NE(standard, nullptr);
    // Programs of the Metal type: the OpenGL ES device runs none of them.
    for (SerializedSubShader& sub : standard->GetParsedForm()->m_SubShaders)
        for (SerializedPass& pass : sub.m_Passes)
            for (SerializedProgram& program : pass.m_Programs)
                for (SerializedSubProgram& variant : program.m_SubPrograms)
                    variant.m_GpuProgramType = 23;
    standard->PostLoad(0);
    EXPECT_FALSE(standard->IsSupported());
    EXPECT_NE(console.Text().find("Unsupported: 'Standard' - Setting to default shader.\n"), std::string::npos);

    Material* material = MakeMaterial(standard);
    material->SetColor(Id("_Color"), Vector4f(0.2f, 0.6f, 0.4f, 1.0f));
    BeginFrame();
    EXPECT_NE(material->SetPass(0, *GlobalShaderState::Get()), -1);
    Draw();
    ExpectColour(Pixel(), {255, 0, 255, 255});
}
} // namespace materialglesdraw_tests

namespace materialglesdraw_tests
{
// The generator's material file: one material on "Standard" (an external of the shaders
// file) whose saved colour is the sample's.
TEST_F(ShaderObjectTest, SampleMaterialFileHoldsTheMaterialAndItsColour)
{
    const std::string folder = Generated().folder;
    ASSERT_TRUE(samplecontent::WriteSampleMaterials(folder));
    const std::string path = folder + "/" + samplecontent::kSampleMaterialsFile;
    SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
    ASSERT_EQ(file->InitializeRead(path.c_str(), kSerializedFileCacheSize, 0), 0);
    ASSERT_TRUE(file->IsAvailable(samplecontent::kSampleStandardMaterialLocalID));
    EXPECT_EQ(file->GetTypeOfObject(samplecontent::kSampleStandardMaterialLocalID), &TypeStorage::Material);
    Object* produced = Object::Produce(&TypeStorage::Material, 0, kMemBaseObject, kCreateObjectDefault);
    made.push_back(produced);
    Material* material = static_cast<Material*>(produced);
    file->ReadObject(samplecontent::kSampleStandardMaterialLocalID, false, *material);
    ASSERT_EQ(file->GetExternalRefs().size(), 1u);
    EXPECT_EQ(file->GetExternalRefs()[0].pathName, samplecontent::kSampleShadersFile);
    // Beside it, the variant collection of the sample shaders' base passes (read outside the
    // persistent manager, the references into the shaders file do not resolve here, so the
    // entries are not told apart).
    ASSERT_TRUE(file->IsAvailable(samplecontent::kSampleWarmupCollectionLocalID));
    Object* producedCollection =
        Object::Produce(&TypeStorage::ShaderVariantCollection, 0, kMemBaseObject, kCreateObjectDefault);
    made.push_back(producedCollection);
    ShaderVariantCollection* collection = static_cast<ShaderVariantCollection*>(producedCollection);
    file->ReadObject(samplecontent::kSampleWarmupCollectionLocalID, false, *collection);
    EXPECT_STREQ(collection->GetName(), "Sample Warm-up");
    EXPECT_EQ(file->GetTypeOfObject(samplecontent::kSampleWarmupCollectionLocalID),
              &TypeStorage::ShaderVariantCollection);
    ASSERT_GE(collection->GetVariantCount(), 1);
    // A base pass: no light mode (0) or the lit shader's forward base (4).
    const int32_t passType = collection->GetShaders().begin()->second.variants[0].passType;
    EXPECT_TRUE(passType == 0 || passType == 4) << passType;
    EXPECT_TRUE(collection->GetShaders().begin()->second.variants[0].keywords.IsEmpty());
    file->Release();
    unlink(path.c_str());
    EXPECT_STREQ(material->GetName(), "Sample Standard");
    const QuarnPropertySheet::ColorMap& colors = material->GetSavedProperties().m_Colors;
    ASSERT_EQ(colors.count(Id("_Color")), 1u);
    EXPECT_FLOAT_EQ(colors.at(Id("_Color")).y, samplecontent::kSampleMaterialColor[1]);
}
} // namespace materialglesdraw_tests

// The forward render loop on render nodes: each node's material pass is applied and the node's
// own draw callback draws; the opaque list (queue 2000) draws before the transparent one
// (queue 3000), so the transparent node's colour ends on top.
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/graphics/renderloops/RenderLoop.h"
#include "engine/player/jobs/JobQueue.h"

namespace materialglesdraw_tests
{
struct ForwardNodeRenderer : public BaseRenderer
{
    ForwardNodeRenderer() : BaseRenderer(kRendererLine) { m_TransformInfo.worldMatrix.SetIdentity(); }
    uint32_t GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 1; }
    int32_t GetMaterial(int) const override { return 0; }
};

RenderNodeMaterial g_ForwardMaterials[2];
MaterialGLESDraw* g_ForwardFixture = nullptr;
std::vector<int> g_ForwardDraws;

void ForwardNodeDraw(const RenderNode& node, void*)
{
    g_ForwardDraws.push_back(int(node.drawOrder));
    g_ForwardFixture->DrawForTest();
}

void ForwardNodeFlatten(RendererCullContext& c, void*)
{
    const int index = c.visibleIndices[0];
    RenderNode& node = c.nodes[c.nodeIndex];
    node = RenderNode{};
    BaseRenderer::FlattenTransformInfo(*c.sceneNodes[index].renderer, node, 1.0f);
    node.rendererData.customProperties = nullptr;
    // The node holds a reference of its own, which the queue releases.
    g_ForwardMaterials[index].sharedMaterialData->AddRef();
    node.materials = &g_ForwardMaterials[index];
    node.materialCount = 1;
    node.drawOrder = uint16_t(index);
    node.drawSingle = &ForwardNodeDraw;
    node.renderer = c.sceneNodes[index].renderer;
    ++c.nodeIndex;
}

TEST_F(MaterialGLESDraw, ForwardLoopDrawsOpaqueThenTransparentNodesThroughTheirCallbacks)
{
    Shader* standard = Read(samplecontent::kSampleShadersFile, samplecontent::kSampleStandardLocalID);
    ASSERT_NE(standard, nullptr);
    standard->PostLoad(0);
    ASSERT_TRUE(standard->IsSupported()) << console.Text();
    Material* green = MakeMaterial(standard);
    green->SetColor(Id("_Color"), Vector4f(0.0f, 1.0f, 0.0f, 1.0f));
    Material* red = MakeMaterial(standard);
    red->SetColor(Id("_Color"), Vector4f(1.0f, 0.0f, 0.0f, 1.0f));
    // Node 0 transparent (custom queue 3000), node 1 opaque (the shader's queue).
    g_ForwardMaterials[0] = RenderNodeMaterial{red->AcquireSharedMaterialData(), 3000};
    g_ForwardMaterials[1] = RenderNodeMaterial{green->AcquireSharedMaterialData(), -1};
    g_ForwardFixture = this;
    g_ForwardDraws.clear();
    CreateJobSystem();
    RegisterRendererTypeCallbacks(kRendererLine, &ForwardNodeFlatten, nullptr, nullptr, nullptr);
    {
        // The loops read the camera's options and run its events; this program numbers no
        // camera class, so the camera is not registered.
        Camera* camera = new (kMemBaseObject, 16, __FILE__, __LINE__) Camera(kMemBaseObject);
        made.push_back(camera);
        ForwardNodeRenderer renderers[2];
        RendererSceneNode sceneNodes[2] = {};
        sceneNodes[0].renderer = &renderers[0];
        sceneNodes[1].renderer = &renderers[1];
        const int32_t visible[2] = {0, 1};
        RenderNodeCullResults lists;
        lists.sceneNodes = sceneNodes;
        lists.lists[0] = visible;
        lists.counts[0] = 2;
        RenderNodeQueue queue(kMemRenderer);
        PrepareRenderNodes(lists, 0, queue);
        ASSERT_EQ(queue.GetWrittenNodeCount(), 2u);

        RenderLoopContext context;
        context.camera = camera;
        context.queue = &queue;
        CullResults results;
        BuildRenderObjects(context, results, nullptr, 0);
        ASSERT_EQ(context.opaque.size(), 1u);
        ASSERT_EQ(context.transparent.size(), 1u);
        EXPECT_EQ(context.transparent[0].renderQueue, 3000);
        BeginFrame();
        RenderForwardObjects(context, context.opaque, results, true, false, false, 0);
        ExpectColour(Pixel(), {0, 255, 0, 255});
        RenderForwardObjects(context, context.transparent, results, false, false, false, 0);
        ExpectColour(Pixel(), {255, 0, 0, 255});
        EXPECT_EQ(g_ForwardDraws, (std::vector<int>{1, 0}));

        // A node of a sorting group takes its group's record key (and position) for sorting and
        // keeps its group word as it is; an ungrouped node keeps the no-group word; an id past
        // the records is ignored.
        RenderNode& grouped = const_cast<RenderNode&>(queue.GetNode(0));
        const uint32_t ownKey = grouped.rendererData.sortingKey;
        grouped.rendererData.sortingGroup = (1u << 12) | 7u;
        SharedRendererScene& shared = results.GetOrCreateSharedScene();
        shared.sortingGroups.push_back(SortingGroupRecord{Vector3f(0, 0, 0), Vector3f(1, 1, 1), 0x11110000u});
        shared.sortingGroups.push_back(SortingGroupRecord{Vector3f(0, 0, 5), Vector3f(1, 1, 1), 0x12345678u});
        RenderLoopContext groupedContext;
        groupedContext.camera = camera;
        groupedContext.queue = &queue;
        BuildRenderObjects(groupedContext, results, nullptr, 0);
        ASSERT_EQ(groupedContext.transparent.size(), 1u);
        ASSERT_EQ(groupedContext.opaque.size(), 1u);
        EXPECT_EQ(groupedContext.transparent[0].sortingKey, 0x12345678u);
        EXPECT_EQ(groupedContext.transparent[0].sortingGroup, (1u << 12) | 7u);
        EXPECT_EQ(groupedContext.opaque[0].sortingGroup, 0xFFFFF000u);
        grouped.rendererData.sortingGroup = (9u << 12) | 7u;
        RenderLoopContext pastContext;
        pastContext.camera = camera;
        pastContext.queue = &queue;
        BuildRenderObjects(pastContext, results, nullptr, 0);
        ASSERT_EQ(pastContext.transparent.size(), 1u);
        EXPECT_EQ(pastContext.transparent[0].sortingKey, ownKey);
        queue.Clear();
    }
    RegisterRendererTypeCallbacks(kRendererLine, nullptr, nullptr, nullptr, nullptr);
    DestroyJobSystem();
    for (RenderNodeMaterial& m : g_ForwardMaterials)
        m.sharedMaterialData->Release();
    g_ForwardFixture = nullptr;
}
} // namespace materialglesdraw_tests

// Warming up a variant collection on the OpenGL ES device: the sample's "Standard" shader with a
// second, keyworded variant per stage (its GPU program is made only when first selected); the
// warm-up makes it, adds GL program objects, and leaves the target's pixels as they were.
#include <dlfcn.h>
#include "engine/graphics/shaders/ShaderVariantCollection.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/graphics/mesh/VertexData.h"

namespace materialglesdraw_tests
{
int CountGLPrograms()
{
    typedef unsigned char (*IsProgramFunc)(unsigned int);
    static const IsProgramFunc isProgram = reinterpret_cast<IsProgramFunc>(dlsym(RTLD_DEFAULT, "glIsProgram"));
    int count = 0;
    for (unsigned int name = 1; isProgram != nullptr && name < 4096; ++name)
        count += isProgram(name) != 0 ? 1 : 0;
    return count;
}

TEST_F(MaterialGLESDraw, CollectionWarmUpCreatesEveryListedVariantsProgramAndDrawsNothing)
{
    Shader* standard = Read(samplecontent::kSampleShadersFile, samplecontent::kSampleStandardLocalID);
    ASSERT_NE(standard, nullptr);
    ShaderKeywordSet warm;
    ShaderKeywordSet::FromString("SVC_WARM_KEYWORD", warm);
    for (SerializedSubShader& sub : standard->GetParsedForm()->m_SubShaders)
        for (SerializedPass& pass : sub.m_Passes)
            for (int stage = 1; stage <= 2; ++stage)
            {
                // One keyworded copy of each variant (one per program type of the sample).
                dynamic_array<SerializedSubProgram>& variants = pass.m_Programs[stage].m_SubPrograms;
                const size_t plain = variants.size();
                ASSERT_GE(plain, 1u);
                for (size_t i = 0; i < plain; ++i)
                {
                    SerializedSubProgram keyworded = variants[i];
                    keyworded.m_KeywordSet = warm;
                    variants.push_back(keyworded);
                }
            }
    standard->PostLoad(0);
    ASSERT_TRUE(standard->IsSupported()) << console.Text();
    ShaderKit::Pass& pass = *standard->GetRuntimeShader()->GetSubShader(0).GetPass(0);
    ShaderKit::Program* programs[2] = {pass.m_State.m_Programs[1], pass.m_State.m_Programs[2]};
    for (ShaderKit::Program* program : programs)
    {
        ASSERT_NE(program, nullptr);
        ASSERT_GE(program->GetVariantCount(), 2);
    }
    auto keywordedVariant = [&](ShaderKit::Program* program) {
        for (int i = 0; i < program->GetVariantCount(); ++i)
            if (program->GetVariant(i)->m_KeywordSet == warm)
                return program->GetVariant(i);
        return static_cast<ShaderSubProgram*>(nullptr);
    };
    ASSERT_NE(keywordedVariant(programs[0]), nullptr);
    EXPECT_EQ(keywordedVariant(programs[0])->GetGpuProgram(), nullptr);

    // A drawn colour the warm-up must leave alone.
    Material* material = MakeMaterial(standard);
    material->SetColor(Id("_Color"), Vector4f(0.2f, 0.6f, 0.4f, 1.0f));
    device->BeginFrame();
    BeginFrame();
    ASSERT_NE(material->SetPass(0, *GlobalShaderState::Get()), -1);
    Draw();
    std::vector<uint8_t> before(size_t(kSize) * kSize * 4, 0);
    ASSERT_TRUE(device->CaptureScreenshot(0, 0, kSize, kSize, before.data()));
    ExpectColour(Pixel(), {51, 153, 102, 255});
    const int programsBefore = CountGLPrograms();

    ShaderVariantCollection* collection = static_cast<ShaderVariantCollection*>(
        Object::Produce(&TypeStorage::ShaderVariantCollection, 0, kMemBaseObject, kCreateObjectDefault));
    made.push_back(collection);
    // Pass type 4: the shader's forward base pass, its pass 0.
    ASSERT_TRUE(collection->AddVariant(standard, 4, warm));
    ASSERT_TRUE(collection->AddVariant(standard, 4, ShaderKeywordSet()));
    // A pass type the shader has no pass of (deferred) draws nothing.
    ASSERT_TRUE(collection->AddVariant(standard, 10, warm));
    collection->WarmUp();
    EXPECT_TRUE(collection->IsWarmedUp());
    EXPECT_TRUE(device->GetState().insideFrame) << "the caller's frame stays open";
    for (ShaderKit::Program* program : programs)
    {
        ShaderSubProgram* variant = keywordedVariant(program);
        ASSERT_NE(variant, nullptr);
        EXPECT_NE(variant->GetGpuProgram(), nullptr);
        EXPECT_TRUE(variant->IsGpuProgramSupported());
    }
    EXPECT_GT(CountGLPrograms(), programsBefore);
    std::vector<uint8_t> after(before.size(), 0xCD);
    ASSERT_TRUE(device->CaptureScreenshot(0, 0, kSize, kSize, after.data()));
    EXPECT_EQ(after, before);

    for (const graphics_tests::LoggedEntry& entry : log.Entries())
        ADD_FAILURE() << entry.message;

    // Every loaded shader's variants: one line with the shaders and combinations counted (the
    // fixture's stand-in shader of an unknown program type reports its own error meanwhile).
    console.Clear();
    WarmupAllShaders();
    EXPECT_NE(console.Text().find("Shader warmup: "), std::string::npos) << console.Text();
    EXPECT_NE(console.Text().find(" combinations "), std::string::npos);
    std::vector<uint8_t> afterAll(before.size(), 0xCD);
    ASSERT_TRUE(device->CaptureScreenshot(0, 0, kSize, kSize, afterAll.data()));
    EXPECT_EQ(afterAll, before);
    device->EndFrame();
}
} // namespace materialglesdraw_tests

// Which value a draw uses, as a game's scripts set them: a renderer's block over the material's
// own value over a global one, for the lit colour and the flash amount (a float read only by
// the keyword's variant), with values scripts can make NaN or infinite.
namespace materialglesdraw_tests
{
struct Sourced
{
    bool set = false;
    float value[4] = {0, 0, 0, 0};
};
Sourced Src(float r, float g, float b, float a = 1.0f)
{
    Sourced s;
    s.set = true;
    s.value[0] = r;
    s.value[1] = g;
    s.value[2] = b;
    s.value[3] = a;
    return s;
}
Sourced Amount(float f)
{
    return Src(f, 0, 0, 0);
}

struct ResolveRow
{
    const char* name;
    Sourced globalColor, materialColor, blockColor;
    Sourced globalFlash, materialFlash, blockFlash;
    bool flashKeyword;
};

// The model: the first source set, block then material then global; the material's colour
// starts at the shader's declared white and its flash at 0. A lit channel is the colour (white
// ambient, no light) drawn to white by the clamped flash when its keyword is on; an unclamped
// value past the target's range saturates. A NaN channel has no defined colour on the target
// (Mesa draws 0; other GPUs may not): the model names it -1, unchecked, while the other
// channels and the rows after it must hold.
float ModelChannel(const ResolveRow& row, int c)
{
    auto pick = [](const Sourced& block, const Sourced& material, const Sourced& global, float declared, int i) {
        if (block.set)
            return block.value[i];
        if (material.set)
            return material.value[i];
        (void)global; // the material always holds a declared property: a global never reaches it
        return declared;
    };
    const float colour = pick(row.blockColor, row.materialColor, row.globalColor, 1.0f, c);
    float flash = pick(row.blockFlash, row.materialFlash, row.globalFlash, 0.0f, 0);
    if (!row.flashKeyword)
        flash = 0.0f;
    if (std::isnan(colour) || std::isnan(flash))
        return -1.0f;
    flash = std::min(std::max(flash, 0.0f), 1.0f);
    float out = row.flashKeyword ? colour + (1.0f - colour) * flash : colour;
    if (std::isinf(out))
        out = out > 0 ? 1.0f : 0.0f;
    return std::min(std::max(out, 0.0f), 1.0f);
}

TEST_F(MaterialGLESDraw, EachDrawUsesTheBlockOverTheMaterialOverTheGlobalValue)
{
    Shader* standard = Read(samplecontent::kSampleShadersFile, samplecontent::kSampleStandardLocalID);
    ASSERT_NE(standard, nullptr);
    standard->PostLoad(0);
    ASSERT_TRUE(standard->IsSupported()) << console.Text();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Sourced none;
    const ResolveRow rows[] = {
        {"declared default", none, none, none, none, none, none, false},
        {"global only", Src(0.2f, 0.4f, 0.6f), none, none, none, none, none, false},
        {"material over global", Src(0.2f, 0.4f, 0.6f), Src(0.6f, 0.2f, 0.4f), none, none, none, none, false},
        {"block over material and global", Src(0.2f, 0.4f, 0.6f), Src(0.6f, 0.2f, 0.4f), Src(0.4f, 0.6f, 0.2f), none,
         none, none, false},
        {"block over material", none, Src(0.6f, 0.2f, 0.4f), Src(0.4f, 0.6f, 0.2f), none, none, none, false},
        {"flash from the material", none, Src(0.2f, 0.2f, 0.2f), none, none, Amount(0.5f), none, true},
        {"flash from a block", none, Src(0.2f, 0.2f, 0.2f), none, none, none, Amount(0.5f), true},
        {"block flash over material flash", none, Src(0.2f, 0.2f, 0.2f), none, none, Amount(1.0f), Amount(0.25f),
         true},
        {"global flash under the declared 0", none, Src(0.2f, 0.2f, 0.2f), none, Amount(1.0f), none, none, true},
        {"flash set, keyword off", none, Src(0.2f, 0.2f, 0.2f), none, none, Amount(1.0f), Amount(1.0f), false},
        {"flash past 1 clamps", none, Src(0.2f, 0.4f, 0.6f), none, none, Amount(7.0f), none, true},
        {"flash below 0 clamps", none, Src(0.2f, 0.4f, 0.6f), none, none, Amount(-3.0f), none, true},
        {"infinite material colour", none, Src(inf, -inf, 0.4f), none, none, none, none, false},
        {"infinite block colour", none, Src(0.2f, 0.2f, 0.2f), Src(inf, 0.4f, -inf), none, none, none, false},
        {"infinite flash", none, Src(0.2f, 0.4f, 0.6f), none, none, Amount(inf), none, true},
        {"NaN material colour", none, Src(nan, 0.4f, 0.6f), none, none, none, none, false},
        {"NaN block colour", none, Src(0.2f, 0.2f, 0.2f), Src(0.4f, nan, 0.6f), none, none, none, false},
        {"NaN flash", none, Src(0.2f, 0.4f, 0.6f), none, none, Amount(nan), none, true},
        {"NaN global colour under the material", Src(nan, nan, nan), Src(0.2f, 0.4f, 0.6f), none, none, none, none,
         false},
    };
    const int32_t colorId = Id("_Color");
    const int32_t flashId = Id("_HitFlash");
    ShaderPropertySheet* globals = GlobalShaderState::GetProperties();
    ASSERT_NE(globals, nullptr);
    int failedRows = 0;
    device->BeginFrame();
    for (const ResolveRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        globals->Clear(false);
        if (row.globalColor.set)
            globals->SetVector(colorId, row.globalColor.value, 0);
        if (row.globalFlash.set)
            globals->SetFloat(flashId, row.globalFlash.value[0], 0);
        Material* material = MakeMaterial(standard);
        if (row.materialColor.set)
            material->SetColor(colorId, Vector4f(row.materialColor.value[0], row.materialColor.value[1],
                                                 row.materialColor.value[2], row.materialColor.value[3]));
        if (row.materialFlash.set)
            material->SetFloat(flashId, row.materialFlash.value[0]);
        if (row.flashKeyword)
            material->EnableKeyword("HIT_FLASH_ON");
        ShaderPropertySheet block(kMemTempAlloc);
        if (row.blockColor.set)
            block.SetVector(colorId, row.blockColor.value, 0);
        if (row.blockFlash.set)
            block.SetFloat(flashId, row.blockFlash.value[0], 0);
        block.ComputeHash();
        BeginFrame();
        ASSERT_NE(material->SetPass(0, *GlobalShaderState::Get()), -1);
        // As a renderer's node draws: its block over the pass's values.
        if (block.GetPropertyCount() != 0)
            device->SetShaderPropertiesShared(&block);
        Draw();
        const std::vector<int> pixel = Pixel();
        bool wrong = false;
        for (int c = 0; c < 3; ++c)
        {
            const float model = ModelChannel(row, c);
            if (model < 0)
                continue;
            const int expected = int(std::lround(model * 255.0f));
            if (std::abs(pixel[size_t(c)] - expected) > 2)
                wrong = true;
            EXPECT_NEAR(pixel[size_t(c)], expected, 2) << "channel " << c;
        }
        failedRows += wrong ? 1 : 0;
    }
    globals->Clear(false);
    device->EndFrame();
    EXPECT_EQ(failedRows, 0);
}
} // namespace materialglesdraw_tests

// A texture a material or a renderer's block holds, destroyed by a script, then the frames after
// it as a game goes on making textures: the draw reads what a material that never had the
// texture reads, never the destroyed texture nor a texture made after it.
namespace materialglesdraw_tests
{
struct TexturedVertex
{
    float x, y, z;
    float u, v;
};

enum class Holder
{
    Material,
    Block,
    Copy // a material made from the one the texture was set on
};
enum class After
{
    Nothing,
    NewTexture,
    NewTextureAndSetPixels,
    // Made on the GL name the destroyed one had, as a driver that hands freed names out
    // again makes it (Mesa here never does).
    NewTextureOnTheFreedName
};

TEST_F(MaterialGLESDraw, ADestroyedTextureDrawsAsNoTextureEvenWhenAnotherIsMadeAfterIt)
{
    Shader* unlit = Read(samplecontent::kSampleShadersFile, samplecontent::kSampleUnlitTextureLocalID);
    ASSERT_NE(unlit, nullptr);
    unlit->PostLoad(0);
    ASSERT_TRUE(unlit->IsSupported()) << console.Text();
    // Every vertex samples the texel centre of a 1 x 1 texture.
    const TexturedVertex v[3] = {{-1, -1, 0, 0.5f, 0.5f}, {3, -1, 0, 0.5f, 0.5f}, {-1, 3, 0, 0.5f, 0.5f}};
    GfxBufferDesc vd;
    std::memset(&vd, 0, sizeof(vd));
    vd.size = sizeof(v);
    vd.target = kGfxBufferTargetVertex;
    GfxBuffer* texturedBuffer = device->CreateBuffer(vd, v, 0);
    ChannelInfo channels[8];
    std::memset(channels, 0, sizeof(channels));
    channels[0] = {0, 0, 0, 3};
    channels[kShaderChannelTexCoord0] = {0, 12, 0, 2};
    VertexDeclaration* texturedDeclaration = device->GetVertexDeclaration(channels);
    auto makeTexture = [&](ColorRGBA32 colour) {
        Texture2D* t =
            static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        EXPECT_TRUE(t->InitTexture(1, 1, kTexFormatRGBA32, 0, 1, -1, 0));
        t->SetFilterMode(0);
        t->SetPixels32(0, &colour, 1);
        t->Apply(false, false);
        return t;
    };
    const int32_t mainTex = Id("_MainTex");
    auto draw = [&](Material* material, ShaderPropertySheet* block) {
        material->SetColor(Id("_Color"), Vector4f(1, 1, 1, 1));
        BeginFrame();
        EXPECT_NE(material->SetPass(0, *GlobalShaderState::Get()), -1);
        if (block != nullptr)
            device->SetShaderPropertiesShared(block);
        const VertexStreamSource stream = {texturedBuffer, sizeof(TexturedVertex)};
        DrawBuffersRange range;
        std::memset(&range, 0, sizeof(range));
        range.indexCount = 6;
        range.vertexCount = 3;
        device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, texturedDeclaration, 0x3 | (1 << kShaderChannelTexCoord0));
        return Pixel();
    };

    device->BeginFrame();
    Material* bare = MakeMaterial(unlit);
    const std::vector<int> noTexture = draw(bare, nullptr);
    const struct
    {
        const char* name;
        Holder holder;
        After after;
    } rows[] = {
        {"material, nothing after", Holder::Material, After::Nothing},
        {"material, a texture made after", Holder::Material, After::NewTexture},
        {"material, a texture made and written after", Holder::Material, After::NewTextureAndSetPixels},
        {"block, nothing after", Holder::Block, After::Nothing},
        {"block, a texture made after", Holder::Block, After::NewTexture},
        {"block, a texture made and written after", Holder::Block, After::NewTextureAndSetPixels},
        {"material, a texture made after on the freed GL name", Holder::Material, After::NewTextureOnTheFreedName},
        {"block, a texture made after on the freed GL name", Holder::Block, After::NewTextureOnTheFreedName},
        {"copy, nothing after", Holder::Copy, After::Nothing},
        {"copy, a texture made and written after", Holder::Copy, After::NewTextureAndSetPixels},
    };
    int failedRows = 0;
    std::vector<Texture2D*> later;
    std::vector<TextureID> laterOnFreedNames;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        Material* material = MakeMaterial(unlit);
        ShaderPropertySheet block(kMemTempAlloc);
        Texture2D* held = makeTexture(ColorRGBA32(255, 0, 0, 255));
        if (row.holder == Holder::Material)
            material->SetTexture(mainTex, held);
        else if (row.holder == Holder::Copy)
        {
            material->SetTexture(mainTex, held);
            material = Material::CreateMaterialCopy(*material, 0);
            made.push_back(material);
        }
        else
        {
            block.SetTextureFromTexture(TexturePropertyNameSet(mainTex), held);
            block.ComputeHash();
        }
        ShaderPropertySheet* blockOrNull = row.holder == Holder::Block ? &block : nullptr;
        const std::vector<int> before = draw(material, blockOrNull);
        EXPECT_EQ(before[0], 255) << "the held texture draws while it lives: " << before[0] << " " << before[1] << " " << before[2] << " " << before[3] << " bare " << noTexture[0] << " " << noTexture[1] << " " << noTexture[2];
        EXPECT_EQ(before[1], 0);
        const intptr_t heldName = device->GetNativeTexturePointer(held->GetTextureID());
        DeleteObject(held);
        if (row.after == After::NewTextureOnTheFreedName)
        {
            ASSERT_NE(heldName, 0);
            const TextureID id = device->CreateTextureID();
            device->RegisterNativeTexture(id, heldName, kTextureDimension2D);
            const ColorRGBA32 blue(0, 0, 255, 255);
            device->UploadTexture2D(id, kTextureDimension2D, reinterpret_cast<const uint8_t*>(&blue), 4, 1, 1,
                                    kTexFormatRGBA32, 1, 0, 0);
            GfxTextureSamplingParams params;
            std::memset(&params, 0, sizeof(params));
            params.dimension = kTextureDimension2D;
            params.wrapU = params.wrapV = params.wrapW = 1;
            params.shadowCompare = 1;
            device->SetTextureSamplingParams(id, params);
            ASSERT_EQ(device->GetNativeTexturePointer(id), heldName);
            laterOnFreedNames.push_back(id);
            // The new texture on that name draws itself (drawn first, while the unit last held
            // the destroyed texture): the row's "no texture" below is not a texture that draws
            // nothing anyway.
            ShaderPropertySheet onFreedName(kMemTempAlloc);
            onFreedName.SetTextureWithSize(TexturePropertyNameSet(mainTex), int32_t(id), 1, 1, 1.0f, 1.0f);
            onFreedName.ComputeHash();
            const std::vector<int> itself = draw(MakeMaterial(unlit), &onFreedName);
            EXPECT_EQ(itself, (std::vector<int>{0, 0, 255, 255})) << "the texture made on the freed name";
            failedRows += itself != std::vector<int>{0, 0, 255, 255} ? 1 : 0;
        }
        else if (row.after != After::Nothing)
        {
            Texture2D* next = makeTexture(ColorRGBA32(0, 0, 255, 255));
            if (row.after == After::NewTextureAndSetPixels)
            {
                const ColorRGBA32 green(0, 255, 0, 255);
                next->SetPixels32(0, &green, 1);
                next->Apply(false, false);
            }
            later.push_back(next);
        }
        const std::vector<int> after = draw(material, blockOrNull);
        EXPECT_EQ(after, noTexture) << "drawn after the texture was destroyed: " << after[0] << " " << after[1] << " "
                                    << after[2] << " " << after[3];
        failedRows += after != noTexture ? 1 : 0;
    }
    device->EndFrame();
    EXPECT_EQ(failedRows, 0);
    for (Texture2D* t : later)
        DeleteObject(t);
    for (TextureID id : laterOnFreedNames)
    {
        device->DeleteTexture(id);
        device->FreeTextureID(id);
    }
    device->DeleteBuffer(texturedBuffer);
}
} // namespace materialglesdraw_tests

// A material's shader swapped by a script (to another lit shader, away and back, through the
// unlit textured one): what it set before the swap is what it draws after it.
namespace materialglesdraw_tests
{
TEST_F(MaterialGLESDraw, ASwappedShaderKeepsTheMaterialsValuesAndKeyword)
{
    Shader* standard = Read(samplecontent::kSampleShadersFile, samplecontent::kSampleStandardLocalID);
    Shader* second = Read(samplecontent::kSampleShadersFile, samplecontent::kSampleStandardLocalID);
    Shader* unlit = Read(samplecontent::kSampleShadersFile, samplecontent::kSampleUnlitTextureLocalID);
    ASSERT_TRUE(standard != nullptr && second != nullptr && unlit != nullptr);
    for (Shader* s : {standard, second, unlit})
    {
        s->PostLoad(0);
        ASSERT_TRUE(s->IsSupported()) << console.Text();
    }
    const struct
    {
        const char* name;
        std::vector<Shader*> swaps;
        bool flash;
    } rows[] = {
        {"to a second lit shader", {second}, false},
        {"away and back", {unlit, standard}, false},
        {"to itself", {standard}, false},
        {"flash, to a second lit shader", {second}, true},
        {"flash, away and back", {unlit, standard}, true},
    };
    const int32_t colorId = Id("_Color");
    int failedRows = 0;
    device->BeginFrame();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        Material* material = MakeMaterial(standard);
        material->SetColor(colorId, Vector4f(0.2f, 0.6f, 0.4f, 1.0f));
        if (row.flash)
        {
            material->SetFloat(Id("_HitFlash"), 0.5f);
            material->EnableKeyword("HIT_FLASH_ON");
        }
        for (Shader* s : row.swaps)
            material->SetShader(s);
        BeginFrame();
        ASSERT_NE(material->SetPass(0, *GlobalShaderState::Get()), -1);
        Draw();
        const std::vector<int> expected =
            row.flash ? std::vector<int>{153, 204, 178, 255} : std::vector<int>{51, 153, 102, 255};
        const std::vector<int> pixel = Pixel();
        bool wrong = false;
        for (int c = 0; c < 3; ++c)
            wrong |= std::abs(pixel[size_t(c)] - expected[size_t(c)]) > 2;
        ExpectColour(pixel, expected);
        failedRows += wrong ? 1 : 0;
    }
    device->EndFrame();
    EXPECT_EQ(failedRows, 0);
}
} // namespace materialglesdraw_tests
