// The image-conversion and screen-capture internal calls driven through their registered
// names, as the managed wrappers and the Lua bindings call them, on the scripting tests' world.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "engine/graphics/textures/ScreenCaptureRequest.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/graphics/textures/bindings/TextureScriptingCalls.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/Type.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/graphics/textures/imagefile/ImageFileTestSupport.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace texturescriptingcalls_tests
{
template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

core::string Documents()
{
    return core::string("/sandbox/Documents");
}

class TextureScriptingCalls : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterTextureClasses();
            behaviourtest::EnsureStarted();
            SetScriptingClassForRuntimeType(TypeOf<Texture2D>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::Texture::StaticClass());
            RegisterTextureScriptingCalls();
            return true;
        }();
        (void)started;
    }
    void TearDown() override
    {
        for (Texture2D* t : made)
            DeleteObject(t);
        free(gCaptureScreenshotPath);
        gCaptureScreenshotPath = nullptr;
        SetScreenCaptureDocumentsFolderFunction(nullptr);
    }
    Texture2D* Make()
    {
        Object* o = Object::Produce(TypeOf<Texture2D>(), 0, kMemBaseObject, kCreateObjectDefault);
        o->Reset();
        made.push_back(static_cast<Texture2D*>(o));
        return static_cast<Texture2D*>(o);
    }
    static managed::Ref<managed::Array> Bytes(const std::vector<uint8_t>& bytes)
    {
        managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().byte, bytes.size());
        if (!bytes.empty())
            std::memcpy(a->GetData(), bytes.data(), bytes.size());
        return a;
    }
    std::vector<Texture2D*> made;
};

TEST_F(TextureScriptingCalls, LoadImageFillsTheTextureAndUploads)
{
    typedef bool (*LoadImageFn)(managed::Object*, managed::Array*, bool);
    LoadImageFn load = Call<LoadImageFn>("QuarnEngine.ImageConversion::LoadImage");
    ASSERT_NE(load, nullptr);
    imagefile_tests::PngRecipe recipe;
    recipe.width = 3;
    recipe.height = 2;
    recipe.colorType = 2;
    recipe.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    Texture2D* t = Make();
    managed::Object* wrapper = static_cast<managed::Object*>(GetScriptingWrapperForObject(t));
    ASSERT_NE(wrapper, nullptr);
    managed::Ref<managed::Array> png = Bytes(imagefile_tests::MakePng(recipe));
    EXPECT_TRUE(load(wrapper, png.Get(), true));
    EXPECT_EQ(t->GetDataWidth(), 3);
    EXPECT_EQ(t->GetTextureFormat(), kTexFormatARGB32);
    EXPECT_FALSE(t->IsReadable());

    // Text bytes: the error picture, still true.
    Texture2D* e = Make();
    managed::Ref<managed::Array> text = Bytes({'t', 'e', 'x', 't'});
    EXPECT_TRUE(load(static_cast<managed::Object*>(GetScriptingWrapperForObject(e)), text.Get(), false));
    EXPECT_EQ(e->GetDataWidth(), 8);
    EXPECT_EQ(e->GetTextureFormat(), kTexFormatRGB24);
    EXPECT_TRUE(e->IsReadable());

    // No texture behind the wrapper: NullReferenceException.
    bool raised = false;
    try
    {
        load(nullptr, text.Get(), false);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        raised = true;
    }
    EXPECT_TRUE(raised);
}

TEST_F(TextureScriptingCalls, CaptureScreenshotRecordsTheRequest)
{
    typedef void (*CaptureFn)(managed::String*, int32_t);
    CaptureFn capture = Call<CaptureFn>("QuarnEngine.ScreenCapture::CaptureScreenshot");
    ASSERT_NE(capture, nullptr);
    SetScreenCaptureDocumentsFolderFunction(&Documents);
    managed::Ref<managed::String> name = managed::String::NewUTF8("shots/one.png");
    capture(name.Get(), 40);
    ASSERT_NE(gCaptureScreenshotPath, nullptr);
    EXPECT_STREQ(gCaptureScreenshotPath, "/sandbox/Documents/shots/one.png");
    EXPECT_EQ(gCaptureScreenshotSuperSize, 16);
}
struct SeenLoad
{
    int calls = 0;
    int32_t compress = -1;
    uint64_t size = 99;
    bool markNonReadable = false;
};
SeenLoad g_SeenLoad;
bool RecordLoad(Texture2D&, const void*, uint64_t size, int32_t compress, bool markNonReadable)
{
    ++g_SeenLoad.calls;
    g_SeenLoad.size = size;
    g_SeenLoad.compress = compress;
    g_SeenLoad.markNonReadable = markNonReadable;
    return true;
}

TEST_F(TextureScriptingCalls, LoadImageAsksForCompressionOnlyForTheCompressedFormats)
{
    typedef bool (*LoadImageFn)(managed::Object*, managed::Array*, bool);
    LoadImageFn load = Call<LoadImageFn>("QuarnEngine.ImageConversion::LoadImage");
    ASSERT_NE(load, nullptr);
    SetImageConversionLoadFunction(&RecordLoad);
    managed::Ref<managed::Array> bytes = Bytes({1, 2, 3});
    struct Case
    {
        int32_t format;
        int32_t compress;
    };
    // -1: a texture never initialised, taken as format 5.
    const Case cases[] = {{10, 2}, {11, 2}, {12, 2}, {-1, 0}, {kTexFormatARGB32, 0}, {kTexFormatRGB24, 0}, {13, 0}};
    for (const Case& c : cases)
    {
        Texture2D* t = Make();
        if (c.format != -1)
        {
            ASSERT_TRUE(t->InitTexture(4, 4, c.format, 0, 1, -1, 0)) << c.format;
        }
        g_SeenLoad = SeenLoad();
        EXPECT_TRUE(load(static_cast<managed::Object*>(GetScriptingWrapperForObject(t)), bytes.Get(), c.format == 12));
        EXPECT_EQ(g_SeenLoad.calls, 1);
        EXPECT_EQ(g_SeenLoad.compress, c.compress) << "format " << c.format;
        EXPECT_EQ(g_SeenLoad.size, 3u);
        EXPECT_EQ(g_SeenLoad.markNonReadable, c.format == 12);
    }
    // An empty array: length 0.
    managed::Ref<managed::Array> empty = Bytes({});
    g_SeenLoad = SeenLoad();
    load(static_cast<managed::Object*>(GetScriptingWrapperForObject(Make())), empty.Get(), false);
    EXPECT_EQ(g_SeenLoad.size, 0u);
    // A null texture raises before anything is decoded.
    g_SeenLoad = SeenLoad();
    EXPECT_THROW(load(nullptr, bytes.Get(), false), managed::ManagedExceptionThrow);
    EXPECT_EQ(g_SeenLoad.calls, 0);
    SetImageConversionLoadFunction(nullptr);
}
} // namespace texturescriptingcalls_tests
