// The post effect on the world tests' world with its passes recorded: the switches and the
// self-disabling, the resource checks (the blur refused without a wave shader), the bloom's
// half- and quarter-size temporaries and offsets, the blur paths with and without the combine
// pass, the blend-mode and effect keywords deferred to the next rendered frame, the 256 x 4
// curve lookup, and the per-level switches of PostEffectQuality.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/object/GameObject.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "game/world/GradientSkybox.h"
#include "game/world/MeshEffectDrawer.h"
#include "game/world/PostEffect.h"
#include "game/world/QualityConfig.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/Runtime.h"
#include "tests/game/world/WorldTestSupport.h"

namespace posteffecttests
{
using MObj = managed::Object;
using N = VelmoraGame::PostEffectShaderIds;
using VelmoraGame::PostEffect;

bool& ImageEffectsSupported()
{
    static bool supported = true;
    return supported;
}
bool SupportsImageEffects() { return ImageEffectsSupported(); }
void SetEnabled(MObj* behaviour, bool on)
{
    static managed::InternalCall<void (*)(MObj*, bool)> call("QuarnEngine.Behaviour::set_enabled");
    call(behaviour, on);
}

// One recorded pass: source and destination by name ("src", "dst", "T1"...), the material's
// role and the pass index.
struct Pass
{
    std::string from;
    std::string to;
    std::string material;
    int32_t pass;
};
struct TempRecord
{
    int32_t width;
    int32_t height;
    int32_t format;
};
struct Recorder
{
    std::vector<Pass> passes;
    std::vector<TempRecord> temporaries;
    std::vector<std::string> released;
    std::vector<managed::Ref<MObj>> made;
    MObj* source = nullptr;
    MObj* destination = nullptr;
    PostEffect* effect = nullptr;

    std::string NameOf(MObj* texture) const
    {
        if (texture == source)
            return "src";
        if (texture == destination)
            return "dst";
        for (size_t i = 0; i < made.size(); ++i)
            if (made[i].Get() == texture)
                return "T" + std::to_string(i + 1);
        return "?";
    }
    std::string RoleOf(MObj* material) const
    {
        if (material == nullptr)
            return "copy";
        const struct
        {
            MObj* m;
            const char* name;
        } roles[] = {{effect->downSampleMaterial.Get(), "down"}, {effect->brightPassMaterial.Get(), "bright"},
                     {effect->blurMaterial.Get(), "blur"},       {effect->combineMaterial.Get(), "combine"},
                     {effect->waveMaterial.Get(), "wave"}};
        for (const auto& r : roles)
            if (r.m == material)
                return r.name;
        return "?";
    }
};
Recorder& Rec()
{
    static Recorder recorder;
    return recorder;
}
MObj* RecordTemporary(int32_t w, int32_t h, int32_t format)
{
    Rec().temporaries.push_back({w, h, format});
    // A real (small) texture: the combine material takes the bloom image as a texture.
    managed::Ref<QuarnEngine::Texture2D> t = QuarnEngine::Texture2D::Construct(std::max(w, 1), std::max(h, 1), 4, false, false);
    Rec().made.push_back(managed::Ref<MObj>(t.Get()));
    return t.Get();
}
void RecordRelease(MObj* texture) { Rec().released.push_back(Rec().NameOf(texture)); }
void RecordBlit(MObj* source, MObj* destination, MObj* material, int32_t pass)
{
    Rec().passes.push_back({Rec().NameOf(source), Rec().NameOf(destination), Rec().RoleOf(material), pass});
}

std::string Sequence(const std::vector<Pass>& passes)
{
    std::string out;
    for (const Pass& p : passes)
        out += (out.empty() ? "" : " ") + p.from + ">" + p.to + ":" + p.material + std::to_string(p.pass);
    return out;
}
std::string Joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : " ") + n;
    return out;
}

class PostEffectTest : public ::testing::Test, public worldtestsupport::WorldFixture
{
protected:
    PostEffectTest()
    {
        managed::RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supportsImageEffects", &SupportsImageEffects);
        ImageEffectsSupported() = true;
        Rec() = Recorder();
        VelmoraGame::PostEffectPasses& p = VelmoraGame::GetPostEffectPasses();
        p.getTemporary = &RecordTemporary;
        p.releaseTemporary = &RecordRelease;
        p.blit = &RecordBlit;
        for (const char* name : {"Post/Down", "Post/Bright", "Post/Blur", "Post/Combine", "Post/Wave"})
            m_Shaders.push_back(worldtestsupport::MakeTestShader(
                name, std::string(name) == "Post/Combine" ? VelmoraGame::PostEffectShaderIds::kCurveTextureName : nullptr));
        m_Source = QuarnEngine::Texture2D::Construct(1280, 720, 4, false, false);
        m_Destination = QuarnEngine::Texture2D::Construct(4, 4, 4, false, false);
        Rec().source = m_Source.Get();
        Rec().destination = m_Destination.Get();
    }
    ~PostEffectTest() override
    {
        VelmoraGame::ResetPostEffectPasses();
        Rec() = Recorder();
        for (::Shader* s : m_Shaders)
            DestroyObjectImmediate(s);
    }
    static MObj* Wrap(::Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }
    // An effect on a camera, set up inactive, then activated and started with one frame.
    PostEffect* Effect(void (*configure)(PostEffect&, PostEffectTest&), bool allShaders = true)
    {
        m_CameraObject = Make("camera");
        m_Camera = AddCamera(m_CameraObject, true);
        m_CameraObject->Deactivate(kNormalDeactivate);
        PostEffect* e = Add<PostEffect>(m_CameraObject);
        if (allShaders)
        {
            e->downSampleShader = managed::Ref<MObj>(Wrap(m_Shaders[0]));
            e->brightPassShader = managed::Ref<MObj>(Wrap(m_Shaders[1]));
            e->blurShader = managed::Ref<MObj>(Wrap(m_Shaders[2]));
            e->combineShader = managed::Ref<MObj>(Wrap(m_Shaders[3]));
            e->waveShader = managed::Ref<MObj>(Wrap(m_Shaders[4]));
        }
        if (configure != nullptr)
            configure(*e, *this);
        m_CameraObject->Activate();
        Frames(1);
        Rec().effect = e;
        return e;
    }
    void Render(PostEffect* e)
    {
        Rec().passes.clear();
        Rec().temporaries.clear();
        Rec().released.clear();
        Rec().made.clear();
        e->OnRenderImage(m_Source.Get(), m_Destination.Get());
    }
    static bool Enabled(MObj* behaviour)
    {
        static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.Behaviour::get_enabled");
        return call(behaviour);
    }
    static bool Keyword(MObj* material, const char* name)
    {
        static managed::InternalCall<bool (*)(MObj*, managed::String*)> call("QuarnEngine.Material::IsKeywordEnabled");
        managed::Ref<managed::String> s = managed::String::NewUTF8(name);
        return call(material, s.Get());
    }
    static QuarnEngine::Vector4 Vec(MObj* m, const char* name)
    {
        managed::Ref<managed::String> s = managed::String::NewUTF8(name);
        return QuarnEngine::MaterialMembers::GetVector(m, s.Get());
    }
    static float Float(MObj* m, const char* name)
    {
        managed::Ref<managed::String> s = managed::String::NewUTF8(name);
        return QuarnEngine::MaterialMembers::GetFloat(m, s.Get());
    }

    std::vector<::Shader*> m_Shaders;
    managed::Ref<QuarnEngine::Texture2D> m_Source;
    managed::Ref<QuarnEngine::Texture2D> m_Destination;
    GameObject* m_CameraObject = nullptr;
    ::Camera* m_Camera = nullptr;
};
} // namespace posteffecttests

using posteffecttests::PostEffectTest;
using posteffecttests::Rec;
using VelmoraGame::PostEffect;
using N = VelmoraGame::PostEffectShaderIds;

TEST_F(PostEffectTest, WithEverySwitchOffTheEffectIsDisabledAndARenderCopies)
{
    PostEffect* e = Effect(nullptr);
    EXPECT_FALSE(Enabled(e));
    Render(e);
    EXPECT_EQ(posteffecttests::Sequence(Rec().passes), "src>dst:copy0");
    EXPECT_TRUE(Rec().temporaries.empty());
    // A switch turns it on; turning the last one off disables it again.
    e->SetEnableVignette(true);
    EXPECT_TRUE(Enabled(e));
    EXPECT_TRUE(e->dirty);
    e->SetEnableVignette(false);
    EXPECT_FALSE(Enabled(e));
}

TEST_F(PostEffectTest, BloomUsesHalfAndQuarterTemporariesAndReleasesEachAfterItsPass)
{
    PostEffect* e = Effect([](PostEffect& p, PostEffectTest&) { p.enableBloom = true; });
    ASSERT_TRUE(Enabled(e));
    m_Camera->SetAllowHDR(false);
    Render(e);
    EXPECT_EQ(posteffecttests::Sequence(Rec().passes),
              "src>T1:copy0 T1>T2:down0 T2>T3:bright0 T3>T4:blur0 T4>T5:blur0 src>dst:combine0");
    ASSERT_EQ(Rec().temporaries.size(), 5u);
    EXPECT_EQ(Rec().temporaries[0].width, 640);
    EXPECT_EQ(Rec().temporaries[0].height, 360);
    for (size_t i = 1; i < 5; ++i)
    {
        EXPECT_EQ(Rec().temporaries[i].width, 320) << i;
        EXPECT_EQ(Rec().temporaries[i].height, 180) << i;
    }
    for (const auto& t : Rec().temporaries)
        EXPECT_EQ(t.format, 7); // no HDR: the default format
    EXPECT_EQ(posteffecttests::Joined(Rec().released), "T1 T2 T3 T4 T5");
    // The last blur offset is the horizontal one, divided by the aspect 1280 / 720.
    const QuarnEngine::Vector4 offsets = Vec(e->blurMaterial.Get(), N::kOffsetsName);
    EXPECT_NEAR(offsets.x, (2.5f / (1280.0f / 720.0f)) / 512.0f, 1e-7f);
    EXPECT_EQ(offsets.y, 0.0f);
    // The threshold colour times the threshold; the combine pass reads the bloom image.
    EXPECT_NEAR(Vec(e->brightPassMaterial.Get(), N::kThresholdName).x, 0.5f, 1e-6f);
    EXPECT_NEAR(Float(e->combineMaterial.Get(), N::kBloomIntensityName), 0.5f, 1e-6f);

    // An HDR camera gets half-float bloom temporaries.
    m_Camera->SetAllowHDR(true);
    Render(e);
    for (const auto& t : Rec().temporaries)
        EXPECT_EQ(t.format, 2);
}

TEST_F(PostEffectTest, TheBlurAloneSkipsTheCombinePassAndWithAnotherEffectRunsCombineBlurWave)
{
    PostEffect* e = Effect([](PostEffect& p, PostEffectTest&) { p.enableBlur = true; });
    Render(e);
    EXPECT_EQ(posteffecttests::Sequence(Rec().passes), "src>T1:blur0 T1>dst:wave0");
    ASSERT_EQ(Rec().temporaries.size(), 1u);
    EXPECT_EQ(Rec().temporaries[0].width, 1280);
    EXPECT_EQ(Rec().temporaries[0].format, 7);
    const QuarnEngine::Vector4 wave = Vec(e->waveMaterial.Get(), N::kWaveStrengthName);
    EXPECT_NEAR(wave.x, 0.02f, 1e-7f);
    EXPECT_NEAR(wave.y, 0.02f, 1e-7f);

    e->SetEnableSaturation(true);
    m_Camera->SetAllowHDR(true); // the full-size temporaries keep the default format
    Render(e);
    EXPECT_EQ(posteffecttests::Sequence(Rec().passes), "src>T1:combine0 T1>T2:blur0 T2>dst:wave0");
    ASSERT_EQ(Rec().temporaries.size(), 2u);
    EXPECT_EQ(Rec().temporaries[1].format, 7);
    EXPECT_EQ(posteffecttests::Joined(Rec().released), "T2 T1");
}

TEST_F(PostEffectTest, KeywordsFollowTheSwitchesAtTheNextRenderedFrame)
{
    struct Case
    {
        bool bloom;
        int32_t mode;
        bool screen;
        bool add;
    } cases[] = {{false, 1, false, false}, {true, 0, false, true}, {true, 1, true, false}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.mode);
        PostEffect* e = Effect([](PostEffect& p, PostEffectTest&) { p.enableVignette = true; });
        e->bloomBlendMode = k.mode;
        e->SetEnableBloom(k.bloom);
        e->dirty = true;
        Render(e);
        EXPECT_EQ(Keyword(e->combineMaterial.Get(), N::kBlendScreenKeyword), k.screen);
        EXPECT_EQ(Keyword(e->combineMaterial.Get(), N::kBlendAddKeyword), k.add);
    }
    // Mode 2 leaves both blend keywords as they were.
    PostEffect* e = Effect([](PostEffect& p, PostEffectTest&) { p.enableBloom = true; });
    EXPECT_TRUE(Keyword(e->combineMaterial.Get(), N::kBlendScreenKeyword));
    e->bloomBlendMode = 2;
    e->dirty = true;
    Render(e);
    EXPECT_TRUE(Keyword(e->combineMaterial.Get(), N::kBlendScreenKeyword));
    EXPECT_FALSE(Keyword(e->combineMaterial.Get(), N::kBlendAddKeyword));

    // A switch changes the keyword only when the next frame is rendered.
    EXPECT_FALSE(Keyword(e->combineMaterial.Get(), N::kSaturationKeyword));
    e->SetEnableSaturation(true);
    EXPECT_FALSE(Keyword(e->combineMaterial.Get(), N::kSaturationKeyword));
    Render(e);
    EXPECT_TRUE(Keyword(e->combineMaterial.Get(), N::kSaturationKeyword));
    EXPECT_FALSE(e->dirty);
    EXPECT_NEAR(Float(e->combineMaterial.Get(), N::kSaturationName), 1.0f, 1e-6f);
}

TEST_F(PostEffectTest, TheCurveLookupHoldsEachChannelsCurveAsGreyRowsAndLeavesRowThree)
{
    PostEffect* e = Effect([](PostEffect& p, PostEffectTest&) {
        p.enableColorCurves = true;
        p.redCurve = VelmoraGame::WorldCalls::TwoKeyCurve(0, 0, 1, 0); // removes red
        p.blueCurve = VelmoraGame::WorldCalls::TwoKeyCurve(0, 1, 1, 3); // clamped to 1
    });
    Render(e);
    ASSERT_TRUE(VelmoraGame::WorldCalls::IsAlive(e->curveTexture.Get()));
    QuarnEngine::Texture2D* lookup = e->curveTexture.Get();
    EXPECT_TRUE(Keyword(e->combineMaterial.Get(), N::kColorCurvesKeyword));
    EXPECT_EQ(QuarnEngine::MaterialMembers::GetTexture(e->combineMaterial.Get(),
                                                       managed::String::NewUTF8(N::kCurveTextureName).Get()),
              lookup);
    const QuarnEngine::Color row3Before = lookup->GetPixel(10, 3);
    for (int x : {0, 64, 128, 255})
    {
        SCOPED_TRACE(x);
        EXPECT_NEAR(lookup->GetPixel(x, 0).r, 0.0f, 1.0f / 255.0f);
        // The default green curve is the identity (flat tangents bend it between the keys).
        const float g = VelmoraGame::WorldCalls::Evaluate(e->greenCurve.Get(), float(x) / 256.0f);
        EXPECT_NEAR(lookup->GetPixel(x, 1).g, g, 1.0f / 255.0f);
        EXPECT_NEAR(lookup->GetPixel(x, 1).r, lookup->GetPixel(x, 1).b, 1e-6f); // grey
        EXPECT_NEAR(lookup->GetPixel(x, 2).b, 1.0f, 1.0f / 255.0f);
    }
    // A missing curve keeps the lookup as it was; the keyword still goes on.
    e->greenCurve = nullptr;
    e->SetEnableColorCurves(false);
    e->SetEnableColorCurves(true);
    Render(e);
    EXPECT_TRUE(Keyword(e->combineMaterial.Get(), N::kColorCurvesKeyword));
    EXPECT_NEAR(lookup->GetPixel(64, 0).r, 0.0f, 1.0f / 255.0f);
    const QuarnEngine::Color row3After = lookup->GetPixel(10, 3);
    EXPECT_EQ(row3Before.r, row3After.r);
    EXPECT_EQ(row3Before.a, row3After.a);
}

TEST_F(PostEffectTest, TheResourceCheckSwitchesOffWhatItsShadersCannotRun)
{
    // No image effects, then no combine shader: the component goes off.
    posteffecttests::ImageEffectsSupported() = false;
    PostEffect* noEffects = Effect([](PostEffect& p, PostEffectTest&) { p.enableVignette = true; });
    EXPECT_FALSE(Enabled(noEffects));
    posteffecttests::ImageEffectsSupported() = true;
    PostEffect* noCombine = Effect([](PostEffect& p, PostEffectTest&) {
        p.enableVignette = true;
        p.combineShader = nullptr;
    });
    EXPECT_FALSE(Enabled(noCombine));
    // Bloom without its bright-pass shader: the bloom alone goes off, the rest stays.
    PostEffect* noBright = Effect([](PostEffect& p, PostEffectTest&) {
        p.enableBloom = true;
        p.enableSaturation = true;
        p.brightPassShader = nullptr;
    });
    EXPECT_FALSE(noBright->enableBloom);
    EXPECT_TRUE(Enabled(noBright));
    // The blur never runs without a wave shader: refused at start-up and when switched on later.
    PostEffect* noWave = Effect([](PostEffect& p, PostEffectTest&) {
        p.enableBlur = true;
        p.enableVignette = true;
        p.waveShader = nullptr;
    });
    EXPECT_FALSE(noWave->enableBlur);
    noWave->SetEnableBlur(true);
    EXPECT_FALSE(noWave->GetEnableBlur());
    Render(noWave);
    EXPECT_EQ(posteffecttests::Sequence(Rec().passes), "src>dst:combine0");
    EXPECT_FALSE(noWave->waveMaterial);
}

TEST_F(PostEffectTest, QualityLevelsTurnFourSwitchesAndLeaveTheBlur)
{
    auto flags = [](std::initializer_list<bool> values) {
        managed::Ref<managed::Array> a = managed::Array::New(managed::ClassOf<bool>(), values.size());
        size_t i = 0;
        for (bool v : values)
            a->Data<bool>()[i++] = v;
        return a;
    };
    VelmoraGame::QualityConfig::ResetForTests();
    PostEffect* e = Effect([](PostEffect& p, PostEffectTest&) { p.enableBlur = true; });
    m_CameraObject->Deactivate(kNormalDeactivate);
    auto* quality = Add<VelmoraGame::PostEffectQuality>(m_CameraObject);
    quality->bloomByLevel = flags({false, true, true});
    quality->colorCurvesByLevel = flags({false, false, true});
    quality->saturationByLevel = flags({true, true});
    quality->vignetteByLevel = flags({false});
    VelmoraGame::QualityConfig::SetLevel(1);
    m_CameraObject->Activate();
    EXPECT_TRUE(e->enableBloom);
    EXPECT_FALSE(e->enableColorCurves);
    EXPECT_TRUE(e->enableSaturation);
    EXPECT_FALSE(e->enableVignette);
    EXPECT_TRUE(e->enableBlur);
    // Level 2: saturation's array is shorter, so it reads as off.
    VelmoraGame::QualityConfig::SetLevel(2);
    EXPECT_TRUE(e->enableColorCurves);
    EXPECT_FALSE(e->enableSaturation);
    // A negative level is an index error to the caller.
    EXPECT_THROW(quality->Apply(-1), managed::ManagedExceptionThrow);
    // Going away removes the listener: a later level change leaves the effect alone.
    m_CameraObject->Deactivate(kNormalDeactivate);
    VelmoraGame::QualityConfig::SetLevel(0);
    EXPECT_TRUE(e->enableBloom);
    VelmoraGame::QualityConfig::ResetForTests();
}

TEST(PostEffectFields, AssetFieldsAreEngineObjectReferencesThatScenesStore)
{
    // An untyped (System.Object) field is left out when a scene is written: the effect would
    // load without its shaders and switch itself off, the sky and the mesh effect likewise.
    ASSERT_TRUE(worldtestsupport::WorldFixture::StartOnce());
    managed::Class* engineObject = managed::ClassOf<QuarnEngine::Object>();
    const struct
    {
        managed::Class* klass;
        const char* field;
    } cases[] = {{PostEffect::StaticClass(), "downSampleShader"},
                 {PostEffect::StaticClass(), "brightPassShader"},
                 {PostEffect::StaticClass(), "blurShader"},
                 {PostEffect::StaticClass(), "combineShader"},
                 {PostEffect::StaticClass(), "waveShader"},
                 {VelmoraGame::GradientSkybox::StaticClass(), "skyShader"},
                 {VelmoraGame::GradientSkybox::StaticClass(), "discTexture"},
                 {VelmoraGame::GradientSkybox::StaticClass(), "layerTexture"},
                 {VelmoraGame::MeshEffectDrawer::StaticClass(), "shader"},
                 {VelmoraGame::MeshEffectDrawer::StaticClass(), "mainTexture"}};
    for (const auto& k : cases)
    {
        ASSERT_NE(k.klass, nullptr) << k.field;
        managed::Field* f = k.klass->GetFieldByName(k.field);
        ASSERT_NE(f, nullptr) << k.field;
        ASSERT_NE(f->type, nullptr) << k.field;
        EXPECT_TRUE(f->type == engineObject || f->type->IsSubclassOf(engineObject)) << k.field << " is " << f->type->name;
    }
}

TEST_F(PostEffectTest, SwitchedOnAgainWithoutItsMaterialsARenderPassesTheImageThrough)
{
    struct Case
    {
        const char* name;
        void (*configure)(PostEffect&, PostEffectTest&);
        void (*later)(PostEffect&);
    };
    const Case cases[] = {
        // The restart's case: no combine shader at start (the effect went off), then the rig's
        // script enables it again and a quality change turns a switch.
        {"no combine shader, enabled again by a quality change",
         [](PostEffect& p, PostEffectTest&) {
             p.enableVignette = true;
             p.combineShader = nullptr;
         },
         [](PostEffect& p) {
             posteffecttests::SetEnabled(&p, true);
             p.SetEnableSaturation(true);
         }},
        {"no combine shader, enabled again without a switch change",
         [](PostEffect& p, PostEffectTest&) {
             p.enableVignette = true;
             p.combineShader = nullptr;
         },
         [](PostEffect& p) { posteffecttests::SetEnabled(&p, true); }},
        {"bloom switched on later without its bright-pass shader",
         [](PostEffect& p, PostEffectTest&) {
             p.enableVignette = true;
             p.brightPassShader = nullptr;
         },
         [](PostEffect& p) { p.SetEnableBloom(true); }},
        {"the blur turned on by its field without a wave shader",
         [](PostEffect& p, PostEffectTest&) { p.waveShader = nullptr; },
         [](PostEffect& p) {
             p.enableBlur = true;
             p.dirty = true;
             posteffecttests::SetEnabled(&p, true);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PostEffect* e = Effect(c.configure);
        c.later(*e);
        Render(e);
        EXPECT_EQ(posteffecttests::Sequence(Rec().passes), "src>dst:copy0");
        EXPECT_TRUE(Rec().temporaries.empty());
        Render(e);
        EXPECT_EQ(posteffecttests::Sequence(Rec().passes), "src>dst:copy0") << "every frame alike";
    }
}

TEST_F(PostEffectTest, BloomOnAWindowAFewPixelsAcrossAsksForNoEmptyImage)
{
    // A window dragged down to a sliver: every bloom image is at least one pixel a side, and the
    // sizes that divide still get their half and quarter.
    const struct
    {
        int32_t width, height;
        int32_t half[2], quarter[2];
    } rows[] = {
        {16, 1, {8, 1}, {4, 1}},   {1, 10, {1, 5}, {1, 2}}, {3, 3, {1, 1}, {1, 1}},
        {1, 1, {1, 1}, {1, 1}},    {7, 2, {3, 1}, {1, 1}},  {1280, 720, {640, 360}, {320, 180}},
    };
    PostEffect* e = Effect([](PostEffect& p, PostEffectTest&) { p.enableBloom = true; });
    ASSERT_TRUE(Enabled(e));
    for (const auto& row : rows)
    {
        m_Source = QuarnEngine::Texture2D::Construct(row.width, row.height, 4, false, false);
        Rec().source = m_Source.Get();
        Render(e);
        const std::string at = std::to_string(row.width) + "x" + std::to_string(row.height);
        ASSERT_EQ(Rec().temporaries.size(), 5u) << at;
        EXPECT_EQ(Rec().temporaries[0].width, row.half[0]) << at;
        EXPECT_EQ(Rec().temporaries[0].height, row.half[1]) << at;
        for (size_t i = 1; i < 5; ++i)
        {
            EXPECT_EQ(Rec().temporaries[i].width, row.quarter[0]) << at << " image " << i;
            EXPECT_EQ(Rec().temporaries[i].height, row.quarter[1]) << at << " image " << i;
        }
        EXPECT_EQ(posteffecttests::Joined(Rec().released), "T1 T2 T3 T4 T5") << at;
    }
}
