// The texture classes' internal calls driven through their registered names on the scripting
// tests' world: creation, settings, the pixel paths with their mip and size checks, the
// readable guard, raw data, and render texture description, depth and buffers.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/graphics/textures/bindings/TextureBindings.h"
#include "engine/graphics/textures/bindings/TextureScriptingCalls.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/RenderBuffer.h"
#include "engine/scripting/api/RenderTextureDescriptor.h"
#include "engine/scripting/api/Vector2.h"
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace texturebindingstests
{
typedef managed::Object MObj;
using graphics_tests::GfxLogCapture;
using C32 = QuarnEngine::Color32;

template <typename F>
F Call(const char* name)
{
    F f = reinterpret_cast<F>(
        const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
    EXPECT_NE(f, nullptr) << name;
    return f;
}

// The raised managed exception's class name and message, or empty texts when none was raised.
template <typename F>
std::pair<std::string, std::string> Raised(F f)
{
    try
    {
        f();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        const managed::Exception* e = thrown.exception.Get();
        std::string message = e->m_Message ? managed::Utf8Of(managed::ViewOf(e->m_Message.Get())) : std::string();
        return {e->GetClass()->name, message};
    }
    return {};
}

managed::Ref<managed::Array> Colors32(size_t count, C32 value)
{
    managed::Ref<managed::Array> a = managed::Array::New(managed::ClassOf<C32>(), count);
    for (size_t i = 0; i < count; ++i)
        a->Data<C32>()[i] = value;
    return a;
}

class TextureBindingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterTextureClasses();
            behaviourtest::EnsureStarted();
            SetScriptingClassForRuntimeType(TypeOf<Texture2D>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::Texture::StaticClass());
            SetScriptingClassForRuntimeType(TypeOf<RenderTexture>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::RenderTexture::StaticClass());
            RegisterTextureScriptingCalls();
            return true;
        }();
        (void)started;
    }
    void TearDown() override
    {
        for (MObj* wrapper : m_Made)
            if (Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(wrapper)))
                DestroyObjectImmediate(native, true);
    }
    // A script-made Texture2D ("new Texture2D(w, h, format, mipmap)").
    MObj* MakeTexture(int32_t width, int32_t height, int32_t format = kTexFormatRGBA32, bool mipmap = false)
    {
        managed::Ref<QuarnEngine::Texture> wrapper = managed::New<QuarnEngine::Texture>();
        m_Keep.push_back(managed::Ref<managed::Object>(wrapper.Get()));
        Call<void (*)(MObj*, int32_t, int32_t, int32_t, bool, bool, intptr_t)>(
            "QuarnEngine.Texture2D::Internal_Create")(wrapper.Get(), width, height, format, mipmap, false, 0);
        m_Made.push_back(wrapper.Get());
        return wrapper.Get();
    }
    MObj* MakeRenderTexture()
    {
        managed::Ref<QuarnEngine::RenderTexture> wrapper = managed::New<QuarnEngine::RenderTexture>();
        m_Keep.push_back(managed::Ref<managed::Object>(wrapper.Get()));
        Call<void (*)(MObj*)>("QuarnEngine.RenderTexture::Internal_CreateRenderTexture")(wrapper.Get());
        m_Made.push_back(wrapper.Get());
        return wrapper.Get();
    }
    template <typename T>
    static T& Native(MObj* wrapper)
    {
        return *static_cast<T*>(ScriptingObjectGetCachedPtr(wrapper));
    }

    behaviourtest::World m_World;
    std::vector<MObj*> m_Made;
    std::vector<managed::Ref<managed::Object>> m_Keep;
};

TEST_F(TextureBindingsTest, CreationAndSettings)
{
    MObj* t = MakeTexture(8, 4, kTexFormatRGBA32, true);
    Texture2D& native = Native<Texture2D>(t);
    ASSERT_TRUE(native.Is<Texture2D>());
    EXPECT_EQ(GetScriptingWrapperForObject(&native), t);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Texture::Internal_GetWidth")(t), 8);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Texture::Internal_GetHeight")(t), 4);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Texture::Internal_GetDimension")(t), 2);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Texture2D::get_format")(t), kTexFormatRGBA32);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Texture2D::get_mipmapCount")(t), 4);
    EXPECT_EQ(native.GetStoredColorSpace(), 1); // sRGB unless linear

    Call<void (*)(MObj*, int32_t)>("QuarnEngine.Texture::set_wrapMode")(t, 1);
    EXPECT_EQ(native.GetWrapModeU(), 1);
    EXPECT_EQ(native.GetWrapModeV(), 1);
    EXPECT_EQ(native.GetWrapModeW(), 1);
    Call<void (*)(MObj*, int32_t)>("QuarnEngine.Texture::set_wrapModeV")(t, 0);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Texture::get_wrapMode")(t), 1);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Texture::get_wrapModeV")(t), 0);
    Call<void (*)(MObj*, int32_t)>("QuarnEngine.Texture::set_filterMode")(t, 0);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Texture::get_filterMode")(t), 0);
    Call<void (*)(MObj*, float)>("QuarnEngine.Texture::set_mipMapBias")(t, 0.5f);
    EXPECT_EQ(Call<float (*)(MObj*)>("QuarnEngine.Texture::get_mipMapBias")(t), 0.5f);
    QuarnEngine::Vector2 texel{};
    Call<void (*)(MObj*, QuarnEngine::Vector2*)>("QuarnEngine.Texture::INTERNAL_get_texelSize")(t, &texel);
    EXPECT_EQ(texel.x, 1.0f / 8.0f);
    EXPECT_EQ(texel.y, 1.0f / 4.0f);

    // Sizes the texture refuses: QuarnException and no wrapper bound.
    managed::Ref<QuarnEngine::Texture> bad = managed::New<QuarnEngine::Texture>();
    auto raised = Raised([&] {
        Call<void (*)(MObj*, int32_t, int32_t, int32_t, bool, bool, intptr_t)>(
            "QuarnEngine.Texture2D::Internal_Create")(bad.Get(), -3, 4, kTexFormatRGBA32, false, false, 0);
    });
    EXPECT_EQ(raised.first, "QuarnException");
    EXPECT_EQ(raised.second, "Failed to create texture because of invalid parameters.");
    EXPECT_EQ(ScriptingObjectGetCachedPtr(bad.Get()), nullptr);

    // A wrapper without its texture: the null-reference error.
    managed::Ref<QuarnEngine::Texture> empty = managed::New<QuarnEngine::Texture>();
    EXPECT_EQ(Raised([&] { Call<int32_t (*)(MObj*)>("QuarnEngine.Texture::get_filterMode")(empty.Get()); }).first,
              "NullReferenceException");
}

TEST_F(TextureBindingsTest, PixelPathsCheckMipsAndSizes)
{
    GfxLogCapture log;
    MObj* t = MakeTexture(4, 4);
    Texture2D& native = Native<Texture2D>(t);
    const float before = native.GetPixel(0, 0, 0).r; // a new texture's fill
    const QuarnEngine::Color red(1, 0, 0, 1);
    Call<void (*)(MObj*, int32_t, int32_t, const QuarnEngine::Color*)>("QuarnEngine.Texture2D::INTERNAL_CALL_SetPixel")(
        t, 1, 2, &red);
    QuarnEngine::Color read{};
    Call<void (*)(MObj*, int32_t, int32_t, QuarnEngine::Color*)>("QuarnEngine.Texture2D::INTERNAL_CALL_GetPixel")(
        t, 1, 2, &read);
    EXPECT_EQ(read.r, 1.0f);
    EXPECT_EQ(read.g, 0.0f);

    typedef void (*SetAll)(MObj*, managed::Array*, int32_t);
    typedef void (*SetBlock)(MObj*, int32_t, int32_t, int32_t, int32_t, managed::Array*, int32_t);
    typedef managed::Array* (*GetAll32)(MObj*, int32_t);
    // The mip level must be below the mip count; the message names the count.
    Call<SetAll>("QuarnEngine.Texture2D::SetAllPixels32")(t, Colors32(16, C32(9, 9, 9, 9)).Get(), 1);
    EXPECT_EQ(GfxLogCapture::Count("SetPixels32 failed: invalid miplevel, must be between 0 and 1"), 1);
    EXPECT_EQ(Call<GetAll32>("QuarnEngine.Texture2D::GetPixels32")(t, 1), nullptr);
    EXPECT_EQ(GfxLogCapture::Count("GetPixels32 failed: invalid miplevel, must be between 0 and 1"), 1);
    EXPECT_EQ(native.GetPixel(0, 0, 0).r, before);
    // A 4 x 4 block from 15 colours: refused, nothing written.
    Call<SetBlock>("QuarnEngine.Texture2D::SetBlockOfPixels32")(t, 0, 0, 4, 4, Colors32(15, C32(9, 9, 9, 9)).Get(), 0);
    EXPECT_EQ(GfxLogCapture::Count("SetPixels32 failed: array of size 15 cannot contain 4x4 area"), 1);
    Call<SetBlock>("QuarnEngine.Texture2D::SetBlockOfPixels32")(t, 0, 0, -4, -4, Colors32(15, C32(9, 9, 9, 9)).Get(),
                                                                0);
    EXPECT_EQ(GfxLogCapture::Count("SetPixels32 failed: array of size 15 cannot contain -4x-4 area"), 1);
    EXPECT_EQ(native.GetPixel(0, 0, 0).r, before);

    Call<SetBlock>("QuarnEngine.Texture2D::SetBlockOfPixels32")(t, 2, 2, 2, 2, Colors32(4, C32(0, 255, 0, 255)).Get(),
                                                                0);
    managed::Array* all = Call<GetAll32>("QuarnEngine.Texture2D::GetPixels32")(t, 0);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->GetLength(), 16u);
    EXPECT_EQ(all->GetElementClass(), managed::ClassOf<C32>());
    EXPECT_EQ(all->Data<C32>()[3 * 4 + 3].g, 255);
    EXPECT_EQ(all->Data<C32>()[2 * 4 + 1].r, 255); // the red pixel at (1, 2)

    typedef managed::Array* (*GetBlockF)(MObj*, int32_t, int32_t, int32_t, int32_t, int32_t);
    auto getPixels = Call<GetBlockF>("QuarnEngine.Texture2D::GetPixels");
    // A product past 32 bits, or a negative side, gives null.
    EXPECT_EQ(getPixels(t, 0, 0, 65536, 65536, 0), nullptr);
    EXPECT_EQ(getPixels(t, 0, 0, -1, 4, 0), nullptr);
    EXPECT_EQ(getPixels(t, 0, 0, -65536, -65536, 0), nullptr);
    managed::Array* block = getPixels(t, 2, 2, 2, 2, 0);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->GetLength(), 4u);
    EXPECT_EQ(block->Data<QuarnEngine::Color>()[3].g, 1.0f);

    // Float blocks back in.
    managed::Ref<managed::Array> blue = managed::Array::New(managed::ClassOf<QuarnEngine::Color>(), 1);
    blue->Data<QuarnEngine::Color>()[0] = QuarnEngine::Color(0, 0, 1, 1);
    Call<void (*)(MObj*, int32_t, int32_t, int32_t, int32_t, managed::Array*, int32_t)>(
        "QuarnEngine.Texture2D::SetPixels")(t, 0, 0, 1, 1, blue.Get(), 0);
    EXPECT_EQ(native.GetPixel(0, 0, 0).b, 1.0f);
}

TEST_F(TextureBindingsTest, Pixels32LengthKeepsAtLeastOneBlock)
{
    EXPECT_EQ(TexturePixels32Length(256, 128, 7, 4), 16);
    EXPECT_EQ(TexturePixels32Length(256, 128, 0, 1), 256 * 128);
    EXPECT_EQ(TexturePixels32Length(8, 8, 3, 4), 16);
    EXPECT_EQ(TexturePixels32Length(16, 4, 2, 1), 4);
    MObj* t = MakeTexture(8, 4, kTexFormatRGBA32, true);
    managed::Array* last = Call<managed::Array* (*)(MObj*, int32_t)>("QuarnEngine.Texture2D::GetPixels32")(t, 3);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetLength(), 1u);
}

TEST_F(TextureBindingsTest, UnreadableTexturesRaiseAndStayUnchanged)
{
    MObj* t = MakeTexture(4, 4);
    Texture2D& native = Native<Texture2D>(t);
    native.SetName("Stone");
    const uint8_t firstByte = native.GetImageData()->pixels[0];
    native.SetIsReadable(false);
    const std::string expected = "Texture 'Stone' is not readable, the texture memory can not be accessed from scripts. "
                                 "You can make the texture readable in the Texture Import Settings.";
    const QuarnEngine::Color white(1, 1, 1, 1);
    QuarnEngine::Color out{};
    QuarnEngine::Rect rect(0, 0, 1, 1);
    managed::Ref<managed::Array> colors = Colors32(16, C32(1, 1, 1, 1));
    managed::Ref<managed::Array> bytes = managed::Array::New(managed::Corlib().byte, 64);
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"SetPixel", [&] { Call<void (*)(MObj*, int32_t, int32_t, const QuarnEngine::Color*)>(
                               "QuarnEngine.Texture2D::INTERNAL_CALL_SetPixel")(t, 0, 0, &white); }},
        {"GetPixel", [&] { Call<void (*)(MObj*, int32_t, int32_t, QuarnEngine::Color*)>(
                               "QuarnEngine.Texture2D::INTERNAL_CALL_GetPixel")(t, 0, 0, &out); }},
        {"GetPixelBilinear", [&] { Call<void (*)(MObj*, float, float, QuarnEngine::Color*)>(
                                       "QuarnEngine.Texture2D::INTERNAL_CALL_GetPixelBilinear")(t, 0.5f, 0.5f, &out); }},
        {"SetAllPixels32", [&] { Call<void (*)(MObj*, managed::Array*, int32_t)>(
                                     "QuarnEngine.Texture2D::SetAllPixels32")(t, colors.Get(), 0); }},
        {"SetBlockOfPixels32", [&] { Call<void (*)(MObj*, int32_t, int32_t, int32_t, int32_t, managed::Array*, int32_t)>(
                                         "QuarnEngine.Texture2D::SetBlockOfPixels32")(t, 0, 0, 1, 1, colors.Get(), 0); }},
        {"GetPixels32", [&] { Call<managed::Array* (*)(MObj*, int32_t)>("QuarnEngine.Texture2D::GetPixels32")(t, 0); }},
        {"GetPixels", [&] { Call<managed::Array* (*)(MObj*, int32_t, int32_t, int32_t, int32_t, int32_t)>(
                                "QuarnEngine.Texture2D::GetPixels")(t, 0, 0, 1, 1, 0); }},
        {"LoadRawTextureData", [&] { Call<void (*)(MObj*, managed::Array*)>(
                                         "QuarnEngine.Texture2D::LoadRawTextureData_ImplArray")(t, bytes.Get()); }},
        {"Apply", [&] { Call<void (*)(MObj*, bool, bool)>("QuarnEngine.Texture2D::Apply")(t, true, false); }},
        {"ResizeWH", [&] { Call<bool (*)(MObj*, int32_t, int32_t)>("QuarnEngine.Texture2D::Internal_ResizeWH")(t, 8, 8); }},
        {"ReadPixels", [&] { Call<void (*)(MObj*, const QuarnEngine::Rect*, int32_t, int32_t, bool)>(
                                 "QuarnEngine.Texture2D::INTERNAL_CALL_ReadPixels")(t, &rect, 0, 0, false); }},
    };
    for (const auto& call : calls)
    {
        auto raised = Raised(call.second);
        EXPECT_EQ(raised.first, "QuarnException") << call.first;
        EXPECT_EQ(raised.second, expected) << call.first;
    }
    EXPECT_EQ(native.GetDataWidth(), 4);
    ASSERT_NE(native.GetImageData(), nullptr);
    ASSERT_TRUE(native.GetImageData()->HasPixels());
    EXPECT_EQ(native.GetImageData()->pixels[0], firstByte);

    // GetRawTextureData is not guarded: the bytes it holds still come out.
    managed::Array* raw = Call<managed::Array* (*)(MObj*)>("QuarnEngine.Texture2D::GetRawTextureData")(t);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->GetLength(), 64u);
}

TEST_F(TextureBindingsTest, RawTextureData)
{
    GfxLogCapture log;
    MObj* t = MakeTexture(2, 2);
    Texture2D& native = Native<Texture2D>(t);
    const uint8_t firstByte = native.GetImageData()->pixels[0];
    typedef void (*Load)(MObj*, managed::Array*);
    auto load = Call<Load>("QuarnEngine.Texture2D::LoadRawTextureData_ImplArray");
    // No bytes: logged with the texture's instance id, nothing changed.
    managed::Ref<managed::Array> none = managed::Array::New(managed::Corlib().byte, 0);
    load(t, none.Get());
    load(t, nullptr);
    EXPECT_EQ(GfxLogCapture::Count("No texture data provided to LoadRawTextureData"), 2);
    // Fewer bytes than the image holds: the overread exception, nothing read.
    managed::Ref<managed::Array> shortBytes = managed::Array::New(managed::Corlib().byte, 15);
    std::memset(shortBytes->GetData(), 0x7f, 15);
    auto raised = Raised([&] { load(t, shortBytes.Get()); });
    EXPECT_EQ(raised.first, "QuarnException");
    EXPECT_EQ(raised.second, "LoadRawTextureData: not enough data provided (will result in overread).");
    EXPECT_EQ(native.GetImageData()->pixels[0], firstByte);
    // Exactly the image's bytes load and read back.
    managed::Ref<managed::Array> bytes = managed::Array::New(managed::Corlib().byte, 16);
    for (int i = 0; i < 16; ++i)
        bytes->Data<uint8_t>()[i] = uint8_t(10 + i);
    load(t, bytes.Get());
    managed::Array* raw = Call<managed::Array* (*)(MObj*)>("QuarnEngine.Texture2D::GetRawTextureData")(t);
    ASSERT_EQ(raw->GetLength(), 16u);
    EXPECT_EQ(std::memcmp(raw->GetData(), bytes->GetData(), 16), 0);
    // The pointer form with a length of 0 logs as well.
    Call<void (*)(MObj*, intptr_t, int32_t)>("QuarnEngine.Texture2D::LoadRawTextureData_ImplPointer")(
        t, reinterpret_cast<intptr_t>(bytes->GetData()), 0);
    EXPECT_EQ(GfxLogCapture::Count("No texture data provided to LoadRawTextureData"), 3);
}

TEST_F(TextureBindingsTest, RenderTextureDescriptionDepthAndBuffers)
{
    MObj* rt = MakeRenderTexture();
    RenderTexture& native = Native<RenderTexture>(rt);
    ASSERT_TRUE(native.Is<RenderTexture>());
    EXPECT_NE(native.GetFlags() & kRTFlagCreatedFromScript, 0u);

    // The 44-byte description both ways, bit 5 set again on the way in.
    QuarnEngine::RenderTextureDescriptor in(512, 256, 7, 24);
    in.descriptorFlags = 0x5; // mip map, sRGB
    Call<void (*)(MObj*, const QuarnEngine::RenderTextureDescriptor*)>(
        "QuarnEngine.RenderTexture::INTERNAL_CALL_SetRenderTextureDescriptor")(rt, &in);
    QuarnEngine::RenderTextureDescriptor out{};
    Call<void (*)(MObj*, QuarnEngine::RenderTextureDescriptor*)>("QuarnEngine.RenderTexture::INTERNAL_CALL_GetDescriptor")(
        rt, &out);
    EXPECT_EQ(out.width, 512);
    EXPECT_EQ(out.height, 256);
    EXPECT_EQ(out.colorFormat, native.GetColorFormat()); // "default" resolves to a concrete format
    EXPECT_EQ(out.depthIndex, 2);
    EXPECT_EQ(out.descriptorFlags & 0x25, 0x25);
    EXPECT_TRUE(Call<bool (*)(MObj*)>("QuarnEngine.RenderTexture::get_sRGB")(rt));
    EXPECT_TRUE(Call<bool (*)(MObj*)>("QuarnEngine.RenderTexture::get_useMipMap")(rt));
    EXPECT_FALSE(Call<bool (*)(MObj*)>("QuarnEngine.RenderTexture::get_enableRandomWrite")(rt));

    auto isPow2 = Call<bool (*)(MObj*)>("QuarnEngine.RenderTexture::get_isPowerOfTwo");
    EXPECT_TRUE(isPow2(rt));
    Call<void (*)(MObj*, int32_t)>("QuarnEngine.RenderTexture::Internal_SetWidth")(rt, 500);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.RenderTexture::Internal_GetWidth")(rt), 500);
    EXPECT_FALSE(isPow2(rt));

    struct DepthCase
    {
        int32_t set, format, read;
    };
    for (const DepthCase& c : {DepthCase{17, 2, 24}, DepthCase{16, 1, 16}, DepthCase{-1, 0, 0}, DepthCase{1, 1, 16},
                               DepthCase{24, 2, 24}, DepthCase{0, 0, 0}})
    {
        Call<void (*)(MObj*, int32_t)>("QuarnEngine.RenderTexture::set_depth")(rt, c.set);
        EXPECT_EQ(native.GetDepthFormat(), c.format) << c.set;
        EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.RenderTexture::get_depth")(rt), c.read) << c.set;
    }

    // Buffers of no texture are empty.
    ScriptingRenderBuffer buffer{};
    buffer.renderTextureInstanceID = 77;
    Call<void (*)(MObj*, ScriptingRenderBuffer*)>("QuarnEngine.RenderTexture::GetColorBuffer")(nullptr, &buffer);
    EXPECT_EQ(buffer.renderTextureInstanceID, 0);
    EXPECT_EQ(buffer.surface, nullptr);
    EXPECT_EQ(Call<int32_t (*)(const ScriptingRenderBuffer*)>("QuarnEngine.RenderBufferHelper::GetLoadAction")(&buffer),
              0);
    // Temporary textures come back from the pool.
    QuarnEngine::RenderTextureDescriptor temp(32, 32, 0, 0);
    MObj* pooled = Call<MObj* (*)(const QuarnEngine::RenderTextureDescriptor*)>(
        "QuarnEngine.RenderTexture::INTERNAL_CALL_GetTemporary_Internal")(&temp);
    ASSERT_NE(pooled, nullptr);
    EXPECT_EQ(Native<RenderTexture>(pooled).GetWidth(), 32);
    Call<void (*)(MObj*)>("QuarnEngine.RenderTexture::ReleaseTemporary")(pooled);
    Call<void (*)(MObj*)>("QuarnEngine.RenderTexture::ReleaseTemporary")(nullptr);
}

TEST_F(TextureBindingsTest, ManagedTexture2DMembersReachTheCalls)
{
    managed::Ref<QuarnEngine::Texture2D> t = QuarnEngine::Texture2D::Construct(2, 2, kTexFormatRGBA32, false);
    ASSERT_TRUE(t);
    m_Made.push_back(t.Get());
    Texture2D& native = Native<Texture2D>(t.Get());
    EXPECT_EQ(native.GetDataWidth(), 2);
    // Native textures of this class come back as the managed Texture2D.
    EXPECT_EQ(GetScriptingWrapperForObject(&native), static_cast<MObj*>(t.Get()));
    t->SetPixels32(Colors32(4, C32(1, 2, 3, 4)).Get());
    t->Apply(false, false);
    managed::Ref<managed::Array> back = t->GetPixels32();
    ASSERT_TRUE(back);
    ASSERT_EQ(back->GetLength(), 4u);
    EXPECT_EQ(back->Data<C32>()[3].b, 3);
    auto raised = Raised([] { QuarnEngine::Texture2D::Construct(1, 1, 12345); });
    EXPECT_EQ(raised.first, "QuarnException");
}

TEST_F(TextureBindingsTest, ManagedPixelAndRenderBufferMembersReachTheCalls)
{
    managed::Ref<QuarnEngine::Texture2D> t = QuarnEngine::Texture2D::Construct(2, 2, kTexFormatRGBA32, false);
    ASSERT_TRUE(t);
    m_Made.push_back(t.Get());
    for (int y = 0; y < 2; ++y)
    {
        t->SetPixel(0, y, QuarnEngine::Color(0, 0, 0, 1));
        t->SetPixel(1, y, QuarnEngine::Color(1, 0, 0, 1));
    }
    const QuarnEngine::Color red = t->GetPixel(1, 0);
    EXPECT_FLOAT_EQ(red.r, 1.0f);
    EXPECT_FLOAT_EQ(red.g, 0.0f);
    // u = 0.5 lands on the red column alone, u = 0.25 halfway between black and red.
    EXPECT_NEAR(t->GetPixelBilinear(0.5f, 0.0f).r, 1.0f, 1e-3f);
    EXPECT_NEAR(t->GetPixelBilinear(0.25f, 0.0f).r, 0.5f, 2e-2f);
    Native<Texture2D>(t.Get()).SetIsReadable(false);
    EXPECT_EQ(Raised([&] { t->GetPixel(0, 0); }).first, "QuarnException");

    // The managed RenderBuffer is the record the texture module fills.
    MObj* rt = MakeRenderTexture();
    QuarnEngine::RenderBuffer color = static_cast<QuarnEngine::RenderTexture*>(rt)->get_colorBuffer();
    EXPECT_EQ(color.renderTextureInstanceID, Native<RenderTexture>(rt).GetInstanceID());
    const int32_t expected = color.surface != nullptr ? color.surface->loadAction : 0;
    EXPECT_EQ(color.get_loadAction(), expected);
    QuarnEngine::RenderBuffer none{};
    EXPECT_EQ(QuarnEngine::RenderBuffer::GetStoreAction(none), 0);
    EXPECT_EQ(QuarnEngine::RenderBuffer::GetNativeRenderBufferPtr(none), 0);
    EXPECT_EQ(managed::ClassOf<QuarnEngine::RenderBuffer>() != nullptr, true);
}

TEST_F(TextureBindingsTest, PackTexturesFillsTheAtlasAndSkipsUnreadableTextures)
{
    GfxLogCapture log;
    MObj* atlas = MakeTexture(1, 1, kTexFormatRGBA32, false);
    MObj* red = MakeTexture(4, 4);
    MObj* green = MakeTexture(2, 2);
    MObj* locked = MakeTexture(2, 2);
    typedef void (*SetAll)(MObj*, managed::Array*, int32_t);
    Call<SetAll>("QuarnEngine.Texture2D::SetAllPixels32")(red, Colors32(16, C32(255, 0, 0, 255)).Get(), 0);
    Call<SetAll>("QuarnEngine.Texture2D::SetAllPixels32")(green, Colors32(4, C32(0, 255, 0, 255)).Get(), 0);
    Native<Texture2D>(locked).SetIsReadable(false);
    managed::Ref<managed::Array> inputs = managed::Array::New(QuarnEngine::Texture::StaticClass(), 3);
    inputs->SetRef(0, red);
    inputs->SetRef(1, locked);
    inputs->SetRef(2, green);
    managed::Array* rects = Call<managed::Array* (*)(MObj*, managed::Array*, int32_t, int32_t, bool)>(
        "QuarnEngine.Texture2D::PackTextures")(atlas, inputs.Get(), 0, 64, false);
    ASSERT_NE(rects, nullptr);
    ASSERT_EQ(rects->GetLength(), 3u);
    EXPECT_EQ(GfxLogCapture::Count("Texture atlas needs textures to have Readable flag set!"), 1);
    const QuarnEngine::Rect* r = rects->Data<QuarnEngine::Rect>();
    EXPECT_EQ(r[1].m_Width, 0.0f); // the unreadable one is left out
    EXPECT_GT(r[0].m_Width, 0.0f);
    EXPECT_GT(r[2].m_Width, 0.0f);
    // The rectangles are normalised: each texture's colour sits under its own.
    Texture2D& packed = Native<Texture2D>(atlas);
    const int32_t w = packed.GetDataWidth(), h = packed.GetDataHeight();
    ASSERT_GE(w, 4);
    auto colourAt = [&](const QuarnEngine::Rect& rect) {
        return packed.GetPixel(0, int32_t((rect.m_XMin + rect.m_Width * 0.5f) * float(w)),
                               int32_t((rect.m_YMin + rect.m_Height * 0.5f) * float(h)));
    };
    EXPECT_EQ(colourAt(r[0]).r, 1.0f);
    EXPECT_EQ(colourAt(r[0]).g, 0.0f);
    EXPECT_EQ(colourAt(r[2]).g, 1.0f);
    EXPECT_EQ(colourAt(r[2]).r, 0.0f);
}
} // namespace texturebindingstests

namespace texturebindingstests
{
// A buffer value whose surface is not one of its texture's own (the texture released, recreated
// or destroyed since the script took it, or the value made up) reads as a buffer of no texture:
// the surface is compared, never read.
TEST_F(TextureBindingsTest, ABufferWhoseSurfaceIsNotItsTexturesReadsAsNoBuffer)
{
    using Query = int32_t (*)(const ScriptingRenderBuffer*);
    using NativePtr = void (*)(const ScriptingRenderBuffer*, intptr_t*);
    MObj* rt = MakeRenderTexture();
    const int32_t live = Native<RenderTexture>(rt).GetInstanceID();
    RenderSurfaceBase stale{};
    stale.loadAction = 2;
    stale.storeAction = 1;
    for (int32_t id : {live, 0, live + 1000000})
    {
        SCOPED_TRACE(id);
        ScriptingRenderBuffer buffer{};
        buffer.renderTextureInstanceID = id;
        buffer.surface = &stale;
        EXPECT_EQ(LiveRenderBufferSurface(&buffer), nullptr);
        EXPECT_EQ(Call<Query>("QuarnEngine.RenderBufferHelper::GetLoadAction")(&buffer), 0);
        EXPECT_EQ(Call<Query>("QuarnEngine.RenderBufferHelper::GetStoreAction")(&buffer), 0);
        intptr_t pointer = -1;
        Call<NativePtr>("QuarnEngine.RenderBufferHelper::INTERNAL_CALL_GetNativeRenderBufferPtr")(&buffer, &pointer);
        EXPECT_EQ(pointer, 0);
    }
}
} // namespace texturebindingstests
