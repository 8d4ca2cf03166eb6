// The game's PostEffect with all five switches (bloom, colour curves, saturation, vignette, the
// blur with its wave pass) on a 1280 x 720 camera image on headless OpenGL ES with the sample's
// post shaders, against its baseline in the same run: the same passes (copy to half size, down
// sample, bright pass, two blurs at quarter size, combine, full-size blur, wave) issued by hand
// through the blit and temporary bindings with materials set up once. Each iteration waits for
// the device, so the drawing is measured too (goal: at least 0.9x).
#include "bench/BenchPrograms.h"

#include "BenchSkip.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/GameObject.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/GraphicsDrawMesh.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/RenderTextureDescriptor.h"
#include "game/world/PostEffect.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/Runtime.h"
#include "tests/game/world/WorldTestSupport.h"
#include "tests/game/world/gles/WorldGLESSupport.h"
#include "tools/sample/SampleBlitShaders.h"

namespace benchposteffect
{
using MObj = managed::Object;
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr int32_t kFormatDefault = 7;

MObj* Wrap(::Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }

struct Scene
{
    bool ok = false;
    worldtestsupport::WorldFixture* world = nullptr;
    VelmoraGame::PostEffect* effect = nullptr;
    ::Camera* camera = nullptr;
    ::RenderTexture* source = nullptr;
    ::RenderTexture* destination = nullptr;
    // The hand path's materials, set up once.
    ::Material* down = nullptr;
    ::Material* bright = nullptr;
    ::Material* blurBloomV = nullptr;
    ::Material* blurBloomH = nullptr;
    ::Material* combine = nullptr;
    ::Material* blurScreen = nullptr;
    ::Material* wave = nullptr;
};

::Material* MaterialOf(long long shader)
{
    return Material::CreateMaterial(worldglessupport::SampleShader(shader), 0);
}

void HandPasses(Scene& s);

Scene& Get()
{
    static Scene scene = [] {
        Scene s;
        s.world = new worldtestsupport::WorldFixture(); // kept for the process
        std::string why;
        if (!worldglessupport::Start(why))
        {
            std::fprintf(stderr, "no post effect benchmark: %s\n", why.c_str());
            return s;
        }
        GameObject* go = s.world->Make("Post Camera");
        s.camera = s.world->AddCamera(go, true);
        go->Deactivate(kNormalDeactivate);
        s.effect = s.world->Add<VelmoraGame::PostEffect>(go);
        auto shader = [](long long id) { return managed::Ref<MObj>(Wrap(worldglessupport::SampleShader(id))); };
        s.effect->downSampleShader = shader(samplecontent::kSamplePostDownSampleLocalID);
        s.effect->brightPassShader = shader(samplecontent::kSamplePostBrightPassLocalID);
        s.effect->blurShader = shader(samplecontent::kSamplePostBlurLocalID);
        s.effect->combineShader = shader(samplecontent::kSamplePostCombineLocalID);
        s.effect->waveShader = shader(samplecontent::kSamplePostWaveLocalID);
        s.effect->enableBloom = true;
        s.effect->enableColorCurves = true;
        s.effect->redCurve = VelmoraGame::WorldCalls::TwoKeyCurve(0, 0.1f, 1, 0.9f);
        s.effect->enableSaturation = true;
        s.effect->saturation = 0.6f;
        s.effect->enableVignette = true;
        s.effect->enableBlur = true;
        go->Activate();
        s.world->Frames(1);
        s.source = worldglessupport::MakeTarget(kWidth, kHeight);
        s.destination = worldglessupport::MakeTarget(kWidth, kHeight);
        worldglessupport::Fill(s.source, 0, 0, kWidth, kHeight, 0.3f, 0.5f, 0.7f);
        worldglessupport::Fill(s.source, 500, 300, 200, 100, 1.0f, 1.0f, 1.0f);

        // The hand path: the effect's values, once.
        const float aspect = float(kWidth) / float(kHeight);
        auto id = [](const char* name) { return FastPropertyName::FromName(name); };
        using N = VelmoraGame::PostEffectShaderIds;
        s.down = MaterialOf(samplecontent::kSamplePostDownSampleLocalID);
        s.bright = MaterialOf(samplecontent::kSamplePostBrightPassLocalID);
        s.bright->SetColor(id(N::kThresholdName), Vector4f(0.5f, 0.5f, 0.5f, 0.5f));
        s.blurBloomV = MaterialOf(samplecontent::kSamplePostBlurLocalID);
        s.blurBloomV->SetColor(id(N::kOffsetsName), Vector4f(0, 2.5f / 512.0f, 0, 0));
        s.blurBloomH = MaterialOf(samplecontent::kSamplePostBlurLocalID);
        s.blurBloomH->SetColor(id(N::kOffsetsName), Vector4f((2.5f / aspect) / 512.0f, 0, 0, 0));
        s.combine = MaterialOf(samplecontent::kSamplePostCombineLocalID);
        for (const char* k : {N::kBlendScreenKeyword, N::kColorCurvesKeyword, N::kSaturationKeyword, N::kVignetteKeyword})
            s.combine->EnableKeyword(core::string(k));
        s.combine->SetFloat(id(N::kBloomIntensityName), 0.5f);
        s.combine->SetFloat(id(N::kSaturationName), 0.6f);
        s.combine->SetFloat(id(N::kVignetteIntensityName), 0.375f);
        // The effect's own lookup texture: the same texture the combine pass samples.
        s.combine->SetTexture(id(N::kCurveTextureName),
                              static_cast<::Texture*>(ScriptingObjectGetCachedPtr(s.effect->curveTexture.Get())));
        s.blurScreen = MaterialOf(samplecontent::kSamplePostBlurLocalID);
        s.blurScreen->SetColor(id(N::kOffsetsName), Vector4f(0, 2.5f / 512.0f, 0, 0));
        s.wave = MaterialOf(samplecontent::kSamplePostWaveLocalID);
        s.wave->SetColor(id(N::kOffsetsName), Vector4f((2.5f / aspect) / 512.0f, 0, 0, 0));
        s.wave->SetColor(id(N::kWaveStrengthName), Vector4f(0.02f, 0.02f, 0, 0));
        s.ok = s.effect->enableBloom && s.effect->enableBlur && s.effect->curveTexture;
        if (!s.ok)
            std::fprintf(stderr, "no post effect benchmark: the effect switched itself off\n");
        return s;
    }();
    static const bool compared = [] {
        // Both paths draw the same image: a few pixels read back after each.
        if (!scene.ok)
            return false;
        const int32_t points[3][2] = {{kWidth / 2, kHeight / 2}, {520, 320}, {10, 10}};
        worldglessupport::Pixel effect[3], hand[3];
        scene.effect->OnRenderImage(Wrap(scene.source), Wrap(scene.destination));
        for (int i = 0; i < 3; ++i)
            effect[i] = worldglessupport::PixelOf(scene.destination, points[i][0], points[i][1]);
        HandPasses(scene);
        for (int i = 0; i < 3; ++i)
        {
            hand[i] = worldglessupport::PixelOf(scene.destination, points[i][0], points[i][1]);
            if (std::abs(hand[i].r - effect[i].r) + std::abs(hand[i].g - effect[i].g) + std::abs(hand[i].b - effect[i].b) > 6)
                scene.ok = false; // the two would not time the same work
            if (!scene.ok)
                std::fprintf(stderr, "the hand passes differ from the effect at %d,%d: %d %d %d / %d %d %d\n", points[i][0],
                             points[i][1], hand[i].r, hand[i].g, hand[i].b, effect[i].r, effect[i].g, effect[i].b);
        }
        return true;
    }();
    (void)compared;
    return scene;
}

void PostEffectAllSwitches(benchmark::State& state)
{
    Scene& s = Get();
    if (!s.ok)
    {
        BenchSkip(state, "no OpenGL ES device or the effect is off");
        return;
    }
    MObj* source = Wrap(s.source);
    MObj* destination = Wrap(s.destination);
    for (auto _ : state)
    {
        s.effect->OnRenderImage(source, destination);
        worldglessupport::Finish();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PostEffectAllSwitches)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same nine passes by hand: temporaries and blits through the bindings the effect uses.
void HandPasses(Scene& s)
{
    using QuarnEngine::Graphics;
    using Temp = managed::Ref<QuarnEngine::RenderTexture>;
    static managed::InternalCall<void (*)(MObj*)> release("QuarnEngine.RenderTexture::ReleaseTemporary");
    static const int32_t bloomTexture = FastPropertyName::FromName(VelmoraGame::PostEffectShaderIds::kBloomTextureName);
    auto material = [](::Material* m) { return static_cast<QuarnEngine::Material*>(Wrap(m)); };
    auto* source = static_cast<QuarnEngine::Object*>(Wrap(s.source));
    auto* destination = static_cast<QuarnEngine::RenderTexture*>(Wrap(s.destination));
    const int32_t w = kWidth, h = kHeight;
    Temp half = QuarnEngine::RenderTexture::GetTemporary(w / 2, h / 2, 0, kFormatDefault);
    Graphics::Blit(source, half.Get());
    Temp quarter = QuarnEngine::RenderTexture::GetTemporary(w / 4, h / 4, 0, kFormatDefault);
    Graphics::Blit(half.Get(), quarter.Get(), material(s.down), 0);
    release(half.Get());
    Temp bright = QuarnEngine::RenderTexture::GetTemporary(w / 4, h / 4, 0, kFormatDefault);
    Graphics::Blit(quarter.Get(), bright.Get(), material(s.bright), 0);
    release(quarter.Get());
    Temp vertical = QuarnEngine::RenderTexture::GetTemporary(w / 4, h / 4, 0, kFormatDefault);
    Graphics::Blit(bright.Get(), vertical.Get(), material(s.blurBloomV), 0);
    release(bright.Get());
    Temp bloom = QuarnEngine::RenderTexture::GetTemporary(w / 4, h / 4, 0, kFormatDefault);
    Graphics::Blit(vertical.Get(), bloom.Get(), material(s.blurBloomH), 0);
    release(vertical.Get());
    s.combine->SetTexture(bloomTexture, static_cast<::Texture*>(ScriptingObjectGetCachedPtr(bloom.Get())));
    Temp combined = QuarnEngine::RenderTexture::GetTemporary(w, h, 0, kFormatDefault);
    Temp blurred = QuarnEngine::RenderTexture::GetTemporary(w, h, 0, kFormatDefault);
    Graphics::Blit(source, combined.Get(), material(s.combine), 0);
    Graphics::Blit(combined.Get(), blurred.Get(), material(s.blurScreen), 0);
    Graphics::Blit(blurred.Get(), destination, material(s.wave), 0);
    release(combined.Get());
    release(blurred.Get());
    release(bloom.Get());
}

void HandBlitsSamePasses(benchmark::State& state)
{
    Scene& s = Get();
    if (!s.ok)
    {
        BenchSkip(state, "no OpenGL ES device or the effect is off");
        return;
    }
    for (auto _ : state)
    {
        HandPasses(s);
        worldglessupport::Finish();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HandBlitsSamePasses)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace benchposteffect

BENCHMARK_MAIN();
