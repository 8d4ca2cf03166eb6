// Texture downloads end to end on the scripting tests' world with the texture module: PNG and
// text answers of the loopback HTTP server through the managed DownloadHandlerTexture of a
// QuarnWebRequest, and through WebDownload's texture members.
#include <gtest/gtest.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>
#include "Classes/Quarn/WebRequestTransportSetup.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/graphics/textures/bindings/TextureScriptingCalls.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/web/scripting/ManagedWebRequest.h"
#include "engine/web/scripting/WebDownload.h"
#include "engine/web/scripting/WebRequestScripting.h"
#include "engine/webrequest/QuarnWebRequestManager.h"
#include "tests/engine/graphics/textures/imagefile/ImageFileTestSupport.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"
#include "tests/support/TestHttpServer.h"

namespace webtexturedownload_tests
{
namespace net = QuarnEngine::Networking;
using testsupport::TestHttpRequest;
using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;

// A 3 x 2 RGB picture: top row red, green, blue; bottom row white, black, grey.
std::vector<uint8_t> PicturePng()
{
    imagefile_tests::PngRecipe recipe;
    recipe.width = 3;
    recipe.height = 2;
    recipe.colorType = 2;
    recipe.rows = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128};
    return imagefile_tests::MakePng(recipe);
}

TestHttpResponse Route(const TestHttpRequest& request)
{
    TestHttpResponse response;
    if (request.target == "/picture.png")
    {
        const std::vector<uint8_t> png = PicturePng();
        response.body.assign(png.begin(), png.end());
        response.headers = {{"Content-Type", "image/png"}};
        return response;
    }
    if (request.target == "/page")
    {
        response.body = "<html>not a picture</html>";
        return response;
    }
    response.status = 404;
    response.reason = "Not Found";
    return response;
}

Texture2D* NativeOf(const managed::Ref<QuarnEngine::Object>& texture)
{
    if (!texture)
        return nullptr;
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(texture.Get()));
    return native != nullptr && native->Is<Texture2D>() ? static_cast<Texture2D*>(native) : nullptr;
}

class WebTextureDownload : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterTextureClasses();
            behaviourtest::EnsureStarted();
            SetScriptingClassForRuntimeType(TypeOf<Texture2D>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::Texture::StaticClass());
            RegisterWebRequestScripting();
            return true;
        }();
        (void)started;
    }
    void SetUp() override
    {
        CreateJobSystem();
        CreateQuarnWebRequestManager();
        GetQuarnWebRequestManager().Initialize();
        QuarnInstallWebRequestTransport();
    }
    void TearDown() override
    {
        ScriptingGarbageCollect();
        GetQuarnWebRequestManager().Cleanup();
        if (BackgroundWorker* worker = GetBackgroundWorker())
            worker->ExecuteMainThreadCallbacks();
        DestroyJobSystem();
        ScriptingGarbageCollect();
    }
    template <typename F>
    static bool PumpUntil(F&& done)
    {
        for (int i = 0; i < 20000 && !done(); ++i)
        {
            GetBackgroundWorker()->ExecuteMainThreadCallbacks();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        GetBackgroundWorker()->ExecuteMainThreadCallbacks();
        return done();
    }
    managed::Ref<managed::String> Url(const std::string& path)
    {
        return managed::String::NewUTF8(server.Url(path).c_str());
    }
    // A GET of `path` with a texture handler, sent and waited for.
    managed::Ref<net::QuarnWebRequest> Fetch(const std::string& path, managed::Ref<net::DownloadHandlerTexture>& handler,
                                             bool readable)
    {
        managed::Ref<net::QuarnWebRequest> request = net::QuarnWebRequest::Get(Url(path).Get());
        handler = managed::New<net::DownloadHandlerTexture>(readable);
        request->set_downloadHandler(handler.Get());
        request->BeginSend();
        EXPECT_TRUE(PumpUntil([&] { return request->get_isDone(); }));
        return request;
    }
    static std::vector<ColorRGBA32> Pixels(Texture2D& texture)
    {
        std::vector<ColorRGBA32> out(size_t(texture.GetDataWidth()) * size_t(texture.GetDataHeight()));
        EXPECT_TRUE(texture.GetPixels32(0, out.data(), int32_t(out.size())));
        return out;
    }

    TestHttpServer server{&Route};
};

TEST_F(WebTextureDownload, HandlerDecodesThePngIntoOneTextureAndTextIntoTheErrorPicture)
{
    managed::Ref<net::DownloadHandlerTexture> handler;
    managed::Ref<net::QuarnWebRequest> request = Fetch("/picture.png", handler, true);
    ASSERT_FALSE(request->get_isNetworkError());
    managed::Ref<QuarnEngine::Object> texture = handler->get_texture();
    Texture2D* native = NativeOf(texture);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->GetDataWidth(), 3);
    EXPECT_EQ(native->GetDataHeight(), 2);
    EXPECT_TRUE(native->IsReadable());
    // Rows are stored bottom-up: the bottom row (white, black, grey) comes first.
    const std::vector<ColorRGBA32> pixels = Pixels(*native);
    EXPECT_EQ(pixels[0].r, 255);
    EXPECT_EQ(pixels[1].g, 0);
    EXPECT_EQ(pixels[2].b, 128);
    EXPECT_EQ(pixels[3].r, 255);
    EXPECT_EQ(pixels[3].g, 0);
    EXPECT_EQ(pixels[5].b, 255);
    // The handler keeps its texture; the strict content lookup answers the same one.
    EXPECT_EQ(handler->get_texture().Get(), texture.Get());
    EXPECT_EQ(net::DownloadHandlerTexture::ContentOf(request.Get()).Get(), texture.Get());
    EXPECT_EQ(handler->get_data()->GetLength(), PicturePng().size());

    // Once the taken texture is destroyed, a new one is made from the kept data.
    DeleteObject(native);
    managed::Ref<QuarnEngine::Object> again = handler->get_texture();
    Texture2D* remade = NativeOf(again);
    ASSERT_NE(remade, nullptr);
    EXPECT_EQ(remade->GetDataWidth(), 3);
    DeleteObject(remade);

    // Not an image: the 8 x 8 error picture; a non-readable handler's texture is not readable.
    managed::Ref<net::DownloadHandlerTexture> pageHandler;
    // The request owns its handler: it is kept while the handler is read.
    managed::Ref<net::QuarnWebRequest> pageRequest = Fetch("/page", pageHandler, false);
    Texture2D* error = NativeOf(pageHandler->get_texture());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetDataWidth(), 8);
    EXPECT_EQ(error->GetEffectiveFormat(), kTexFormatRGB24);
    EXPECT_FALSE(error->IsReadable());
    DeleteObject(error);
}

TEST_F(WebTextureDownload, WebDownloadMakesANewTextureEachTimeAndLoadsIntoOne)
{
    managed::Ref<QuarnEngine::WebDownload> download = managed::New<QuarnEngine::WebDownload>(Url("/picture.png").Get());
    ASSERT_TRUE(PumpUntil([&] { return download->get_isDone(); }));
    managed::Ref<QuarnEngine::Object> first = download->get_texture();
    managed::Ref<QuarnEngine::Object> second = download->get_textureMarkedNonReadable();
    Texture2D* a = NativeOf(first);
    Texture2D* b = NativeOf(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->GetDataWidth(), 3);
    EXPECT_EQ(a->GetDataHeight(), 2);
    EXPECT_TRUE(a->IsReadable());
    EXPECT_FALSE(b->IsReadable());
    EXPECT_EQ(Pixels(*a)[5].b, 255);

    // LoadInto fills a script's texture, replacing its size.
    Texture2D* target = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject,
                                                                 kCreateObjectDefault));
    target->Reset();
    ASSERT_TRUE(target->InitTexture(16, 16, kTexFormatRGBA32, 0, 1, -1, 0));
    managed::Ref<QuarnEngine::Object> wrapper(
        static_cast<QuarnEngine::Object*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(target))));
    download->LoadInto(wrapper.Get());
    EXPECT_EQ(target->GetDataWidth(), 3);
    EXPECT_TRUE(target->IsReadable());
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(target);

    // A network error (nothing listens on the port any more) gives no texture.
    std::string goneUrl;
    {
        TestHttpServer closed{&Route};
        goneUrl = closed.Url("/gone.png");
    }
    managed::Ref<QuarnEngine::WebDownload> failed =
        managed::New<QuarnEngine::WebDownload>(managed::String::NewUTF8(goneUrl.c_str()).Get());
    ASSERT_TRUE(PumpUntil([&] { return failed->get_isDone(); }));
    ASSERT_TRUE(failed->request->get_isNetworkError());
    EXPECT_FALSE(failed->get_texture());
}
} // namespace webtexturedownload_tests
