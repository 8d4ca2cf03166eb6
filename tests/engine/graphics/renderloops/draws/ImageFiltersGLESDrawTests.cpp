// Blits and image-effect chains on the headless OpenGL ES device (surfaceless Mesa), with the
// sample generator's blit shaders: a material blit that inverts colours, the invalid-pass
// message, copies (flipped sources, a source onto itself, missing copy shaders), chains of one
// and two effects through "ImageEffects Temp" temporaries, the effects' order and the built-in
// material's pass-count check.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/renderloops/ImageFilters.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/SerializedFile.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/graphics/renderloops/draws/RenderLoopGLESDrawFixture.h"
#include "tests/engine/graphics/shaders/objects/ShaderObjectTestSupport.h"
#include "tools/sample/SampleBlitShaders.h"
#include "tools/sample/SampleShaders.h"

namespace imagefiltersglesdraw_tests
{
using namespace shaderobject_tests;

const int kSize = 32;

// What the effects of a chain saw.
struct EffectCall
{
    RenderTexture* source;
    RenderTexture* destination;
    std::string destinationName;
    size_t takenDuring;
};
std::vector<EffectCall> g_Calls;
Material* g_Invert = nullptr;

void Record(RenderTexture* source, RenderTexture* destination)
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    g_Calls.push_back(EffectCall{source, destination, destination != nullptr ? destination->GetName() : "",
                                 pool != nullptr ? pool->GetTakenCount() : 0});
}
void InvertEffect(Behaviour*, RenderTexture* source, RenderTexture* destination)
{
    Record(source, destination);
    ImageFilters::Blit(*GlobalShaderState::Get(), source, destination, 0, *g_Invert, -1,
                       MakeBlitFlags(kBlitSetRenderTarget, -1), Vector2f(1, 1), Vector2f(0, 0));
}
void CopyEffect(Behaviour*, RenderTexture* source, RenderTexture* destination)
{
    Record(source, destination);
    ImageFilters::BlitCopy(*GlobalShaderState::Get(), source, destination, 0, Vector2f(1, 1), Vector2f(0, 0), false);
}

class ImageFiltersGLESDraw : public renderloopdraw_fixture::RenderLoopGLESDraw
{
protected:
    ImageFiltersGLESDraw() : RenderLoopGLESDraw(kSize, kSize) {}
    void SetUp() override
    {
        RenderLoopGLESDraw::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ForgetBlitMaterials();
        camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
        camera->Reset();
        GetCameraManager().SetCurrentCameraOnly(camera);

        source = MakeTarget();
        destination = MakeTarget();
        copyShader = Read(samplecontent::kSampleBlitCopyLocalID);
        invertShader = Read(samplecontent::kSampleInvertColorsLocalID);
        ASSERT_NE(copyShader, nullptr);
        ASSERT_NE(invertShader, nullptr);
        ASSERT_TRUE(copyShader->IsSupported()) << console.Text();
        ASSERT_TRUE(invertShader->IsSupported()) << console.Text();
        g_Invert = MakeMaterial(invertShader);
        g_Invert->SetName("Invert");
        g_Calls.clear();
        log.Clear();
        console.Clear();
    }
    void BeforeDeviceRelease() override
    {
        ForgetBlitMaterials();
        g_Invert = nullptr;
        if (device != nullptr && camera != nullptr)
        {
            GetCameraManager().SetCurrentCameraOnly(nullptr);
            DeleteObject(camera);
        }
        RenderLoopGLESDraw::BeforeDeviceRelease();
    }

    RenderTexture* MakeTarget()
    {
        RenderTexture* t = static_cast<RenderTexture*>(
            Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        t->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        t->SetWidth(kSize);
        t->SetHeight(kSize);
        made.push_back(t);
        EXPECT_TRUE(t->Create());
        return t;
    }
    // Fills a target: the bottom half `bottom`, the top half `top` (0..1 colours).
    void FillHalves(RenderTexture* target, const float bottom[3], const float top[3])
    {
        RenderTexture::SetActive(target);
        Fill(0, 0, kSize, kSize / 2, bottom);
        Fill(0, kSize / 2, kSize, kSize / 2, top);
    }
    void Fill(int x, int y, int w, int h, const float rgb[3])
    {
        device->SetScissorRect(RectInt{x, y, w, h});
        const float c[4] = {rgb[0], rgb[1], rgb[2], 1.0f};
        device->Clear(7, c, 1.0f, 0);
        device->DisableScissor();
    }
    std::vector<int> PixelOf(RenderTexture* target, int x, int y)
    {
        RenderTexture::SetActive(target);
        std::vector<uint8_t> pixels(4, 0xCD);
        EXPECT_TRUE(device->CaptureScreenshot(x, y, 1, 1, pixels.data()));
        return {pixels[0], pixels[1], pixels[2]};
    }
    static void ExpectColour(const std::vector<int>& pixel, const std::vector<int>& expected, const std::string& where)
    {
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(pixel[i], expected[i], 3) << where << " component " << i;
    }
    GlobalShaderState& State() { return *GlobalShaderState::Get(); }

    Camera* camera = nullptr;
    RenderTexture* source = nullptr;
    RenderTexture* destination = nullptr;
    Shader* copyShader = nullptr;
    Shader* invertShader = nullptr;
};

const float kRed[3] = {1.0f, 0.0f, 0.0f};
const float kBlue[3] = {0.0f, 0.0f, 1.0f};
const float kGreen[3] = {0.0f, 1.0f, 0.0f};

TEST_F(ImageFiltersGLESDraw, MaterialBlitInvertsTheSourceColours)
{
    FillHalves(source, kRed, kBlue);
    FillHalves(destination, kGreen, kGreen);
    ImageFilters::Blit(State(), source, destination, 0, *g_Invert, -1, MakeBlitFlags(kBlitSetRenderTarget, -1),
                       Vector2f(1, 1), Vector2f(0, 0));
    EXPECT_FALSE(log.Contains("Invalid pass")) << console.Text();
    ExpectColour(PixelOf(destination, kSize / 2, kSize / 4), {0, 255, 255}, "bottom");
    ExpectColour(PixelOf(destination, kSize / 2, 3 * kSize / 4), {255, 255, 0}, "top");

    // Pass 1 of a one-pass shader: the error names the pass, the material and its pass count;
    // nothing is drawn.
    FillHalves(destination, kGreen, kGreen);
    console.Clear();
    ImageFilters::Blit(State(), source, destination, 0, *g_Invert, 1, MakeBlitFlags(kBlitSetRenderTarget, -1),
                       Vector2f(1, 1), Vector2f(0, 0));
    EXPECT_NE(console.Text().find("Invalid pass number (1) for Graphics.Blit (Material \"Invert\" with 1 passes)"),
              std::string::npos)
        << console.Text();
    ExpectColour(PixelOf(destination, kSize / 2, kSize / 4), {0, 255, 0}, "after the invalid pass");

    // Scale and offset reach "_MainTex_ST": the lower half of the source stretched over the target.
    FillHalves(destination, kGreen, kGreen);
    ImageFilters::Blit(State(), source, destination, 0, *g_Invert, 0, MakeBlitFlags(kBlitSetRenderTarget, -1),
                       Vector2f(1.0f, 0.5f), Vector2f(0, 0));
    ExpectColour(PixelOf(destination, kSize / 2, 3 * kSize / 4), {0, 255, 255}, "scaled top");
}

TEST_F(ImageFiltersGLESDraw, CopiesFlipsAndRefusals)
{
    FillHalves(source, kRed, kBlue);
    FillHalves(destination, kGreen, kGreen);
    ImageFilters::BlitCopy(State(), source, destination, 0, Vector2f(1, 1), Vector2f(0, 0), false);
    ExpectColour(PixelOf(destination, kSize / 2, kSize / 4), {255, 0, 0}, "copied bottom");
    ExpectColour(PixelOf(destination, kSize / 2, 3 * kSize / 4), {0, 0, 255}, "copied top");

    // A source kept upside down (negative vertical texel size) is read with v running the
    // other way.
    const RenderTextureCaps saved = GetRenderTextureCaps();
    GetRenderTextureCaps().needsTexelFlip = true;
    source->SetTexelFlip(true);
    ASSERT_LT(source->GetTexelSize().y, 0.0f);
    ImageFilters::BlitCopy(State(), source, destination, 0, Vector2f(1, 1), Vector2f(0, 0), false);
    source->SetTexelFlip(false);
    GetRenderTextureCaps() = saved;
    ExpectColour(PixelOf(destination, kSize / 2, kSize / 4), {0, 0, 255}, "flipped bottom");
    ExpectColour(PixelOf(destination, kSize / 2, 3 * kSize / 4), {255, 0, 0}, "flipped top");

    // Onto itself, and null onto null: nothing happens.
    FillHalves(destination, kGreen, kGreen);
    ImageFilters::BlitCopy(State(), destination, destination, 0, Vector2f(1, 1), Vector2f(0, 0), false);
    ImageFilters::BlitCopy(State(), nullptr, nullptr, 0, Vector2f(1, 1), Vector2f(0, 0), false);
    EXPECT_FALSE(log.Contains("Unable to use Blit")) << console.Text();
    ExpectColour(PixelOf(destination, kSize / 2, kSize / 4), {0, 255, 0}, "untouched");

    // A null source grabs the active target into the destination.
    FillHalves(source, kBlue, kRed);
    RenderTexture::SetActive(source);
    ImageFilters::BlitCopy(State(), nullptr, destination, 0, Vector2f(1, 1), Vector2f(0, 0), false);
    ExpectColour(PixelOf(destination, kSize / 2, kSize / 4), {0, 0, 255}, "grabbed bottom");

    // Without the copy shader the copy logs and draws nothing; the lookup is tried again later.
    ForgetBlitMaterials();
    mapper->GetShaders().Clear();
    mapper->GetShaders().RebuildNameIndex();
    console.Clear();
    EXPECT_EQ(GetBlitCopyMaterial(false), nullptr);
    EXPECT_NE(console.Text().find("Unable to use Blit. Shader is not yet initialized!"), std::string::npos);
    console.Clear();
    EXPECT_EQ(GetBlitCopyMaterial(true), nullptr);
    EXPECT_NE(console.Text().find("Unable to use Blit from Texture Array. Shader is not yet initialized!"),
              std::string::npos);
    mapper->AddShader(copyShader);
    Material* copy = GetBlitCopyMaterial(false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetShader(), copyShader);
    EXPECT_EQ(copy->GetHideFlags(), 61u);
    EXPECT_EQ(GetBlitCopyMaterial(false), copy);
}

TEST_F(ImageFiltersGLESDraw, TwoEffectChainRunsThroughATemporaryAndReturnsIt)
{
    FillHalves(source, kRed, kBlue);
    FillHalves(destination, kGreen, kGreen);
    dynamic_array<ImageFilter> chain(kMemTempAlloc);
    ImageFilter invert;
    invert.renderFunc = &InvertEffect;
    ImageFilter copy;
    copy.renderFunc = &CopyEffect;
    chain.push_back(invert);
    chain.push_back(copy);
    ImageFilters::DoRender(State(), source, destination, chain);
    ASSERT_EQ(g_Calls.size(), 2u);
    EXPECT_EQ(g_Calls[0].source, source);
    EXPECT_EQ(g_Calls[0].destinationName, "ImageEffects Temp");
    EXPECT_EQ(g_Calls[0].takenDuring, 1u);
    EXPECT_EQ(g_Calls[1].source, g_Calls[0].destination);
    EXPECT_EQ(g_Calls[1].destination, destination);
    // No temporary is still taken from the pool after the chain.
    EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), 0u);
    ExpectColour(PixelOf(destination, kSize / 2, kSize / 4), {0, 255, 255}, "chain bottom");
    ExpectColour(PixelOf(destination, kSize / 2, 3 * kSize / 4), {255, 255, 0}, "chain top");

    // One effect whose source is its destination renders into a temporary copied back.
    g_Calls.clear();
    dynamic_array<ImageFilter> one(kMemTempAlloc);
    one.push_back(invert);
    ImageFilters::DoRender(State(), destination, destination, one);
    ASSERT_EQ(g_Calls.size(), 1u);
    EXPECT_EQ(g_Calls[0].source, destination);
    EXPECT_EQ(g_Calls[0].destinationName, "ImageEffects Temp");
    EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), 0u);
    ExpectColour(PixelOf(destination, kSize / 2, kSize / 4), {255, 0, 0}, "inverted back");

    // No effects: a plain copy.
    dynamic_array<ImageFilter> none(kMemTempAlloc);
    ImageFilters::DoRender(State(), source, destination, none);
    ExpectColour(PixelOf(destination, kSize / 2, 3 * kSize / 4), {0, 0, 255}, "plain copy");
}

TEST_F(ImageFiltersGLESDraw, EffectsRunInComponentOrderAndAreKeptOnce)
{
    GameObject* go =
        static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    made.push_back(go);
    Camera* components[3];
    for (Camera*& c : components)
    {
        c = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
        c->Reset();
        go->AddComponentInternal(c);
    }
    ImageFilters filters;
    ImageFilter f[3];
    for (int i = 0; i < 3; ++i)
    {
        f[i].component = components[i];
        f[i].renderFunc = &CopyEffect;
    }
    // Enabled in the order 2, 0, 1: they run in component order.
    filters.AddImageFilter(f[2]);
    filters.AddImageFilter(f[0]);
    filters.AddImageFilter(f[1]);
    filters.AddImageFilter(f[0]);
    ASSERT_EQ(filters.GetAfterEverythingEffects().size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(filters.GetAfterEverythingEffects()[i].component, components[i]) << i;
    EXPECT_TRUE(filters.GetAfterOpaqueEffects().empty());
    // The same component with the after-opaque mark moves to the other list.
    ImageFilter opaque = f[1];
    opaque.afterOpaque = true;
    filters.AddImageFilter(opaque);
    EXPECT_EQ(filters.GetAfterEverythingEffects().size(), 2u);
    ASSERT_EQ(filters.GetAfterOpaqueEffects().size(), 1u);
    filters.RemoveImageFilter(f[1]);
    filters.RemoveImageFilter(f[2]);
    EXPECT_TRUE(filters.GetAfterOpaqueEffects().empty());
    ASSERT_EQ(filters.GetAfterEverythingEffects().size(), 1u);
    EXPECT_EQ(filters.GetAfterEverythingEffects()[0].component, components[0]);
    for (Camera* c : components)
        DestroyObjectImmediate(c, true);
}

TEST_F(ImageFiltersGLESDraw, BuiltinShaderMaterialNeedsItsPasses)
{
    Material* material = nullptr;
    EnsureBuiltinShaderMaterial(copyShader, material, 1);
    ASSERT_NE(material, nullptr);
    made.push_back(material);
    EXPECT_EQ(material->GetShader(), copyShader);
    console.Clear();
    EnsureBuiltinShaderMaterial(invertShader, material, 2);
    EXPECT_NE(console.Text().find("This custom render path shader needs to have at least 2 passes."), std::string::npos)
        << console.Text();
    EXPECT_EQ(material->GetShader(), copyShader);
    EnsureBuiltinShaderMaterial(invertShader, material, 1);
    EXPECT_EQ(material->GetShader(), invertShader);
    // A missing shader leaves the material as it is.
    EnsureBuiltinShaderMaterial(static_cast<Shader*>(nullptr), material, 1);
    EXPECT_EQ(material->GetShader(), invertShader);
}
// ---- Effects that take effects off the chain while it runs

struct ChainWalk
{
    enum Change
    {
        TakeOffNext,
        TakeOffLast,
        TakeOffSelf,
        TakeOffAll,
        TakeOffNextAndDestroyIt,
        TakeOffTheRest,
        AddOne,
    };
    Behaviour* components[4] = {};
    bool inverts[4] = {true, true, false, true};
    dynamic_array<ImageFilter>* live = nullptr;
    int actor = 0;
    Change change = TakeOffNext;
    bool done = false;
    std::vector<int> ran;
};
ChainWalk* g_ChainWalk = nullptr;

void TakeOff(ChainWalk& walk, int index)
{
    for (size_t i = 0; i < walk.live->size(); ++i)
        if ((*walk.live)[i].component == walk.components[index])
        {
            walk.live->erase(walk.live->begin() + i);
            return;
        }
}
void WalkEffect(Behaviour* component, RenderTexture* source, RenderTexture* destination)
{
    ChainWalk& walk = *g_ChainWalk;
    int index = 0;
    while (index < 4 && walk.components[index] != component)
        ++index;
    walk.ran.push_back(index);
    if (index == walk.actor && !walk.done)
    {
        walk.done = true;
        switch (walk.change)
        {
        case ChainWalk::TakeOffNext: TakeOff(walk, index + 1); break;
        case ChainWalk::TakeOffLast: TakeOff(walk, 2); break;
        case ChainWalk::TakeOffSelf: TakeOff(walk, index); break;
        case ChainWalk::TakeOffAll: walk.live->clear(); break;
        case ChainWalk::TakeOffNextAndDestroyIt:
            TakeOff(walk, index + 1);
            DestroyObjectImmediate(walk.components[index + 1], true);
            walk.components[index + 1] = nullptr;
            break;
        case ChainWalk::TakeOffTheRest:
            for (int i = index + 1; i < 3; ++i)
                TakeOff(walk, i);
            break;
        case ChainWalk::AddOne:
        {
            ImageFilter added;
            added.component = walk.components[3];
            added.renderFunc = &WalkEffect;
            walk.live->push_back(added);
            break;
        }
        }
    }
    if (walk.inverts[index])
        InvertEffect(component, source, destination);
    else
        CopyEffect(component, source, destination);
}

// A chain of three script effects (invert, invert, copy) where one effect, while it runs, takes
// effects off the camera (a script disabling or destroying another effect) or adds one. The
// rule: an effect taken off before its turn does not run and the image goes on unchanged (the
// image so far reaches the destination when the last is taken off); one added waits for the
// next frame. The model's destination: the source inverted once per invert that ran.
TEST_F(ImageFiltersGLESDraw, EffectsTakenOffTheChainWhileItRunsArePassedOverAndTheImageGoesOn)
{
    struct Row
    {
        const char* name;
        int actor;
        ChainWalk::Change change;
        std::vector<int> ran;
    };
    const Row rows[] = {
        {"the first takes the second off", 0, ChainWalk::TakeOffNext, {0, 2}},
        {"the first takes the last off", 0, ChainWalk::TakeOffLast, {0, 1}},
        {"the second takes the last off", 1, ChainWalk::TakeOffNext, {0, 1}},
        {"the first takes itself off", 0, ChainWalk::TakeOffSelf, {0, 1, 2}},
        {"the first takes every effect off", 0, ChainWalk::TakeOffAll, {0}},
        {"the first takes the rest off", 0, ChainWalk::TakeOffTheRest, {0}},
        {"the first takes the second off and destroys it", 0, ChainWalk::TakeOffNextAndDestroyIt, {0, 2}},
        {"the first adds an effect", 0, ChainWalk::AddOne, {0, 1, 2}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ChainWalk walk;
        for (Behaviour*& c : walk.components)
        {
            Camera* stand = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
            stand->Reset();
            c = stand;
        }
        dynamic_array<ImageFilter> live(kMemTempAlloc);
        for (int i = 0; i < 3; ++i)
        {
            ImageFilter f;
            f.component = walk.components[i];
            f.renderFunc = &WalkEffect;
            live.push_back(f);
        }
        walk.live = &live;
        walk.actor = row.actor;
        walk.change = row.change;
        g_ChainWalk = &walk;
        FillHalves(source, kRed, kBlue);
        FillHalves(destination, kGreen, kGreen);
        const dynamic_array<ImageFilter> began(live);
        ImageFilters::DoRender(State(), source, destination, began, &live);
        EXPECT_EQ(walk.ran, row.ran);
        int inverts = 0;
        for (int i : walk.ran)
            inverts += walk.inverts[i] ? 1 : 0;
        const bool odd = inverts % 2 == 1;
        ExpectColour(PixelOf(destination, kSize / 2, kSize / 4), odd ? std::vector<int>{0, 255, 255} : std::vector<int>{255, 0, 0},
                     "bottom");
        ExpectColour(PixelOf(destination, kSize / 2, 3 * kSize / 4), odd ? std::vector<int>{255, 255, 0} : std::vector<int>{0, 0, 255},
                     "top");
        EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), 0u);
        RenderTexture::SetActive(nullptr);
        g_ChainWalk = nullptr;
        for (Behaviour* c : walk.components)
            if (c != nullptr)
                DestroyObjectImmediate(c, true);
    }
}
} // namespace imagefiltersglesdraw_tests
