// Real pixels through the texture classes' internal calls on the OpenGL ES device (surfaceless
// Mesa): a script-made Texture2D coloured with SetPixels32 and applied is drawn and read back;
// a render texture made and activated by script is drawn into and read with ReadPixels.
#include <gtest/gtest.h>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/graphics/textures/bindings/TextureBindings.h"
#include "engine/graphics/textures/bindings/TextureScriptingCalls.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/RenderTextureDescriptor.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/graphics/textures/objects/TextureDrawTestSupport.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace texturebindingsdrawtests
{
typedef managed::Object MObj;
using C32 = QuarnEngine::Color32;

template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(
        const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

class TextureBindingsDrawTest : public texturedraw_tests::TextureDrawTest
{
protected:
    void SetUp() override
    {
        TextureDrawTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        static bool started = [] {
            behaviourtest::EnsureStarted();
            SetScriptingClassForRuntimeType(TypeOf<Texture2D>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::Texture::StaticClass());
            SetScriptingClassForRuntimeType(TypeOf<RenderTexture>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::RenderTexture::StaticClass());
            return true;
        }();
        (void)started;
        RegisterTextureScriptingCalls();
        m_World.reset(new behaviourtest::World());
    }
    void TearDown() override
    {
        if (device != nullptr)
            RenderTexture::SetActive(nullptr);
        for (MObj* wrapper : m_Made)
            if (Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(wrapper)))
                DestroyObjectImmediate(native, true);
        m_World.reset();
        TextureDrawTest::TearDown();
    }
    MObj* MakeTexture(int32_t width, int32_t height)
    {
        managed::Ref<QuarnEngine::Texture> wrapper = managed::New<QuarnEngine::Texture>();
        m_Keep.push_back(managed::Ref<managed::Object>(wrapper.Get()));
        Call<void (*)(MObj*, int32_t, int32_t, int32_t, bool, bool, intptr_t)>("QuarnEngine.Texture2D::Internal_Create")(
            wrapper.Get(), width, height, kTexFormatRGBA32, false, true, 0);
        m_Made.push_back(wrapper.Get());
        return wrapper.Get();
    }
    // A 2 x 2 texture, point-sampled: red, green (bottom row), blue, white (top row).
    MObj* MakeQuadrants()
    {
        MObj* t = MakeTexture(2, 2);
        managed::Ref<managed::Array> colors = managed::Array::New(managed::ClassOf<C32>(), 4);
        const C32 values[4] = {C32(255, 0, 0, 255), C32(0, 255, 0, 255), C32(0, 0, 255, 255), C32(255, 255, 255, 255)};
        for (int i = 0; i < 4; ++i)
            colors->Data<C32>()[i] = values[i];
        Call<void (*)(MObj*, managed::Array*, int32_t)>("QuarnEngine.Texture2D::SetAllPixels32")(t, colors.Get(), 0);
        Call<void (*)(MObj*, int32_t)>("QuarnEngine.Texture::set_filterMode")(t, 0);
        Call<void (*)(MObj*, bool, bool)>("QuarnEngine.Texture2D::Apply")(t, false, false);
        return t;
    }
    static void ExpectPixel(const uint8_t* rgba, int r, int g, int b, const char* where)
    {
        EXPECT_NEAR(rgba[0], r, 2) << where;
        EXPECT_NEAR(rgba[1], g, 2) << where;
        EXPECT_NEAR(rgba[2], b, 2) << where;
    }

    std::unique_ptr<behaviourtest::World> m_World;
    std::vector<MObj*> m_Made;
    std::vector<managed::Ref<managed::Object>> m_Keep;
};

TEST_F(TextureBindingsDrawTest, ScriptColouredTextureIsDrawn)
{
    MObj* t = MakeQuadrants();
    const std::vector<uint8_t> pixels = Draw(*static_cast<Texture2D*>(ScriptingObjectGetCachedPtr(t)));
    auto at = [&](int x, int y) { return &pixels[size_t(y * kSize + x) * 4]; };
    // Row 0 of the read-back is the bottom, as row 0 of the texture.
    ExpectPixel(at(3, 3), 255, 0, 0, "bottom left");
    ExpectPixel(at(12, 3), 0, 255, 0, "bottom right");
    ExpectPixel(at(3, 12), 0, 0, 255, "top left");
    ExpectPixel(at(12, 12), 255, 255, 255, "top right");
}

TEST_F(TextureBindingsDrawTest, ReadPixelsOfAScriptRenderTextureMatchesTheDrawing)
{
    MObj* source = MakeQuadrants();
    managed::Ref<QuarnEngine::RenderTexture> rtWrapper = managed::New<QuarnEngine::RenderTexture>();
    m_Keep.push_back(managed::Ref<managed::Object>(rtWrapper.Get()));
    MObj* rt = rtWrapper.Get();
    Call<void (*)(MObj*)>("QuarnEngine.RenderTexture::Internal_CreateRenderTexture")(rt);
    m_Made.push_back(rt);
    QuarnEngine::RenderTextureDescriptor description(kSize, kSize, 0, 0);
    Call<void (*)(MObj*, const QuarnEngine::RenderTextureDescriptor*)>(
        "QuarnEngine.RenderTexture::INTERNAL_CALL_SetRenderTextureDescriptor")(rt, &description);
    EXPECT_FALSE(Call<bool (*)(MObj*)>("QuarnEngine.RenderTexture::INTERNAL_CALL_IsCreated")(rt));
    // Asking for its colour buffer creates it.
    ScriptingRenderBuffer buffer{};
    Call<void (*)(MObj*, ScriptingRenderBuffer*)>("QuarnEngine.RenderTexture::GetColorBuffer")(rt, &buffer);
    RenderTexture& native = *static_cast<RenderTexture*>(ScriptingObjectGetCachedPtr(rt));
    ASSERT_TRUE(native.IsCreated());
    EXPECT_EQ(buffer.renderTextureInstanceID, native.GetInstanceID());
    EXPECT_EQ(buffer.surface, native.GetColorSurface());

    Call<void (*)(MObj*)>("QuarnEngine.RenderTexture::set_active")(rt);
    EXPECT_EQ(Call<MObj* (*)()>("QuarnEngine.RenderTexture::get_active")(), rt);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    device->Clear(7, grey, 1.0f, 0); // colour, depth and stencil
    device->SetViewport(RectInt{0, 0, kSize, kSize});
    GfxDepthState depthState = {0, 8};
    device->SetDepthState(device->CreateDepthState(depthState));
    GfxRasterState rasterState = {0, 0, 0.0f};
    device->SetRasterState(device->CreateRasterState(rasterState));
    const Texture2D& drawn = *static_cast<Texture2D*>(ScriptingObjectGetCachedPtr(source));
    const uint32_t blob[8] = {kGpuBlobTerminator, 1, drawn.GetTextureID(), 0, 0, 0xFFFFFFFFu, 0, 0};
    glesdraw_tests::SetPassProgram(*device, program, params, reinterpret_cast<const uint8_t*>(blob));
    const VertexStreamSource stream = {vertexBuffer, sizeof(texturedraw_tests::Vertex)};
    const DrawBuffersRange range = glesdraw_tests::TriangleRange(3, 3);
    device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0x1);

    MObj* target = MakeTexture(kSize, kSize);
    const QuarnEngine::Rect whole(0, 0, float(kSize), float(kSize));
    Call<void (*)(MObj*, const QuarnEngine::Rect*, int32_t, int32_t, bool)>(
        "QuarnEngine.Texture2D::INTERNAL_CALL_ReadPixels")(target, &whole, 0, 0, false);
    managed::Array* read = Call<managed::Array* (*)(MObj*, int32_t)>("QuarnEngine.Texture2D::GetPixels32")(target, 0);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetLength(), size_t(kSize * kSize));
    auto at = [&](int x, int y) { return reinterpret_cast<const uint8_t*>(&read->Data<C32>()[y * kSize + x]); };
    // This device keeps targets the right way up: no flip, row 0 at the bottom.
    ASSERT_FALSE(GetRenderTextureCaps().needsTexelFlip);
    ExpectPixel(at(3, 3), 255, 0, 0, "bottom left");
    ExpectPixel(at(12, 3), 0, 255, 0, "bottom right");
    ExpectPixel(at(3, 12), 0, 0, 255, "top left");
    ExpectPixel(at(12, 12), 255, 255, 255, "top right");
    // A device that stores targets upside down has the read rows flipped.
    GetRenderTextureCaps().needsTexelFlip = true;
    Call<void (*)(MObj*, const QuarnEngine::Rect*, int32_t, int32_t, bool)>(
        "QuarnEngine.Texture2D::INTERNAL_CALL_ReadPixels")(target, &whole, 0, 0, false);
    GetRenderTextureCaps().needsTexelFlip = false;
    read = Call<managed::Array* (*)(MObj*, int32_t)>("QuarnEngine.Texture2D::GetPixels32")(target, 0);
    ASSERT_NE(read, nullptr);
    ExpectPixel(at(3, 3), 0, 0, 255, "bottom left, flipped");
    ExpectPixel(at(12, 3), 255, 255, 255, "bottom right, flipped");
    ExpectPixel(at(3, 12), 255, 0, 0, "top left, flipped");

    Call<void (*)(MObj*)>("QuarnEngine.RenderTexture::set_active")(nullptr);
    EXPECT_EQ(Call<MObj* (*)()>("QuarnEngine.RenderTexture::get_active")(), nullptr);
}
} // namespace texturebindingsdrawtests
