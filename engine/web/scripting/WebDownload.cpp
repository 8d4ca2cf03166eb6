#include "engine/web/scripting/WebDownload.h"

#include <string>
#include <thread>
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/web/scripting/WebForm.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Encoding.h"
#include "platform/managed/Format.h"

namespace QuarnEngine
{
const char* const WebDownload::kWaitError =
    "You are trying to load data from a WebDownload stream which has not completed the download yet.\nYou need "
    "to yield the download or wait until isDone returns true.";

namespace webdownload_detail
{
managed::Ref<managed::String> Text(const char* utf8)
{
    return managed::String::NewUTF8(utf8);
}
managed::Ref<managed::String> Text(const std::string& utf8)
{
    return managed::String::NewUTF8(utf8.data(), utf8.size());
}
managed::Ref<managed::Array> EmptyBytes()
{
    managed::Ref<managed::Array> bytes = managed::Array::New(managed::Corlib().byte, 0);
    if (!bytes)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    return bytes;
}
bool IsFileUrl(const managed::String* url)
{
    if (url == nullptr)
        return false;
    std::u16string_view text = managed::ViewOf(url);
    const std::u16string_view prefix = u"file://";
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
    {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        if (c != prefix[i])
            return false;
    }
    return true;
}
} // namespace webdownload_detail

WebDownload::WebDownload(managed::String* url)
{
    request = Networking::QuarnWebRequest::Get(url);
    Start();
}

WebDownload::WebDownload(managed::String* url, WebForm* form)
{
    request = Networking::QuarnWebRequest::Post(url, form);
    Start();
}

WebDownload::WebDownload(managed::String* url, managed::Array* postData)
{
    namespace d = webdownload_detail;
    request = managed::New<Networking::QuarnWebRequest>(url, d::Text("POST").Get());
    managed::Ref<Networking::UploadHandlerRaw> upload = managed::New<Networking::UploadHandlerRaw>(postData);
    upload->set_contentType(d::Text("application/x-www-form-urlencoded").Get());
    request->set_uploadHandler(upload.Get());
    managed::Ref<Networking::DownloadHandlerBuffer> buffer = managed::New<Networking::DownloadHandlerBuffer>();
    request->set_downloadHandler(buffer.Get());
    Start();
}

WebDownload::WebDownload(managed::String* url, managed::Array* postData, StringMap* headers)
{
    namespace d = webdownload_detail;
    request = managed::New<Networking::QuarnWebRequest>(url, d::Text(postData != nullptr ? "POST" : "GET").Get());
    managed::Ref<Networking::UploadHandlerRaw> upload = managed::New<Networking::UploadHandlerRaw>(postData);
    upload->set_contentType(d::Text("application/x-www-form-urlencoded").Get());
    request->set_uploadHandler(upload.Get());
    managed::Ref<Networking::DownloadHandlerBuffer> buffer = managed::New<Networking::DownloadHandlerBuffer>();
    request->set_downloadHandler(buffer.Get());
    if (headers != nullptr)
        for (const auto& pair : *headers)
            request->SetHeader(pair.key.Get(), pair.value.Get());
    Start();
}

WebDownload::WebDownload(managed::String* url, managed::String* name, const Hash128& hash, uint32_t crc)
{
    CachedAssetBundle bundle;
    bundle.m_Name = name;
    bundle.m_Hash = hash;
    request = Networking::QuarnWebRequest::FetchAssetBundle(url, bundle, crc);
    Start();
}

void WebDownload::Start()
{
    request->BeginSend();
}

managed::Ref<WebDownload> WebDownload::FromCache(managed::String* url, int32_t version)
{
    return FromCacheCrc(url, version, 0);
}

managed::Ref<WebDownload> WebDownload::FromCacheCrc(managed::String* url, int32_t version, uint32_t crc)
{
    return FromCacheHashCrc(url, Hash128(0, 0, 0, uint32_t(version)), crc);
}

managed::Ref<WebDownload> WebDownload::FromCacheHash(managed::String* url, const Hash128& hash)
{
    return FromCacheHashCrc(url, hash, 0);
}

managed::Ref<WebDownload> WebDownload::FromCacheHashCrc(managed::String* url, const Hash128& hash, uint32_t crc)
{
    return managed::New<WebDownload>(url, webdownload_detail::Text("").Get(), hash, crc);
}

managed::Ref<WebDownload> WebDownload::FromCacheBundle(managed::String* url, const CachedAssetBundle& bundle,
                                                       uint32_t crc)
{
    return managed::New<WebDownload>(url, bundle.m_Name.Get(), bundle.m_Hash, crc);
}

bool WebDownload::KeepWaiting()
{
    return !request->get_isDone();
}

bool WebDownload::get_isDone()
{
    return request->get_isDone();
}

float WebDownload::get_progress()
{
    float progress = request->get_downloadProgress();
    return progress > 0.0f ? progress : 0.0f;
}

float WebDownload::get_uploadProgress()
{
    float progress = request->get_uploadProgress();
    return progress > 0.0f ? progress : 0.0f;
}

int32_t WebDownload::get_downloadedByteCount()
{
    return int32_t(request->get_downloadedBytes());
}

managed::Ref<managed::String> WebDownload::get_url()
{
    return request->get_url();
}

const char* WebDownload::GetReasonPhrase(int64_t code)
{
    switch (code)
    {
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Time-out";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Request Entity Too Large";
        case 414: return "Request-URI Too Large";
        case 415: return "Unsupported Media Type";
        case 416: return "Requested range not satisfiable";
        case 417: return "Expectation Failed";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Time-out";
        case 505: return "HTTP Version not supported";
        default: return "";
    }
}

managed::Ref<managed::String> WebDownload::get_error()
{
    if (!request->get_isDone())
        return nullptr;
    if (request->get_isNetworkError())
        return request->get_error();
    int64_t code = request->get_responseCode();
    if (code >= 400)
        return webdownload_detail::Text(std::to_string(code) + " " + GetReasonPhrase(code));
    return nullptr;
}

bool WebDownload::WaitUntilDoneIfPossible()
{
    if (request->get_isDone())
        return true;
    managed::Ref<managed::String> url = request->get_url();
    if (webdownload_detail::IsFileUrl(url.Get()))
    {
        // A file read completes on the worker without the main thread: wait for it here.
        while (!request->get_isDone())
            std::this_thread::yield();
        return true;
    }
    Debug::LogError(webdownload_detail::Text(kWaitError).Get());
    return false;
}

managed::Ref<managed::String> WebDownload::get_text()
{
    if (!WaitUntilDoneIfPossible() || request->get_isNetworkError())
        return webdownload_detail::Text("");
    managed::Ref<Networking::DownloadHandler> handler = request->get_downloadHandler();
    if (!handler)
        return webdownload_detail::Text("");
    return handler->get_text();
}

managed::Ref<managed::Array> WebDownload::get_bytes()
{
    if (!WaitUntilDoneIfPossible() || request->get_isNetworkError())
        return webdownload_detail::EmptyBytes();
    managed::Ref<Networking::DownloadHandler> handler = request->get_downloadHandler();
    if (!handler)
        return webdownload_detail::EmptyBytes();
    managed::Ref<managed::Array> data = handler->get_data();
    return data ? data : webdownload_detail::EmptyBytes();
}

managed::Ref<QuarnEngine::Object> WebDownload::MakeTexture(bool markNonReadable)
{
    if (!WaitUntilDoneIfPossible())
        return NewDownloadTexture(nullptr, false);
    if (request->get_isNetworkError())
        return nullptr;
    managed::Ref<Networking::DownloadHandler> handler = request->get_downloadHandler();
    if (!handler)
        return nullptr;
    managed::Ref<managed::Array> data = get_bytes();
    return NewDownloadTexture(data.Get(), markNonReadable);
}

managed::Ref<QuarnEngine::Object> WebDownload::get_texture()
{
    return MakeTexture(false);
}

managed::Ref<QuarnEngine::Object> WebDownload::get_textureMarkedNonReadable()
{
    return MakeTexture(true);
}

void WebDownload::LoadInto(QuarnEngine::Object* texture)
{
    if (!WaitUntilDoneIfPossible())
        return;
    if (request->get_isNetworkError())
    {
        managed::Ref<managed::String> error = request->get_error();
        const std::string text = std::string("Cannot load the downloaded data into a texture: the download failed (") +
                                 (error ? ScriptingStringToCoreString(error.Get()).c_str() : "") + ")";
        Debug::LogError(webdownload_detail::Text(text).Get());
        return;
    }
    if (!request->get_downloadHandler())
    {
        Debug::LogError(
            webdownload_detail::Text("Cannot load the downloaded data into a texture: the request has no download handler")
                .Get());
        return;
    }
    managed::Ref<managed::Array> data = get_bytes();
    LoadDownloadIntoTexture(texture, data.Get(), false);
}

managed::Ref<QuarnEngine::Object> WebDownload::get_assetBundle()
{
    if (assetBundle && ObjectIdentity::IsAlive(assetBundle.Get()))
        return assetBundle;
    if (!WaitUntilDoneIfPossible() || request->get_isNetworkError())
        return nullptr;
    managed::Ref<Networking::DownloadHandler> handler = request->get_downloadHandler();
    if (handler && handler->GetClass() == Networking::DownloadHandlerAssetBundle::StaticClass())
        assetBundle = static_cast<Networking::DownloadHandlerAssetBundle*>(handler.Get())->get_assetBundle();
    else
    {
        managed::Ref<managed::Array> data = get_bytes();
        if (data)
            assetBundle = AssetBundle::LoadFromMemory(data.Get());
    }
    return assetBundle;
}

managed::Ref<WebDownload::StringMap> WebDownload::get_responseHeaders()
{
    if (!request->get_isDone())
        return managed::New<Networking::CaseInsensitiveStringDictionary>();
    if (responseHeaders)
        return responseHeaders;
    managed::Ref<Networking::CaseInsensitiveStringDictionary> headers = request->AllResponseHeaders();
    if (!headers)
        headers = managed::New<Networking::CaseInsensitiveStringDictionary>();
    else
    {
        int64_t code = request->get_responseCode();
        std::string status = "HTTP/1.1 " + std::to_string(code) + " " + GetReasonPhrase(code);
        // Set, not added: the response's own header records may hold a "Status" entry already.
        headers->Set(webdownload_detail::Text("STATUS"), webdownload_detail::Text(status));
    }
    responseHeaders = headers;
    return responseHeaders;
}

void WebDownload::Dispose()
{
    if (request)
        request->Dispose();
}

managed::Ref<managed::String> WebDownload::UrlEscape(managed::String* text)
{
    return WebUrlEscape(text, managed::Encoding::get_UTF8());
}

managed::Ref<managed::String> WebDownload::UrlEscapeWith(managed::String* text, managed::Encoding* encoding)
{
    return WebUrlEscape(text, encoding);
}

managed::Ref<managed::String> WebDownload::UrlUnescape(managed::String* text)
{
    return WebUrlUnescape(text, managed::Encoding::get_UTF8());
}

managed::Ref<managed::String> WebDownload::UrlUnescapeWith(managed::String* text, managed::Encoding* encoding)
{
    return WebUrlUnescape(text, encoding);
}

void RegisterWebDownload()
{
    static const bool registered = [] {
        RegisterConditionalYields();
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        managed::ClassBuilder<WebDownload>(image, "QuarnEngine", "WebDownload")
            .Parent<ConditionalYield>()
            .Flags(managed::kClassSealed)
            .Field("loadPriority", &WebDownload::loadPriority, managed::kFieldPrivate)
            .Field("request", &WebDownload::request, managed::kFieldPrivate)
            .Field("assetBundle", &WebDownload::assetBundle, managed::kFieldPrivate)
            .Field("responseHeaders", &WebDownload::responseHeaders, managed::kFieldPrivate)
            .Constructor<managed::String*>()
            .Constructor<managed::String*, WebForm*>()
            .Constructor<managed::String*, managed::Array*>()
            .Constructor<managed::String*, managed::Array*, WebDownload::StringMap*>()
            .Constructor<managed::String*, managed::String*, Hash128, uint32_t>()
            .Method("FromCache", &WebDownload::FromCache)
            .Method("FromCache", &WebDownload::FromCacheCrc)
            .Method("FromCache", &WebDownload::FromCacheHash)
            .Method("FromCache", &WebDownload::FromCacheHashCrc)
            .Method("FromCache", &WebDownload::FromCacheBundle)
            .Method("get_keepWaiting", &WebDownload::get_keepWaiting)
            .Method("get_isDone", &WebDownload::get_isDone)
            .Method("get_progress", &WebDownload::get_progress)
            .Method("get_uploadProgress", &WebDownload::get_uploadProgress)
            .Method("get_downloadedByteCount", &WebDownload::get_downloadedByteCount)
            .Method("get_url", &WebDownload::get_url)
            .Method("get_error", &WebDownload::get_error)
            .Method("get_text", &WebDownload::get_text)
            .Method("get_bytes", &WebDownload::get_bytes)
            .Method("get_texture", &WebDownload::get_texture)
            .Method("get_textureMarkedNonReadable", &WebDownload::get_textureMarkedNonReadable)
            .Method("LoadInto", &WebDownload::LoadInto)
            .Method("get_assetBundle", &WebDownload::get_assetBundle)
            .Method("get_responseHeaders", &WebDownload::get_responseHeaders)
            .Method("get_loadPriority", &WebDownload::get_loadPriority)
            .Method("set_loadPriority", &WebDownload::set_loadPriority)
            .Method("Dispose", &WebDownload::Dispose)
            .Method("UrlEscape", &WebDownload::UrlEscape)
            .Method("UrlEscape", &WebDownload::UrlEscapeWith)
            .Method("UrlUnescape", &WebDownload::UrlUnescape)
            .Method("UrlUnescape", &WebDownload::UrlUnescapeWith);
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine
