#include "engine/web/scripting/ManagedWebRequest.h"

#include <cstddef>
#include <cstring>
#include <string>
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/web/scripting/WebForm.h"
#include "engine/web/scripting/WebRequestBindings.h"
#include "engine/webrequest/DownloadHandlerTexture.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Encoding.h"
#include "platform/managed/Format.h"
#include "platform/managed/GC.h"
#include "platform/managed/Uri.h"

namespace QuarnEngine
{
namespace Networking
{
// The engine calls read the native pointer right after the 16-byte header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(DownloadHandler, nativeHandler) == 16, "the native handler follows the header");
static_assert(offsetof(UploadHandler, nativeHandler) == 16, "the native handler follows the header");
static_assert(offsetof(QuarnWebRequest, nativeRequest) == 16, "the native request follows the header");
#pragma GCC diagnostic pop

namespace managedwebrequest_detail
{
typedef managed::Ref<managed::String> StringRef;

StringRef Text(const char* utf8)
{
    return managed::String::NewUTF8(utf8);
}
StringRef Text16(const std::u16string& text)
{
    return managed::String::NewUTF16(text.data(), int32_t(text.size()));
}
char16_t FoldCase(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}
bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}
bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix)
{
    return text.size() >= prefix.size() && EqualIgnoringCase(text.substr(0, prefix.size()), prefix);
}
bool IsWhiteSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x85 || c == 0xA0;
}
std::u16string_view Trim(std::u16string_view text, bool quotes)
{
    auto trimmed = [quotes](char16_t c) { return quotes ? (c == u'"' || c == u'\'') : IsWhiteSpace(c); };
    while (!text.empty() && trimmed(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && trimmed(text.back()))
        text.remove_suffix(1);
    return text;
}
// Raises System.ArgumentException with a parameter name.
[[noreturn]] void RaiseArgument(const char* message, const char* paramName)
{
    managed::Ref<managed::Exception> e =
        managed::NewException(managed::GetCorlib(), "System", "ArgumentException", message);
    e->m_ParamName = Text(paramName);
    managed::Raise(e);
}
// Holds a reference on an object for the length of a call, unless it is already dying (its
// finaliser is running).
managed::Ref<managed::Object> KeepAlive(managed::Object* object)
{
    if (object != nullptr && object->TryAddRef())
        return managed::Ref<managed::Object>::Adopt(object);
    return nullptr;
}
// The exception is of the System class named, or derives from it.
bool IsExceptionOf(const managed::Exception* exception, const char* name)
{
    for (const managed::Class* k = exception->GetClass(); k != nullptr; k = k->parent)
        if (std::string(k->name) == name && std::string(k->nameSpace) == "System")
            return true;
    return false;
}
void LogFinaliserFailure(const managed::Ref<managed::Exception>& failure)
{
    if (failure)
        Debug::LogException(failure.Get());
}
} // namespace managedwebrequest_detail

// ---- CaseInsensitiveStringDictionary ----------------------------------------------------------
managed::Ref<managed::String> CaseInsensitiveStringDictionary::StoredKey(const managed::Ref<managed::String>& key) const
{
    if (!key)
        managed::Raise(managed::NewArgumentNullException("key"));
    std::u16string_view wanted = managed::ViewOf(key.Get());
    for (int32_t cursor = -1; NextSlot(cursor);)
    {
        managed::Ref<managed::String> stored = SlotValue(cursor).key;
        if (managedwebrequest_detail::EqualIgnoringCase(managed::ViewOf(stored.Get()), wanted))
            return stored;
    }
    return key;
}
void CaseInsensitiveStringDictionary::Add(const managed::Ref<managed::String>& key,
                                          const managed::Ref<managed::String>& value)
{
    Base::Add(StoredKey(key), value);
}
void CaseInsensitiveStringDictionary::Set(const managed::Ref<managed::String>& key,
                                          const managed::Ref<managed::String>& value)
{
    Base::Set(StoredKey(key), value);
}
managed::Ref<managed::String> CaseInsensitiveStringDictionary::Get(const managed::Ref<managed::String>& key) const
{
    return Base::Get(StoredKey(key));
}
bool CaseInsensitiveStringDictionary::TryGetValue(const managed::Ref<managed::String>& key,
                                                  managed::Ref<managed::String>& value) const
{
    return Base::TryGetValue(StoredKey(key), value);
}
bool CaseInsensitiveStringDictionary::ContainsKey(const managed::Ref<managed::String>& key) const
{
    return Base::ContainsKey(StoredKey(key));
}
bool CaseInsensitiveStringDictionary::Remove(const managed::Ref<managed::String>& key)
{
    return Base::Remove(StoredKey(key));
}
managed::Ref<managed::Object> CaseInsensitiveStringDictionary::GetItemObject(managed::Object* key)
{
    managed::String* text = dynamic_cast<managed::String*>(key);
    return text != nullptr ? Base::GetItemObject(StoredKey(managed::Ref<managed::String>(text)).Get())
                           : Base::GetItemObject(key);
}
void CaseInsensitiveStringDictionary::SetItemObject(managed::Object* key, managed::Object* value)
{
    managed::String* text = dynamic_cast<managed::String*>(key);
    Base::SetItemObject(text != nullptr ? StoredKey(managed::Ref<managed::String>(text)).Get() : key, value);
}
void CaseInsensitiveStringDictionary::AddObject(managed::Object* key, managed::Object* value)
{
    managed::String* text = dynamic_cast<managed::String*>(key);
    Base::AddObject(text != nullptr ? StoredKey(managed::Ref<managed::String>(text)).Get() : key, value);
}
bool CaseInsensitiveStringDictionary::ContainsObject(managed::Object* key)
{
    managed::String* text = dynamic_cast<managed::String*>(key);
    return Base::ContainsObject(text != nullptr ? StoredKey(managed::Ref<managed::String>(text)).Get() : key);
}
void CaseInsensitiveStringDictionary::RemoveObject(managed::Object* key)
{
    managed::String* text = dynamic_cast<managed::String*>(key);
    Base::RemoveObject(text != nullptr ? StoredKey(managed::Ref<managed::String>(text)).Get() : key);
}

// ---- DownloadHandler ----------------------------------------------------------------------
std::u16string DownloadHandler::ExtractCharset(std::u16string_view contentType)
{
    namespace d = managedwebrequest_detail;
    if (contentType.empty())
        return std::u16string();
    const std::u16string_view name = u"charset";
    size_t at = std::u16string_view::npos;
    for (size_t i = 0; i + name.size() <= contentType.size(); ++i)
        if (d::EqualIgnoringCase(contentType.substr(i, name.size()), name))
        {
            at = i;
            break;
        }
    if (at == std::u16string_view::npos)
        return std::u16string();
    size_t equals = contentType.find(u'=', at + name.size());
    if (equals == std::u16string_view::npos)
        return std::u16string();
    std::u16string_view value = contentType.substr(equals + 1);
    // Cut at the next parameter first, so that a quoted value followed by more parameters
    // loses both its quotes.
    size_t semicolon = value.find(u';');
    if (semicolon != std::u16string_view::npos)
        value = value.substr(0, semicolon);
    value = d::Trim(d::Trim(d::Trim(value, false), true), false);
    return std::u16string(value);
}

managed::Ref<managed::String> DownloadHandler::ReadText()
{
    managed::Ref<managed::Array> data = ReadData();
    if (!data || data->GetLength() == 0)
        return managed::String::NewUTF8("");
    const managed::Encoding* encoding = nullptr;
    managed::Ref<managed::String> contentType = GetContentType();
    std::u16string charset = contentType ? ExtractCharset(managed::ViewOf(contentType.Get())) : std::u16string();
    if (!charset.empty())
    {
        managed::Ref<managed::String> charsetName = managedwebrequest_detail::Text16(charset);
        try
        {
            encoding = managed::Encoding::GetEncoding(charsetName.Get());
        }
        catch (const managed::ManagedExceptionThrow& thrown)
        {
            if (!managedwebrequest_detail::IsExceptionOf(thrown.exception.Get(), "ArgumentException"))
                throw;
            std::string message = "Unsupported content charset '" + managed::Utf8Of(charset) + "' (";
            if (thrown.exception->m_Message)
                message += managed::Utf8Of(managed::ViewOf(thrown.exception->m_Message.Get()));
            message += "); the text is decoded as UTF-8";
            Debug::LogWarning(managed::String::NewUTF8(message.c_str()).Get());
            encoding = nullptr;
        }
    }
    if (encoding == nullptr)
        encoding = managed::Encoding::get_UTF8();
    return encoding->GetString(data.Get());
}

managed::Ref<managed::String> DownloadHandler::GetContentType()
{
    static managed::InternalCall<webrequestcalls::StringGetter> call(
        "QuarnEngine.Networking.DownloadHandler::GetContentType()");
    return call(this);
}

void DownloadHandler::InternalDestroy()
{
    static managed::InternalCall<webrequestcalls::DestroyCall> call(
        "QuarnEngine.Networking.DownloadHandler::InternalDestroy()");
    call(this);
}

void DownloadHandler::Dispose()
{
    managed::Ref<managed::Object> keep = managedwebrequest_detail::KeepAlive(this);
    managed::GC::SuppressFinalize(this);
    InternalDestroy();
}

void DownloadHandler::Finalize()
{
    managed::Ref<managed::Exception> failure;
    try
    {
        InternalDestroy();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        failure = thrown.exception;
    }
    managed::Object::Finalize();
    managedwebrequest_detail::LogFinaliserFailure(failure);
}

managed::Ref<DownloadHandler> DownloadHandler::GetCheckedHandler(QuarnWebRequest* request, managed::Class* kind)
{
    if (request == nullptr)
        managed::RaiseNullReferenceException("The web request is null");
    if (!request->get_isDone())
        managed::RaiseException("System", "InvalidOperationException", "The web request has not finished yet");
    if (request->get_isNetworkError())
    {
        managed::Ref<managed::String> error = request->get_error();
        std::string message = error ? managed::Utf8Of(managed::ViewOf(error.Get())) : std::string();
        managed::RaiseException("System", "InvalidOperationException", message.c_str());
    }
    managed::Ref<DownloadHandler> handler = request->get_downloadHandler();
    if (handler && !handler->GetClass()->IsSubclassOf(kind))
        GenericLookupCalls::RaiseInvalidCast(handler->GetClass(), kind);
    return handler;
}

DownloadHandlerBuffer::DownloadHandlerBuffer()
{
    static managed::InternalCall<webrequestcalls::CreateCall> call(
        "QuarnEngine.Networking.DownloadHandler::InternalCreateBuffer()");
    call(this);
}

managed::Ref<managed::Array> DownloadHandlerBuffer::ReadData()
{
    static managed::InternalCall<webrequestcalls::BytesGetter> call(
        "QuarnEngine.Networking.DownloadHandlerBuffer::InternalGetData()");
    return call(this);
}

managed::Ref<managed::String> DownloadHandlerBuffer::ContentOf(QuarnWebRequest* request)
{
    managed::Ref<DownloadHandlerBuffer> handler = GetChecked<DownloadHandlerBuffer>(request);
    return handler ? handler->get_text() : managed::Ref<managed::String>();
}

DownloadHandlerAssetBundle::DownloadHandlerAssetBundle(managed::String* url, managed::String* name,
                                                       const Hash128& hash, uint32_t crc)
{
    static managed::InternalCall<webrequestcalls::CreateAssetBundleCall> call(
        "QuarnEngine.Networking.DownloadHandler::INTERNAL_CALL_InternalCreateAssetBundleCached("
        "QuarnEngine.Networking.DownloadHandler,System.String,System.String,QuarnEngine.Hash128&,System.UInt32)");
    Hash128 copy = hash;
    call(this, url, name, &copy, crc);
}

managed::Ref<managed::Array> DownloadHandlerAssetBundle::ReadData()
{
    managed::RaiseException("System", "NotSupportedException",
                            "Raw data access is not supported for asset bundles");
}

managed::Ref<managed::String> DownloadHandlerAssetBundle::ReadText()
{
    managed::RaiseException("System", "NotSupportedException",
                            "String access is not supported for asset bundles");
}

managed::Ref<QuarnEngine::Object> DownloadHandlerAssetBundle::get_assetBundle()
{
    static managed::InternalCall<webrequestcalls::ObjectGetter> call(
        "QuarnEngine.Networking.DownloadHandlerAssetBundle::get_assetBundle()");
    managed::Ref<managed::Object> bundle = call(this);
    return managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(bundle.Get()));
}

managed::Ref<QuarnEngine::Object> DownloadHandlerAssetBundle::ContentOf(QuarnWebRequest* request)
{
    managed::Ref<DownloadHandlerAssetBundle> handler = GetChecked<DownloadHandlerAssetBundle>(request);
    return handler ? handler->get_assetBundle() : managed::Ref<QuarnEngine::Object>();
}

DownloadHandlerAudioClip::DownloadHandlerAudioClip(managed::String* url, int32_t audioType)
{
    static managed::InternalCall<webrequestcalls::CreateAudioClipCall> call(
        "QuarnEngine.Networking.DownloadHandlerAudioClip::InternalCreateAudioClip(System.String,QuarnEngine.AudioType)");
    call(this, url, audioType);
}

managed::Ref<managed::Array> DownloadHandlerAudioClip::ReadData()
{
    static managed::InternalCall<webrequestcalls::BytesGetter> call(
        "QuarnEngine.Networking.DownloadHandlerAudioClip::InternalGetData()");
    return call(this);
}

managed::Ref<managed::String> DownloadHandlerAudioClip::ReadText()
{
    managed::RaiseException("System", "NotSupportedException", "String access is not supported for audio clips");
}

DownloadHandlerTexture::DownloadHandlerTexture() : DownloadHandlerTexture(true) {}

DownloadHandlerTexture::DownloadHandlerTexture(bool readable)
{
    static managed::InternalCall<webrequestcalls::CreateTextureCall> call(
        "QuarnEngine.Networking.DownloadHandlerTexture::InternalCreateTexture(System.Boolean)");
    call(this, readable);
    markNonReadable = !readable;
}

managed::Ref<managed::Array> DownloadHandlerTexture::ReadData()
{
    static managed::InternalCall<webrequestcalls::BytesGetter> call(
        "QuarnEngine.Networking.DownloadHandlerTexture::InternalGetData()");
    return call(this);
}

managed::Ref<QuarnEngine::Object> DownloadHandlerTexture::get_texture()
{
    const bool missing = !mTexture || !ObjectIdentity::IsAlive(mTexture.Get());
    if (nativeTextureTaken)
    {
        // The native texture went away: a new one from the kept data.
        if (missing)
        {
            managed::Ref<managed::Array> data = ReadData();
            mTexture = NewDownloadTexture(data.Get(), markNonReadable);
        }
    }
    else if (missing)
    {
        static managed::InternalCall<webrequestcalls::ObjectGetter> call(
            "QuarnEngine.Networking.DownloadHandlerTexture::InternalGetTextureNative()");
        managed::Ref<managed::Object> texture = call(this);
        mTexture = managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(texture.Get()));
        nativeTextureTaken = true;
    }
    return mTexture;
}

managed::Ref<QuarnEngine::Object> DownloadHandlerTexture::ContentOf(QuarnWebRequest* request)
{
    managed::Ref<DownloadHandlerTexture> handler = GetChecked<DownloadHandlerTexture>(request);
    return handler ? handler->get_texture() : managed::Ref<QuarnEngine::Object>();
}

// ---- UploadHandler ------------------------------------------------------------------------
void UploadHandler::InternalDestroy()
{
    static managed::InternalCall<webrequestcalls::DestroyCall> call(
        "QuarnEngine.Networking.UploadHandler::InternalDestroy()");
    call(this);
}

void UploadHandler::Dispose()
{
    managed::Ref<managed::Object> keep = managedwebrequest_detail::KeepAlive(this);
    managed::GC::SuppressFinalize(this);
    InternalDestroy();
}

void UploadHandler::Finalize()
{
    managed::Ref<managed::Exception> failure;
    try
    {
        InternalDestroy();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        failure = thrown.exception;
    }
    managed::Object::Finalize();
    managedwebrequest_detail::LogFinaliserFailure(failure);
}

UploadHandlerRaw::UploadHandlerRaw(managed::Array* data)
{
    static managed::InternalCall<webrequestcalls::CreateRawCall> call(
        "QuarnEngine.Networking.UploadHandler::InternalCreateRaw(System.Byte[])");
    call(this, data);
}

void UploadHandlerRaw::set_contentType(managed::String* value)
{
    static managed::InternalCall<webrequestcalls::StringSetter> call(
        "QuarnEngine.Networking.UploadHandlerRaw::InternalSetContentType(System.String)");
    call(this, value);
}

// ---- QuarnWebRequest ----------------------------------------------------------------------
QuarnWebRequest::QuarnWebRequest(managed::String* url, managed::String* method)
    : QuarnWebRequest(url, method, nullptr, nullptr)
{
}

QuarnWebRequest::QuarnWebRequest(managed::String* url, managed::String* method, DownloadHandler* downloadHandler,
                                 UploadHandler* uploadHandler)
{
    SetFlags(kFlagReleaseOnMainThread);
    InternalCreate();
    ownsDownloadHandler = true;
    ownsUploadHandler = true;
    try
    {
        set_url(url);
        set_method(method);
        if (downloadHandler != nullptr || uploadHandler != nullptr)
        {
            set_downloadHandler(downloadHandler);
            set_uploadHandler(uploadHandler);
        }
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        // The object never comes into being: its native request goes with it.
        InternalDestroy();
        throw;
    }
}

void QuarnWebRequest::InternalCreate()
{
    static managed::InternalCall<webrequestcalls::CreateCall> call(
        "QuarnEngine.Networking.QuarnWebRequest::InternalCreate()");
    call(this);
}

void QuarnWebRequest::InternalDestroy()
{
    static managed::InternalCall<webrequestcalls::DestroyCall> call(
        "QuarnEngine.Networking.QuarnWebRequest::InternalDestroy()");
    call(this);
}

managed::Ref<QuarnWebRequest> QuarnWebRequest::Get(managed::String* url)
{
    managed::Ref<DownloadHandlerBuffer> buffer = managed::New<DownloadHandlerBuffer>();
    return managed::New<QuarnWebRequest>(url, managedwebrequest_detail::Text("GET").Get(), buffer.Get(), nullptr);
}

managed::Ref<QuarnWebRequest> QuarnWebRequest::FetchAssetBundle(managed::String* url,
                                                                const CachedAssetBundle& cachedBundle, uint32_t crc)
{
    managed::Ref<DownloadHandlerAssetBundle> handler =
        managed::New<DownloadHandlerAssetBundle>(url, cachedBundle.m_Name.Get(), cachedBundle.m_Hash, crc);
    return managed::New<QuarnWebRequest>(url, managedwebrequest_detail::Text("GET").Get(), handler.Get(), nullptr);
}

managed::Ref<QuarnWebRequest> QuarnWebRequest::Put(managed::String* url, managed::Array* bytes)
{
    managed::Ref<DownloadHandlerBuffer> buffer = managed::New<DownloadHandlerBuffer>();
    managed::Ref<UploadHandlerRaw> upload = managed::New<UploadHandlerRaw>(bytes);
    return managed::New<QuarnWebRequest>(url, managedwebrequest_detail::Text("PUT").Get(), buffer.Get(), upload.Get());
}

managed::Ref<QuarnWebRequest> QuarnWebRequest::Post(managed::String* url, WebForm* form)
{
    managed::Ref<QuarnWebRequest> request = managed::New<QuarnWebRequest>(url, managedwebrequest_detail::Text("POST").Get());
    managed::Ref<managed::Array> body = form != nullptr ? form->get_data() : managed::Ref<managed::Array>();
    if (body && body->GetLength() == 0)
        body = nullptr;
    managed::Ref<UploadHandlerRaw> upload = managed::New<UploadHandlerRaw>(body.Get());
    request->set_uploadHandler(upload.Get());
    managed::Ref<DownloadHandlerBuffer> buffer = managed::New<DownloadHandlerBuffer>();
    request->set_downloadHandler(buffer.Get());
    if (form != nullptr)
    {
        managed::Ref<WebForm::HeaderMap> headers = form->get_headers();
        for (const auto& pair : *headers)
            request->SetHeader(pair.key.Get(), pair.value.Get());
    }
    return request;
}

managed::Ref<managed::String> QuarnWebRequest::get_url()
{
    static managed::InternalCall<webrequestcalls::StringGetter> call(
        "QuarnEngine.Networking.QuarnWebRequest::InternalGetUrl()");
    return call(this);
}

void QuarnWebRequest::set_url(managed::String* value)
{
    static managed::InternalCall<webrequestcalls::StringSetter> call(
        "QuarnEngine.Networking.QuarnWebRequest::InternalSetUrl(System.String)");
    managed::Ref<managed::String> base = managed::String::NewUTF8(QuarnEngineInternal::WebRequestUtils::kBaseUrl);
    managed::Ref<managed::String> resolved = QuarnEngineInternal::WebRequestUtils::MakeInitialUrl(value, base.Get());
    call(this, resolved.Get());
}

void QuarnWebRequest::SetMethodNumber(int32_t method)
{
    static managed::InternalCall<webrequestcalls::SetMethodCall> call(
        "QuarnEngine.Networking.QuarnWebRequest::InternalSetMethod("
        "QuarnEngine.Networking.QuarnWebRequest/QuarnWebRequestMethod)");
    call(this, method);
}

void QuarnWebRequest::set_method(managed::String* value)
{
    if (value == nullptr || value->GetLength() == 0)
        managedwebrequest_detail::RaiseArgument("Cannot set a null or empty method for a web request", "value");
    std::u16string upper(managed::ViewOf(value));
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - 32);
    if (upper == u"GET")
        SetMethodNumber(kGet);
    else if (upper == u"POST")
        SetMethodNumber(kPost);
    else if (upper == u"PUT")
        SetMethodNumber(kPut);
    else if (upper == u"HEAD")
        SetMethodNumber(kHead);
    else
    {
        static managed::InternalCall<webrequestcalls::StringSetter> call(
            "QuarnEngine.Networking.QuarnWebRequest::InternalSetCustomMethod(System.String)");
        call(this, managedwebrequest_detail::Text16(upper).Get());
    }
}

void QuarnWebRequest::SetHeader(managed::String* name, managed::String* value)
{
    if (name == nullptr || name->GetLength() == 0)
        managedwebrequest_detail::RaiseArgument("Cannot set a request header with a null or empty name", "name");
    if (value == nullptr)
        managedwebrequest_detail::RaiseArgument("Cannot set a request header with a null value", "value");
    static managed::InternalCall<webrequestcalls::SetHeaderCall> call(
        "QuarnEngine.Networking.QuarnWebRequest::InternalSetRequestHeader(System.String,System.String)");
    call(this, name, value);
}

managed::Ref<managed::String> QuarnWebRequest::GetResponseHeader(managed::String* name)
{
    static managed::InternalCall<webrequestcalls::HeaderGetter> call(
        "QuarnEngine.Networking.QuarnWebRequest::GetResponseHeader(System.String)");
    return call(this, name);
}

managed::Ref<CaseInsensitiveStringDictionary> QuarnWebRequest::AllResponseHeaders()
{
    static managed::InternalCall<webrequestcalls::BytesGetter> call(
        "QuarnEngine.Networking.QuarnWebRequest::InternalGetResponseHeaderKeys()");
    managed::Ref<managed::Array> names = call(this);
    if (!names)
        return nullptr;
    managed::Ref<CaseInsensitiveStringDictionary> headers =
        managed::New<CaseInsensitiveStringDictionary>(int32_t(names->GetLength()));
    for (uint64_t i = 0; i < names->GetLength(); ++i)
    {
        managed::Ref<managed::String> name(static_cast<managed::String*>(names->GetRef(int64_t(i))));
        headers->Add(name, GetResponseHeader(name.Get()));
    }
    return headers;
}

managed::Ref<AsyncOperation> QuarnWebRequest::BeginSend()
{
    static managed::InternalCall<webrequestcalls::ObjectGetter> call(
        "QuarnEngine.Networking.QuarnWebRequest::InternalBegin()");
    managed::Ref<managed::Object> operation = call(this);
    return managed::Ref<AsyncOperation>(static_cast<AsyncOperation*>(operation.Get()));
}

managed::Ref<managed::String> QuarnWebRequest::get_error()
{
    static managed::InternalCall<webrequestcalls::StringGetter> call(
        "QuarnEngine.Networking.QuarnWebRequest::get_error()");
    return call(this);
}

int64_t QuarnWebRequest::get_responseCode()
{
    static managed::InternalCall<webrequestcalls::Int64Getter> call(
        "QuarnEngine.Networking.QuarnWebRequest::get_responseCode()");
    return call(this);
}

float QuarnWebRequest::get_uploadProgress()
{
    static managed::InternalCall<webrequestcalls::FloatGetter> call(
        "QuarnEngine.Networking.QuarnWebRequest::get_uploadProgress()");
    return call(this);
}

float QuarnWebRequest::get_downloadProgress()
{
    static managed::InternalCall<webrequestcalls::FloatGetter> call(
        "QuarnEngine.Networking.QuarnWebRequest::get_downloadProgress()");
    return call(this);
}

uint64_t QuarnWebRequest::get_downloadedBytes()
{
    static managed::InternalCall<webrequestcalls::UInt64Getter> call(
        "QuarnEngine.Networking.QuarnWebRequest::get_downloadedBytes()");
    return call(this);
}

bool QuarnWebRequest::get_isDone()
{
    static managed::InternalCall<webrequestcalls::BoolGetter> call(
        "QuarnEngine.Networking.QuarnWebRequest::get_isDone()");
    return call(this);
}

bool QuarnWebRequest::get_isNetworkError()
{
    static managed::InternalCall<webrequestcalls::BoolGetter> call(
        "QuarnEngine.Networking.QuarnWebRequest::get_isNetworkError()");
    return call(this);
}

bool QuarnWebRequest::get_isHttpError()
{
    static managed::InternalCall<webrequestcalls::BoolGetter> call(
        "QuarnEngine.Networking.QuarnWebRequest::get_isHttpError()");
    return call(this);
}

managed::Ref<DownloadHandler> QuarnWebRequest::get_downloadHandler()
{
    static managed::InternalCall<webrequestcalls::ObjectGetter> call(
        "QuarnEngine.Networking.QuarnWebRequest::get_downloadHandler()");
    managed::Ref<managed::Object> handler = call(this);
    return managed::Ref<DownloadHandler>(static_cast<DownloadHandler*>(handler.Get()));
}

void QuarnWebRequest::set_downloadHandler(DownloadHandler* value)
{
    static managed::InternalCall<webrequestcalls::ObjectSetter> call(
        "QuarnEngine.Networking.QuarnWebRequest::set_downloadHandler(QuarnEngine.Networking.DownloadHandler)");
    call(this, value);
}

managed::Ref<UploadHandler> QuarnWebRequest::GetUploadHandler()
{
    static managed::InternalCall<webrequestcalls::ObjectGetter> call(
        "QuarnEngine.Networking.QuarnWebRequest::GetUploadHandler()");
    managed::Ref<managed::Object> handler = call(this);
    return managed::Ref<UploadHandler>(static_cast<UploadHandler*>(handler.Get()));
}

void QuarnWebRequest::set_uploadHandler(UploadHandler* value)
{
    static managed::InternalCall<webrequestcalls::ObjectSetter> call(
        "QuarnEngine.Networking.QuarnWebRequest::set_uploadHandler(QuarnEngine.Networking.UploadHandler)");
    call(this, value);
}

// A handler whose scripting object is already gone (disposed on its own) has nothing left
// for the request to dispose of.
void QuarnWebRequest::DisposeHandlers()
{
    if (ownsDownloadHandler)
    {
        managed::Ref<DownloadHandler> handler;
        try
        {
            handler = get_downloadHandler();
        }
        catch (const managed::ManagedExceptionThrow&)
        {
        }
        if (handler)
            handler->Dispose();
    }
    if (ownsUploadHandler)
    {
        managed::Ref<UploadHandler> handler;
        try
        {
            handler = GetUploadHandler();
        }
        catch (const managed::ManagedExceptionThrow&)
        {
        }
        if (handler)
            handler->Dispose();
    }
}

void QuarnWebRequest::Dispose()
{
    if (nativeRequest == nullptr)
        return;
    managed::Ref<managed::Object> keep = managedwebrequest_detail::KeepAlive(this);
    DisposeHandlers();
    InternalDestroy();
    managed::GC::SuppressFinalize(this);
}

void QuarnWebRequest::Finalize()
{
    managed::Ref<managed::Exception> failure;
    try
    {
        if (nativeRequest != nullptr)
        {
            DisposeHandlers();
            InternalDestroy();
        }
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        failure = thrown.exception;
    }
    managed::Object::Finalize();
    managedwebrequest_detail::LogFinaliserFailure(failure);
}
namespace managedwebrequest_detail
{
// The managed-callable key members of the case-insensitive dictionary.
StringRef HeaderGet(CaseInsensitiveStringDictionary* self, managed::String* key)
{
    return self->Get(StringRef(key));
}
void HeaderSet(CaseInsensitiveStringDictionary* self, managed::String* key, managed::String* value)
{
    self->Set(StringRef(key), StringRef(value));
}
void HeaderAdd(CaseInsensitiveStringDictionary* self, managed::String* key, managed::String* value)
{
    self->Add(StringRef(key), StringRef(value));
}
bool HeaderTryGet(CaseInsensitiveStringDictionary* self, managed::String* key, managed::Object** value)
{
    StringRef found;
    bool ok = self->TryGetValue(StringRef(key), found);
    managed::Object* old = *value;
    *value = found.Detach();
    if (old != nullptr)
        old->Release();
    return ok;
}
bool HeaderContains(CaseInsensitiveStringDictionary* self, managed::String* key)
{
    return self->ContainsKey(StringRef(key));
}
bool HeaderRemove(CaseInsensitiveStringDictionary* self, managed::String* key)
{
    return self->Remove(StringRef(key));
}
} // namespace managedwebrequest_detail
} // namespace Networking
} // namespace QuarnEngine

namespace QuarnEngineInternal
{
const char* const WebRequestUtils::kBaseUrl = "http://localhost/";

bool WebRequestUtils::IsBareDomain(std::u16string_view text)
{
    size_t end = 0;
    bool dot = false;
    while (end < text.size())
    {
        char16_t c = text[end];
        if (c == u'/' || c == u':' || c == u'?' || c == u'#')
            break;
        bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
        if (c == u'.')
        {
            if (end == 0 || text[end - 1] == u'.')
                return false;
            dot = true;
        }
        else if (!letter)
            return false;
        ++end;
    }
    if (!dot || end == 0 || text[end - 1] == u'.')
        return false;
    if (end < text.size() && text[end] == u':')
    {
        size_t digits = end + 1;
        while (digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9')
            ++digits;
        if (digits == end + 1)
            return false;
        end = digits;
    }
    return end == text.size() || text[end] == u'/' || text[end] == u'?' || text[end] == u'#';
}

// The display text unescapes blanks and other characters a URL cannot carry, which the
// transport then refuses: those (and only those) are escaped again.
managed::Ref<managed::String> WebRequestUtils::EscapeDisplayText(const managed::String* text)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string utf8 = managed::Utf8Of(managed::ViewOf(text));
    std::string out;
    for (char ch : utf8)
    {
        uint8_t b = uint8_t(ch);
        if (b <= 32 || b >= 127 || std::strchr("\"<>\\^`{|}", ch) != nullptr)
        {
            out += '%';
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
        }
        else
            out += ch;
    }
    return managed::String::NewUTF8(out.data(), out.size());
}

managed::Ref<managed::String> WebRequestUtils::MakeInitialUrl(managed::String* targetUrl, managed::String* localUrl)
{
    namespace d = QuarnEngine::Networking::managedwebrequest_detail;
    if (targetUrl == nullptr)
        managed::Raise(managed::NewArgumentNullException("url"));
    std::u16string target(managed::ViewOf(targetUrl));
    if (d::StartsWithIgnoringCase(target, u"file://") || d::StartsWithIgnoringCase(target, u"jar:file"))
        return managed::Ref<managed::String>(targetUrl);
    managed::Ref<managed::Uri> base = managed::Uri::Create(localUrl);
    std::u16string scheme(managed::ViewOf(base->get_Scheme().Get()));
    if (target.compare(0, 2, u"//") == 0)
        target = scheme + u":" + target;
    if (target.compare(0, 1, u"/") == 0)
        target = scheme + u"://" + std::u16string(managed::ViewOf(base->get_Host().Get())) + target;
    if (IsBareDomain(target))
        target = scheme + u"://" + target;
    managed::Ref<managed::String> text = d::Text16(target);
    managed::Ref<managed::Uri> uri;
    try
    {
        uri = managed::Uri::Create(text.Get());
    }
    catch (const managed::ManagedExceptionThrow& first)
    {
        if (!d::IsExceptionOf(first.exception.Get(), "UriFormatException"))
            throw;
        try
        {
            uri = managed::Uri::CreateRelativeTo(base.Get(), text.Get());
        }
        catch (const managed::ManagedExceptionThrow&)
        {
            throw first;
        }
    }
    if (target.find(u'%') != std::u16string::npos)
        return EscapeDisplayText(uri->ToString().Get());
    return uri->get_AbsoluteUri();
}

managed::Ref<managed::String> WebRequestUtils::RedirectTo(managed::String* baseUri, managed::String* redirectUri)
{
    if (redirectUri == nullptr)
        managed::Raise(managed::NewArgumentNullException("redirectUri"));
    std::u16string_view redirect = managed::ViewOf(redirectUri);
    managed::Ref<managed::Uri> target = managed::Uri::CreateKind(
        redirectUri, !redirect.empty() && redirect[0] == u'/' ? managed::kUriKindRelative : managed::kUriKindRelativeOrAbsolute);
    if (target->get_IsAbsoluteUri())
        return target->get_AbsoluteUri();
    managed::Ref<managed::Uri> base = managed::Uri::CreateKind(baseUri, managed::kUriKindAbsolute);
    managed::Ref<managed::Uri> combined = managed::Uri::CreateRelativeToUri(base.Get(), target.Get());
    return combined->get_AbsoluteUri();
}
} // namespace QuarnEngineInternal

namespace QuarnEngine
{
void RegisterManagedWebRequest()
{
    using namespace Networking;
    static const bool registered = [] {
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        managed::Class* intPtr = managed::Corlib().intPtr;
        if (image.FindClass("QuarnEngine", "CachedAssetBundle") == nullptr)
            managed::ClassBuilder<CachedAssetBundle>(image, "QuarnEngine", "CachedAssetBundle")
                .Field("m_Name", &CachedAssetBundle::m_Name, managed::kFieldPrivate)
                .Field("m_Hash", &CachedAssetBundle::m_Hash, managed::kFieldPrivate)
                .Method("get_name", &CachedAssetBundle::get_name)
                .Method("get_hash", &CachedAssetBundle::get_hash);

        typedef CaseInsensitiveStringDictionary HeaderMap;
        managed::ClassBuilder<HeaderMap>(image, "QuarnEngine.Networking", "CaseInsensitiveStringDictionary")
            .Parent(HeaderMap::Base::StaticClass())
            .Flags(managed::kClassSealed)
            .Constructor<>()
            .Constructor<int32_t>()
            .SelfMethod("get_Item", &managedwebrequest_detail::HeaderGet)
            .SelfMethod("set_Item", &managedwebrequest_detail::HeaderSet)
            .SelfMethod("Add", &managedwebrequest_detail::HeaderAdd)
            .SelfMethod("TryGetValue", &managedwebrequest_detail::HeaderTryGet)
            .SelfMethod("ContainsKey", &managedwebrequest_detail::HeaderContains)
            .SelfMethod("Remove", &managedwebrequest_detail::HeaderRemove);
        HeaderMap::StaticClass()->visitReferences = HeaderMap::Base::StaticClass()->visitReferences;

        managed::ClassBuilder<DownloadHandler>(image, "QuarnEngine.Networking", "DownloadHandler")
            .Field("nativeHandler", &DownloadHandler::nativeHandler, intPtr, managed::kFieldPrivate)
            .Method("ReadData", &DownloadHandler::ReadData, managed::kMethodVirtual)
            .Method("ReadText", &DownloadHandler::ReadText, managed::kMethodVirtual)
            .Method("get_data", &DownloadHandler::get_data)
            .Method("get_text", &DownloadHandler::get_text)
            .Method("GetContentType", &DownloadHandler::GetContentType)
            .Method("Dispose", &DownloadHandler::Dispose)
            .Method("ReceiveData", &DownloadHandler::ReceiveData, managed::kMethodVirtual)
            .Method("GetProgress", &DownloadHandler::GetProgress, managed::kMethodVirtual)
            .Method("CompleteContent", &DownloadHandler::CompleteContent, managed::kMethodVirtual)
            .Method("ReceiveContentLength", &DownloadHandler::ReceiveContentLength, managed::kMethodVirtual);
        managed::ClassBuilder<DownloadHandlerBuffer>(image, "QuarnEngine.Networking", "DownloadHandlerBuffer")
            .Parent<DownloadHandler>()
            .Flags(managed::kClassSealed)
            .Constructor<>()
            .Method("ContentOf", &DownloadHandlerBuffer::ContentOf);
        managed::ClassBuilder<DownloadHandlerAssetBundle>(image, "QuarnEngine.Networking", "DownloadHandlerAssetBundle")
            .Parent<DownloadHandler>()
            .Flags(managed::kClassSealed)
            .Method("get_assetBundle", &DownloadHandlerAssetBundle::get_assetBundle)
            .Method("ContentOf", &DownloadHandlerAssetBundle::ContentOf);
        managed::ClassBuilder<DownloadHandlerTexture>(image, "QuarnEngine.Networking", "DownloadHandlerTexture")
            .Parent<DownloadHandler>()
            .Flags(managed::kClassSealed)
            .Field("mTexture", &DownloadHandlerTexture::mTexture, managed::kFieldPrivate)
            .Field("nativeTextureTaken", &DownloadHandlerTexture::nativeTextureTaken, managed::kFieldPrivate)
            .Field("markNonReadable", &DownloadHandlerTexture::markNonReadable, managed::kFieldPrivate)
            .Constructor<>()
            .Constructor<bool>()
            .Method("get_texture", &DownloadHandlerTexture::get_texture)
            .Method("ContentOf", &DownloadHandlerTexture::ContentOf);
        managed::ClassBuilder<DownloadHandlerAudioClip>(image, "QuarnEngine.Networking", "DownloadHandlerAudioClip")
            .Parent<DownloadHandler>()
            .Flags(managed::kClassSealed)
            .Constructor<managed::String*, int32_t>();

        managed::ClassBuilder<UploadHandler>(image, "QuarnEngine.Networking", "UploadHandler")
            .Flags(managed::kClassAbstract)
            .Field("nativeHandler", &UploadHandler::nativeHandler, intPtr, managed::kFieldPrivate)
            .Method("Dispose", &UploadHandler::Dispose)
            .Method("set_contentType", &UploadHandler::set_contentType, managed::kMethodVirtual);
        managed::ClassBuilder<UploadHandlerRaw>(image, "QuarnEngine.Networking", "UploadHandlerRaw")
            .Parent<UploadHandler>()
            .Flags(managed::kClassSealed)
            .Constructor<managed::Array*>();

        managed::ClassBuilder<QuarnWebRequest>(image, "QuarnEngine.Networking", "QuarnWebRequest")
            .Field("nativeRequest", &QuarnWebRequest::nativeRequest, intPtr, managed::kFieldPrivate)
            .Field("ownsDownloadHandler", &QuarnWebRequest::ownsDownloadHandler, managed::kFieldPrivate)
            .Field("ownsUploadHandler", &QuarnWebRequest::ownsUploadHandler, managed::kFieldPrivate)
            .Constructor<managed::String*, managed::String*>()
            .Constructor<managed::String*, managed::String*, DownloadHandler*, UploadHandler*>()
            .Method("Get", &QuarnWebRequest::Get)
            .Method("FetchAssetBundle", &QuarnWebRequest::FetchAssetBundle)
            .Method("Put", &QuarnWebRequest::Put)
            .Method("Post", &QuarnWebRequest::Post)
            .Method("get_url", &QuarnWebRequest::get_url)
            .Method("set_url", &QuarnWebRequest::set_url)
            .Method("set_method", &QuarnWebRequest::set_method)
            .Method("SetHeader", &QuarnWebRequest::SetHeader)
            .Method("GetResponseHeader", &QuarnWebRequest::GetResponseHeader)
            .Method("AllResponseHeaders", &QuarnWebRequest::AllResponseHeaders)
            .Method("BeginSend", &QuarnWebRequest::BeginSend)
            .Method("get_error", &QuarnWebRequest::get_error)
            .Method("get_responseCode", &QuarnWebRequest::get_responseCode)
            .Method("get_uploadProgress", &QuarnWebRequest::get_uploadProgress)
            .Method("get_downloadProgress", &QuarnWebRequest::get_downloadProgress)
            .Method("get_downloadedBytes", &QuarnWebRequest::get_downloadedBytes)
            .Method("get_isDone", &QuarnWebRequest::get_isDone)
            .Method("get_isNetworkError", &QuarnWebRequest::get_isNetworkError)
            .Method("get_isHttpError", &QuarnWebRequest::get_isHttpError)
            .Method("get_downloadHandler", &QuarnWebRequest::get_downloadHandler)
            .Method("set_downloadHandler", &QuarnWebRequest::set_downloadHandler)
            .Method("GetUploadHandler", &QuarnWebRequest::GetUploadHandler)
            .Method("set_uploadHandler", &QuarnWebRequest::set_uploadHandler)
            .Method("get_ownsDownloadHandler", &QuarnWebRequest::get_ownsDownloadHandler)
            .Method("set_ownsDownloadHandler", &QuarnWebRequest::set_ownsDownloadHandler)
            .Method("get_ownsUploadHandler", &QuarnWebRequest::get_ownsUploadHandler)
            .Method("set_ownsUploadHandler", &QuarnWebRequest::set_ownsUploadHandler)
            .Method("Dispose", &QuarnWebRequest::Dispose);

        managed::Class* utils = managed::CreateClass(&image, "QuarnEngineInternal", "WebRequestUtils");
        utils->flags |= managed::kClassAbstract | managed::kClassSealed;
        managed::AddMethod(utils, "RedirectTo", &QuarnEngineInternal::WebRequestUtils::RedirectTo);
        managed::AddMethod(utils, "MakeInitialUrl", &QuarnEngineInternal::WebRequestUtils::MakeInitialUrl);
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine

namespace QuarnEngine
{
managed::Ref<QuarnEngine::Object> NewDownloadTexture(managed::Array* data, bool markNonReadable)
{
    const WebTextureHooks& hooks = GetWebTextureHooks();
    if (hooks.createTexture == nullptr)
        return nullptr;
    ::Object* texture = hooks.createTexture(2, 2);
    if (texture == nullptr)
        return nullptr;
    if (data != nullptr && hooks.loadImageInto != nullptr)
        hooks.loadImageInto(texture, data->GetData(), data->GetLength(), markNonReadable);
    return managed::Ref<QuarnEngine::Object>(
        static_cast<QuarnEngine::Object*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(texture))));
}

bool LoadDownloadIntoTexture(QuarnEngine::Object* texture, managed::Array* data, bool markNonReadable)
{
    const WebTextureHooks& hooks = GetWebTextureHooks();
    if (texture == nullptr || data == nullptr || hooks.loadImageInto == nullptr ||
        !ObjectIdentity::IsAlive(texture))
        return false;
    ::Object* native = static_cast<::Object*>(ScriptingObjectGetCachedPtr(texture));
    return native != nullptr && hooks.loadImageInto(native, data->GetData(), data->GetLength(), markNonReadable);
}
} // namespace QuarnEngine
