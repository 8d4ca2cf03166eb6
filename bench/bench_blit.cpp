// ImageFilters::BlitCopy between two 256x256 render textures on the headless OpenGL ES device
// (llvmpipe), 1,000 per iteration, against 1,000 full-screen quad draws issued directly: the
// copy program's pass applied with the source texture, the quad written into the dynamic VBO
// and drawn. Both finish the GPU work at the end of an iteration. Items are blits.
#include "bench/BenchPrograms.h"

#include "BenchSkip.h"

#include <cstring>

#include "bench/BenchGLESShaderScene.h"
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderloops/ImageFilters.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "tools/sample/SampleBlitShaders.h"
#include "tools/sample/SampleShaders.h"

namespace bench_blit
{
const int kSize = 256;
const int kBlits = 1000;

struct Scene
{
    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    RenderTexture* source = nullptr;
    RenderTexture* destination = nullptr;
    Shader* copy = nullptr;
    bool ok = false;

    Scene()
    {
        if (!headlessgles::IsAvailable())
            return;
        benchgles::StartShaderObjectModel();
        char folder[] = "/tmp/benchblitXXXXXX";
        if (mkdtemp(folder) == nullptr || !samplecontent::WriteSampleShaders(folder))
            return;
        device = benchgles::StartDevice(backBuffer, 16);
        if (device == nullptr)
            return;
        copy = benchgles::ReadSampleShader(folder, samplecontent::kSampleShadersFile, samplecontent::kSampleBlitCopyLocalID);
        if (copy == nullptr)
            return;
        source = MakeTarget();
        destination = MakeTarget();
        ok = copy->IsSupported() && source != nullptr && destination != nullptr && GetBlitCopyMaterial(false) != nullptr;
    }

    RenderTexture* MakeTarget()
    {
        RenderTexture* t = static_cast<RenderTexture*>(
            Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        t->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        t->SetWidth(kSize);
        t->SetHeight(kSize);
        return t->Create() ? t : nullptr;
    }
};

Scene& Get()
{
    static Scene scene;
    return scene;
}

void BlitCopyThroughImageFilters(benchmark::State& state)
{
    Scene& s = Get();
    if (!s.ok)
    {
        BenchSkip(state, "no OpenGL ES device or copy shader");
        return;
    }
    GlobalShaderState& context = *GlobalShaderState::Get();
    for (auto _ : state)
    {
        for (int i = 0; i < kBlits; ++i)
            ImageFilters::BlitCopy(context, s.source, s.destination, 0, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f),
                                   false);
        s.device->FinishRendering();
    }
    state.SetItemsProcessed(state.iterations() * kBlits);
}
BENCHMARK(BlitCopyThroughImageFilters)->Unit(benchmark::kMillisecond);

void QuadsDrawnDirectly(benchmark::State& state)
{
    Scene& s = Get();
    if (!s.ok)
    {
        BenchSkip(state, "no OpenGL ES device or copy shader");
        return;
    }
    GfxDevice& device = *s.device;
    GlobalShaderState& global = *GlobalShaderState::Get();
    ShaderKit::Pass* pass = s.copy->GetRuntimeShader()->GetSubShader(0).GetPass(0);
    ShaderPropertySheet sheet(kMemTempAlloc);
    TexturePropertyNameSet mainTex(FastPropertyName::FromName("_MainTex"));
    sheet.SetTextureFromTexture(mainTex, s.source);
    const float st[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    sheet.SetVector(FastPropertyName::FromName("_MainTex_ST"), st);
    ChannelInfo channels[kShaderChannelCount];
    std::memset(channels, 0, sizeof(channels));
    channels[kShaderChannelVertex] = {0, 0, kChannelFormatFloat, 3};
    channels[kShaderChannelTexCoord0] = {0, 12, kChannelFormatFloat, 2};
    VertexDeclaration* declaration = device.GetVertexDeclaration(channels);
    const uint32_t available = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);
    const float quad[4][5] = {{0, 0, 0.1f, 0, 0}, {0, 1, 0.1f, 0, 1}, {1, 1, 0.1f, 1, 1}, {1, 0, 0.1f, 1, 0}};
    Matrix4x4f ortho, identity;
    ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
    identity.SetIdentity();
    for (auto _ : state)
    {
        RenderTexture::SetActive(s.destination);
        device.SetProjectionMatrix(ortho);
        device.SetViewMatrix(identity);
        for (int i = 0; i < kBlits; ++i)
        {
            ShaderPassContext context;
            context.keywords = global.m_Keywords;
            context.properties = global.m_Properties;
            ShaderKit::SubProgram* chosen[ShaderKit::kStageSlotCount];
            const int32_t mask = pass->ApplyPass(0, &sheet, context, s.copy, 0, nullptr, chosen);
            DynamicVBO* vbo = device.GetDynamicVBO();
            DynamicVBOChunkHandle chunk;
            InitDynamicVBOChunkHandle(chunk);
            if (vbo == nullptr || !vbo->GetChunk(20, 4, 0, kPrimitiveQuads, chunk) || chunk.vbPtr == nullptr)
                continue;
            std::memcpy(chunk.vbPtr, quad, sizeof(quad));
            vbo->ReleaseChunk(chunk, 4, 0);
            vbo->DrawChunk(chunk, uint32_t(mask), available, declaration, nullptr, 0);
        }
        s.device->FinishRendering();
    }
    state.SetItemsProcessed(state.iterations() * kBlits);
}
BENCHMARK(QuadsDrawnDirectly)->Unit(benchmark::kMillisecond);
} // namespace bench_blit

BENCHMARK_MAIN();
