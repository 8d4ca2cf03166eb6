#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/webrequest/DownloadHandler.h"
#include "engine/webrequest/QuarnWebRequest.h"
#include "engine/webrequest/UploadHandler.h"
#include "engine/web/scripting/ManagedWebRequest.h"
#include "engine/web/scripting/WebRequestBindings.h"
#include "tests/engine/web/scripting/WebScriptingTestSupport.h"

namespace managedrequesttests
{
namespace net = QuarnEngine::Networking;
using QuarnEngineInternal::WebRequestUtils;
using webscriptingtest::RaisedClass;
using webscriptingtest::S;
using webscriptingtest::Utf8;

class ManagedRequestTest : public ::testing::Test
{
protected:
    webscriptingtest::RequestEnvironment environment;

    static managed::Ref<net::QuarnWebRequest> Make(const char* url, const char* method = "GET")
    {
        return managed::New<net::QuarnWebRequest>(S(url).Get(), S(method).Get());
    }
    static ::QuarnWebRequest* Native(net::QuarnWebRequest* request)
    {
        return static_cast<::QuarnWebRequest*>(request->nativeRequest);
    }
    // Every named call fails with the class and message given.
    static void ExpectAllRaise(const std::vector<std::pair<const char*, std::function<void()>>>& calls,
                               const std::string& klass, const std::string& message)
    {
        for (const auto& call : calls)
        {
            std::string text;
            EXPECT_EQ(RaisedClass(call.second, &text), klass) << call.first;
            EXPECT_EQ(text, message) << call.first;
        }
    }
};

TEST_F(ManagedRequestTest, EveryEngineCallIsRegisteredByItsFullName)
{
    const char* const names[] = {
        "QuarnEngine.Networking.DownloadHandler::InternalCreateBuffer()",
        "QuarnEngine.Networking.DownloadHandler::INTERNAL_CALL_InternalCreateAssetBundleCached(QuarnEngine.Networking."
        "DownloadHandler,System.String,System.String,QuarnEngine.Hash128&,System.UInt32)",
        "QuarnEngine.Networking.DownloadHandler::InternalDestroy()",
        "QuarnEngine.Networking.DownloadHandler::GetContentType()",
        "QuarnEngine.Networking.DownloadHandlerBuffer::InternalGetData()",
        "QuarnEngine.Networking.DownloadHandlerAssetBundle::get_assetBundle()",
        "QuarnEngine.Networking.DownloadHandlerAudioClip::InternalCreateAudioClip(System.String,QuarnEngine.AudioType)",
        "QuarnEngine.Networking.DownloadHandlerAudioClip::InternalGetData()",
        "QuarnEngine.Networking.UploadHandler::InternalCreateRaw(System.Byte[])",
        "QuarnEngine.Networking.UploadHandler::InternalDestroy()",
        "QuarnEngine.Networking.UploadHandlerRaw::InternalSetContentType(System.String)",
        "QuarnEngine.Networking.QuarnWebRequest::InternalCreate()",
        "QuarnEngine.Networking.QuarnWebRequest::InternalDestroy()",
        "QuarnEngine.Networking.QuarnWebRequest::InternalBegin()",
        "QuarnEngine.Networking.QuarnWebRequest::InternalSetMethod(QuarnEngine.Networking.QuarnWebRequest/"
        "QuarnWebRequestMethod)",
        "QuarnEngine.Networking.QuarnWebRequest::InternalSetCustomMethod(System.String)",
        "QuarnEngine.Networking.QuarnWebRequest::get_error()",
        "QuarnEngine.Networking.QuarnWebRequest::InternalGetUrl()",
        "QuarnEngine.Networking.QuarnWebRequest::InternalSetUrl(System.String)",
        "QuarnEngine.Networking.QuarnWebRequest::get_responseCode()",
        "QuarnEngine.Networking.QuarnWebRequest::get_uploadProgress()",
        "QuarnEngine.Networking.QuarnWebRequest::get_isDone()",
        "QuarnEngine.Networking.QuarnWebRequest::get_isNetworkError()",
        "QuarnEngine.Networking.QuarnWebRequest::get_isHttpError()",
        "QuarnEngine.Networking.QuarnWebRequest::get_downloadProgress()",
        "QuarnEngine.Networking.QuarnWebRequest::get_downloadedBytes()",
        "QuarnEngine.Networking.QuarnWebRequest::InternalSetRequestHeader(System.String,System.String)",
        "QuarnEngine.Networking.QuarnWebRequest::GetResponseHeader(System.String)",
        "QuarnEngine.Networking.QuarnWebRequest::InternalGetResponseHeaderKeys()",
        "QuarnEngine.Networking.QuarnWebRequest::GetUploadHandler()",
        "QuarnEngine.Networking.QuarnWebRequest::set_uploadHandler(QuarnEngine.Networking.UploadHandler)",
        "QuarnEngine.Networking.QuarnWebRequest::GetDownloadHandler()",
        "QuarnEngine.Networking.QuarnWebRequest::get_downloadHandler()",
        "QuarnEngine.Networking.QuarnWebRequest::set_downloadHandler(QuarnEngine.Networking.DownloadHandler)",
    };
    for (const char* name : names)
        EXPECT_NE(managed::FindInternalCall(name), nullptr) << name;
    // The two getters of the download handler are one call.
    EXPECT_EQ(managed::FindInternalCall("QuarnEngine.Networking.QuarnWebRequest::GetDownloadHandler()"),
              managed::FindInternalCall("QuarnEngine.Networking.QuarnWebRequest::get_downloadHandler()"));
}

TEST_F(ManagedRequestTest, CreateAndDestroyCallsOnEmptyObjects)
{
    // The destroy calls return quietly for an object without a native part; the others name
    // the class.
    auto destroyHandler = reinterpret_cast<webrequestcalls::DestroyCall>(
        const_cast<void*>(managed::FindInternalCall("QuarnEngine.Networking.DownloadHandler::InternalDestroy")));
    auto destroyRequest = reinterpret_cast<webrequestcalls::DestroyCall>(
        const_cast<void*>(managed::FindInternalCall("QuarnEngine.Networking.QuarnWebRequest::InternalDestroy")));
    auto bundle = reinterpret_cast<webrequestcalls::ObjectGetter>(const_cast<void*>(
        managed::FindInternalCall("QuarnEngine.Networking.DownloadHandlerAssetBundle::get_assetBundle")));
    auto clipData = reinterpret_cast<webrequestcalls::BytesGetter>(const_cast<void*>(
        managed::FindInternalCall("QuarnEngine.Networking.DownloadHandlerAudioClip::InternalGetData")));
    managed::Ref<net::DownloadHandler> empty = managed::New<net::DownloadHandler>();
    EXPECT_EQ(RaisedClass([&] { destroyHandler(empty.Get()); destroyHandler(nullptr); destroyRequest(nullptr); }), "");
    std::string message;
    EXPECT_EQ(RaisedClass([&] { bundle(empty.Get()); }, &message), "NullReferenceException");
    EXPECT_EQ(message, "DownloadHandlerAssetBundle has already been destroyed");
    EXPECT_EQ(RaisedClass([&] { clipData(empty.Get()); }, &message), "NullReferenceException");
    EXPECT_EQ(message, "DownloadHandlerAudioClip has already been destroyed");

    // An audio-clip handler holds its bytes; its text is not supported.
    managed::Ref<net::DownloadHandlerAudioClip> clip =
        managed::New<net::DownloadHandlerAudioClip>(S("http://127.0.0.1/a.wav").Get(), 20);
    static_cast<::DownloadHandler*>(clip->nativeHandler)->OnReceiveData("RIFF", 4);
    EXPECT_EQ(webscriptingtest::BytesText(clip->get_data().Get()), "RIFF");
    EXPECT_EQ(RaisedClass([&] { clip->get_text(); }), "NotSupportedException");
    clip->Dispose();
}

TEST_F(ManagedRequestTest, EveryCallOnADestroyedRequestNamesTheClass)
{
    managed::Ref<net::QuarnWebRequest> request = Make("http://127.0.0.1/x");
    request->Dispose();
    EXPECT_EQ(request->nativeRequest, nullptr);
    request->Dispose(); // harmless
    net::QuarnWebRequest* r = request.Get();
    ExpectAllRaise({{"url", [&] { r->get_url(); }},
                    {"set url", [&] { r->set_url(S("http://a/").Get()); }},
                    {"method", [&] { r->set_method(S("POST").Get()); }},
                    {"custom", [&] { r->set_method(S("PATCH").Get()); }},
                    {"error", [&] { r->get_error(); }},
                    {"code", [&] { r->get_responseCode(); }},
                    {"upload progress", [&] { r->get_uploadProgress(); }},
                    {"download progress", [&] { r->get_downloadProgress(); }},
                    {"bytes", [&] { r->get_downloadedBytes(); }},
                    {"done", [&] { r->get_isDone(); }},
                    {"network", [&] { r->get_isNetworkError(); }},
                    {"http", [&] { r->get_isHttpError(); }},
                    {"header", [&] { r->SetHeader(S("A").Get(), S("b").Get()); }},
                    {"response header", [&] { r->GetResponseHeader(S("A").Get()); }},
                    {"all headers", [&] { r->AllResponseHeaders(); }},
                    {"begin", [&] { r->BeginSend(); }},
                    {"download handler", [&] { r->get_downloadHandler(); }},
                    {"set download handler", [&] { r->set_downloadHandler(nullptr); }},
                    {"upload handler", [&] { r->GetUploadHandler(); }},
                    {"set upload handler", [&] { r->set_uploadHandler(nullptr); }}},
                   "NullReferenceException", "QuarnWebRequest has already been destroyed");
}

TEST_F(ManagedRequestTest, StateBeforeSendingAndHeaderErrors)
{
    managed::Ref<net::QuarnWebRequest> request = Make("http://127.0.0.1/x");
    EXPECT_EQ(request->get_uploadProgress(), -1.0f);
    EXPECT_EQ(request->get_downloadProgress(), -1.0f);
    EXPECT_EQ(request->get_responseCode(), -1);
    EXPECT_FALSE(request->get_isDone());
    EXPECT_EQ(request->get_error().Get(), nullptr);
    EXPECT_EQ(request->AllResponseHeaders().Get(), nullptr);
    EXPECT_EQ(request->GetResponseHeader(S("Content-Type").Get()).Get(), nullptr);
    EXPECT_TRUE(request->ownsDownloadHandler);
    EXPECT_TRUE(request->ownsUploadHandler);

    std::string message;
    EXPECT_EQ(RaisedClass([&] { request->SetHeader(S("Host").Get(), S("x").Get()); }, &message),
              "InvalidOperationException");
    EXPECT_EQ(message, "Cannot override system-specified headers");
    EXPECT_EQ(RaisedClass([&] { request->SetHeader(S("Bad Name").Get(), S("x").Get()); }, &message),
              "InvalidOperationException");
    EXPECT_EQ(message, "Header name contains invalid characters");
    EXPECT_EQ(RaisedClass([&] { request->SetHeader(S("").Get(), S("x").Get()); }), "ArgumentException");
    EXPECT_EQ(RaisedClass([&] { request->SetHeader(nullptr, S("x").Get()); }), "ArgumentException");
    EXPECT_EQ(RaisedClass([&] { request->SetHeader(S("X-A").Get(), nullptr); }), "ArgumentException");
    request->SetHeader(S("X-A").Get(), S("1").Get());
    core::string value;
    EXPECT_TRUE(Native(request.Get())->GetRequestHeader("x-a", &value));
    EXPECT_STREQ(value.c_str(), "1");
    request->Dispose();
}

TEST_F(ManagedRequestTest, MethodNamesMapToVerbs)
{
    struct Case
    {
        const char* name;
        int32_t method;
        const char* custom;
    };
    const Case cases[] = {{"get", 0, ""}, {"Post", 1, ""}, {"PUT", 2, ""}, {"head", 3, ""}, {"patch", 4, "PATCH"},
                          {"Delete", 4, "DELETE"}};
    for (const Case& c : cases)
    {
        managed::Ref<net::QuarnWebRequest> request = Make("http://127.0.0.1/", c.name);
        EXPECT_EQ(Native(request.Get())->GetMethod(), c.method) << c.name;
        EXPECT_STREQ(Native(request.Get())->GetCustomMethod().c_str(), c.custom) << c.name;
        request->Dispose();
    }
    managed::Ref<net::QuarnWebRequest> request = Make("http://127.0.0.1/");
    EXPECT_EQ(RaisedClass([&] { request->set_method(S("").Get()); }), "ArgumentException");
    EXPECT_EQ(RaisedClass([&] { request->set_method(nullptr); }), "ArgumentException");
    request->Dispose();
}

TEST_F(ManagedRequestTest, InitialUrlResolution)
{
    struct Case
    {
        const char* given;
        const char* stored;
    };
    const Case cases[] = {
        {"http://Example.com/a/../b?q=1", "http://example.com/b?q=1"},
        {"//cdn.example.com/x", "http://cdn.example.com/x"},
        {"/path/file", "http://localhost/path/file"},
        {"example.com/a", "http://example.com/a"},
        {"127.0.0.1:8080/a", "http://127.0.0.1:8080/a"},
        {"relative/file", "http://localhost/relative/file"},
        {"http://h/a b", "http://h/a%20b"},
        {"http://h/a%20b", "http://h/a%20b"},
        // The display text keeps the escapes; what a URL cannot carry is escaped again.
        {"http://h/a%20b c?q=%41", "http://h/a%20b%20c?q=A"},
        {"file:///tmp/a b", "file:///tmp/a b"},
        {"FILE:///tmp/x", "FILE:///tmp/x"},
    };
    managed::Ref<managed::String> base = S(WebRequestUtils::kBaseUrl);
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(WebRequestUtils::MakeInitialUrl(S(c.given).Get(), base.Get()).Get()), c.stored) << c.given;

    // The request stores the resolved text.
    managed::Ref<net::QuarnWebRequest> request = Make("/x");
    EXPECT_EQ(Utf8(request->get_url().Get()), "http://localhost/x");
    request->Dispose();

    // Malformed text raises the format error and creates nothing.
    EXPECT_EQ(RaisedClass([&] { WebRequestUtils::MakeInitialUrl(S("http://[::1/").Get(), base.Get()); }),
              "UriFormatException");
    EXPECT_EQ(RaisedClass([&] { Make("http://[::1/"); }), "UriFormatException");
}

TEST_F(ManagedRequestTest, RedirectTargets)
{
    struct Case
    {
        const char* base;
        const char* location;
        const char* target;
    };
    const Case cases[] = {
        {"http://h/a/b", "/c", "http://h/c"},
        {"http://h/a/b", "c?x=1", "http://h/a/c?x=1"},
        {"http://h/a/b", "../d", "http://h/d"},
        {"http://h/a", "https://o.example/x", "https://o.example/x"},
        {"http://h:81/a", "/b", "http://h:81/b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(WebRequestUtils::RedirectTo(S(c.base).Get(), S(c.location).Get()).Get()), c.target)
            << c.location;
    EXPECT_EQ(RaisedClass([&] { WebRequestUtils::RedirectTo(S("http://h/").Get(), S("http://[x").Get()); }),
              "UriFormatException");
    EXPECT_EQ(RaisedClass([&] { WebRequestUtils::RedirectTo(S("not a uri").Get(), S("b").Get()); }),
              "UriFormatException");
}

TEST_F(ManagedRequestTest, RawUploadHandlers)
{
    std::string message;
    EXPECT_EQ(RaisedClass([&] { managed::New<net::UploadHandlerRaw>(webscriptingtest::Bytes("").Get()); }, &message),
              "ArgumentException");
    EXPECT_EQ(message, "Cannot create a data handler without payload data");

    managed::Ref<net::UploadHandlerRaw> empty = managed::New<net::UploadHandlerRaw>(nullptr);
    ASSERT_NE(empty->nativeHandler, nullptr);
    EXPECT_EQ(static_cast<::UploadHandlerRaw*>(empty->nativeHandler)->GetProgress(), 1.0f);
    empty->set_contentType(S("text/plain").Get());
    EXPECT_STREQ(static_cast<::UploadHandler*>(empty->nativeHandler)->GetContentType().c_str(), "text/plain");
    empty->Dispose();
    EXPECT_EQ(empty->nativeHandler, nullptr);
    EXPECT_EQ(RaisedClass([&] { empty->set_contentType(S("a").Get()); }, &message), "NullReferenceException");
    EXPECT_EQ(message, "UploadHandlerRaw has already been destroyed");

    managed::Ref<net::UploadHandlerRaw> data = managed::New<net::UploadHandlerRaw>(webscriptingtest::Bytes("abc").Get());
    EXPECT_EQ(static_cast<::UploadHandlerRaw*>(data->nativeHandler)->GetLength(), 3u);
    data->Dispose();
}

TEST_F(ManagedRequestTest, HandlersAfterDestructionAndOwnership)
{
    managed::Ref<net::DownloadHandlerBuffer> buffer = managed::New<net::DownloadHandlerBuffer>();
    EXPECT_EQ(buffer->get_data()->GetLength(), 0u);
    EXPECT_EQ(Utf8(buffer->get_text().Get()), ""); // not null
    buffer->Dispose();
    std::string message;
    EXPECT_EQ(RaisedClass([&] { buffer->get_data(); }, &message), "NullReferenceException");
    EXPECT_EQ(message, "DownloadHandlerBuffer has already been destroyed");
    EXPECT_EQ(RaisedClass([&] { buffer->GetContentType(); }, &message), "NullReferenceException");
    EXPECT_EQ(message, "DownloadHandler has already been destroyed");

    // Owned handlers go with the request.
    managed::Ref<net::DownloadHandlerBuffer> owned = managed::New<net::DownloadHandlerBuffer>();
    managed::Ref<net::UploadHandlerRaw> ownedUpload = managed::New<net::UploadHandlerRaw>(nullptr);
    managed::Ref<net::QuarnWebRequest> request = managed::New<net::QuarnWebRequest>(
        S("http://127.0.0.1/").Get(), S("POST").Get(), owned.Get(), ownedUpload.Get());
    EXPECT_EQ(request->get_downloadHandler().Get(), owned.Get());
    EXPECT_EQ(request->GetUploadHandler().Get(), ownedUpload.Get());
    request->Dispose();
    EXPECT_EQ(owned->nativeHandler, nullptr);
    EXPECT_EQ(ownedUpload->nativeHandler, nullptr);

    // With both flags cleared the handlers stay usable.
    managed::Ref<net::DownloadHandlerBuffer> kept = managed::New<net::DownloadHandlerBuffer>();
    managed::Ref<net::UploadHandlerRaw> keptUpload = managed::New<net::UploadHandlerRaw>(webscriptingtest::Bytes("x").Get());
    request = managed::New<net::QuarnWebRequest>(S("http://127.0.0.1/").Get(), S("PUT").Get(), kept.Get(),
                                                 keptUpload.Get());
    request->ownsDownloadHandler = false;
    request->ownsUploadHandler = false;
    request->Dispose();
    ASSERT_NE(kept->nativeHandler, nullptr);
    EXPECT_EQ(kept->get_data()->GetLength(), 0u);
    ASSERT_NE(keptUpload->nativeHandler, nullptr);
    kept->Dispose();
    keptUpload->Dispose();

    // A request whose handler was disposed on its own still disposes cleanly.
    managed::Ref<net::DownloadHandlerBuffer> early = managed::New<net::DownloadHandlerBuffer>();
    request = managed::New<net::QuarnWebRequest>(S("http://127.0.0.1/").Get(), S("GET").Get(), early.Get(), nullptr);
    early->Dispose();
    EXPECT_EQ(RaisedClass([&] { request->get_downloadHandler(); }, &message), "NullReferenceException");
    EXPECT_EQ(message, "DownloadHandler has already been destroyed");
    EXPECT_EQ(RaisedClass([&] { request->Dispose(); }), "");
}

TEST_F(ManagedRequestTest, AFinalisedRequestReleasesItsNativeSide)
{
    ::QuarnWebRequest* native = nullptr;
    managed::Ref<net::DownloadHandler> handler;
    {
        managed::Ref<net::QuarnWebRequest> request = net::QuarnWebRequest::Get(S("http://127.0.0.1/").Get());
        native = Native(request.Get());
        handler = request->get_downloadHandler();
        native->AddRef();
    }
    ScriptingGarbageCollect();
    // Only the test's own reference is left, and the owned handler was destroyed.
    EXPECT_EQ(native->GetRefCount(), 1);
    EXPECT_EQ(handler->nativeHandler, nullptr);
    native->Release();
}

TEST_F(ManagedRequestTest, TextDecodingByCharset)
{
    struct Case
    {
        const char* contentType;
        std::string bytes;
        const char* text;
        size_t warnings;
    };
    const Case cases[] = {
        {"text/plain; charset=\"iso-8859-1\"; format=flowed", "caf\xE9", "caf\xC3\xA9", 0},
        {"text/html; Charset = 'ISO-8859-1' ", "\xE9", "\xC3\xA9", 0},
        {"text/plain;charset=utf-8", "\xC3\xA9", "\xC3\xA9", 0},
        {"", "\xC3\xA9", "\xC3\xA9", 0},
        {"text/plain", "abc", "abc", 0},
        {"text/plain; charset=x-no-such-charset", "\xC3\xA9", "\xC3\xA9", 1},
        {"text/plain; charset=", "ok", "ok", 0},
    };
    for (const Case& c : cases)
    {
        webscriptingtest::ScriptLog().clear();
        managed::Ref<net::DownloadHandlerBuffer> handler = managed::New<net::DownloadHandlerBuffer>();
        ::DownloadHandler* native = static_cast<::DownloadHandler*>(handler->nativeHandler);
        native->SetContentType(core::string(c.contentType));
        native->OnReceiveData(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(Utf8(handler->get_text().Get()), c.text) << c.contentType;
        EXPECT_EQ(webscriptingtest::CountLogged(2), c.warnings) << c.contentType;
        // One warning per read.
        EXPECT_EQ(Utf8(handler->get_text().Get()), c.text) << c.contentType;
        EXPECT_EQ(webscriptingtest::CountLogged(2), 2 * c.warnings) << c.contentType;
        handler->Dispose();
    }
}
} // namespace managedrequesttests
