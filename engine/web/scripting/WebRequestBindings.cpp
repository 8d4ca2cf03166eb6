#include "engine/web/scripting/WebRequestBindings.h"

#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/Hash128.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/Hash128.h"
#include "engine/webrequest/DownloadHandler.h"
#include "engine/webrequest/DownloadHandlerAssetBundle.h"
#include "engine/webrequest/DownloadHandlerTexture.h"
#include "engine/webrequest/QuarnWebRequest.h"
#include "engine/webrequest/QuarnWebRequestManager.h"
#include "engine/webrequest/UploadHandler.h"
#include "engine/webrequest/WebRequestResult.h"
#include "platform/managed/Format.h"

namespace webrequestbindings_detail
{
const char* const kRequestDestroyed = "QuarnWebRequest has already been destroyed";
const char* const kHandlerDestroyed = "DownloadHandler has already been destroyed";
const char* const kBufferDestroyed = "DownloadHandlerBuffer has already been destroyed";
const char* const kBundleDestroyed = "DownloadHandlerAssetBundle has already been destroyed";
const char* const kClipDestroyed = "DownloadHandlerAudioClip has already been destroyed";
const char* const kTextureDestroyed = "DownloadHandlerTexture has already been destroyed";
const char* const kRawDestroyed = "UploadHandlerRaw has already been destroyed";
const char* const kUploadDestroyed = "UploadHandler has already been destroyed";
const char* const kCannotModify = "Cannot modify request at this time";

void* NativeOf(managed::Object* self)
{
    return self != nullptr ? *reinterpret_cast<void**>(reinterpret_cast<char*>(self) + 16) : nullptr;
}
void SetNative(managed::Object* self, void* native)
{
    *reinterpret_cast<void**>(reinterpret_cast<char*>(self) + 16) = native;
}
template <typename T>
T* NativeOrThrow(managed::Object* self, const char* message)
{
    void* native = NativeOf(self);
    if (native == nullptr)
        managed::RaiseNullReferenceException(message);
    return static_cast<T*>(native);
}
::QuarnWebRequest* RequestOf(managed::Object* self)
{
    return NativeOrThrow<::QuarnWebRequest>(self, kRequestDestroyed);
}
[[noreturn]] void InvalidOperation(const char* message)
{
    managed::RaiseException("System", "InvalidOperationException", message);
}
// The result's message, or none (a null message) outside 2..38.
[[noreturn]] void InvalidOperationForResult(int32_t result)
{
    InvalidOperation(GetWebErrorString(result));
}
core::string ToEngineString(const managed::String* text)
{
    core::string out(kMemWebRequest);
    if (text != nullptr)
    {
        std::string utf8 = managed::Utf8Of(managed::ViewOf(text));
        out.assign(utf8.c_str(), utf8.size());
    }
    return out;
}
managed::Ref<managed::String> ToScriptString(const core::string& text)
{
    return managed::String::NewUTF8(text.c_str(), text.size());
}
managed::Ref<managed::Array> NewBytes(const uint8_t* bytes, uint64_t length)
{
    managed::Ref<managed::Array> array = managed::Array::New(managed::Corlib().byte, length);
    if (!array)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    if (length > 0 && bytes != nullptr)
        std::memcpy(array->GetData(), bytes, size_t(length));
    return array;
}

managed::Ref<managed::Object> KeepAlive(managed::Object* object)
{
    if (object != nullptr && object->TryAddRef())
        return managed::Ref<managed::Object>::Adopt(object);
    return nullptr;
}

// ---- download handlers --------------------------------------------------------------------
void StoreDownloadHandler(managed::Object* self, ::DownloadHandler* handler)
{
    if (self == nullptr)
    {
        handler->Release();
        managed::RaiseNullReferenceException(kHandlerDestroyed);
    }
    SetNative(self, handler);
    handler->BindScriptingObject(self);
}

void CreateBuffer(managed::Object* self)
{
    StoreDownloadHandler(self, new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerBuffer());
}

void CreateAssetBundleCached(managed::Object* self, managed::String* url, managed::String* name,
                             QuarnEngine::Hash128* hash, uint32_t crc)
{
    ::Hash128 nativeHash(0u, 0u, 0u, 0u);
    if (hash != nullptr)
        nativeHash = ::Hash128(hash->m_u32_0, hash->m_u32_1, hash->m_u32_2, hash->m_u32_3);
    StoreDownloadHandler(self, new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerAssetBundle(
                                   ToEngineString(url), ToEngineString(name), nativeHash, crc));
}

void CreateAudioClip(managed::Object* self, managed::String* url, int32_t audioType)
{
    StoreDownloadHandler(self, new (kMemWebRequest, 16, __FILE__, __LINE__)
                                   DownloadHandlerAudioClip(ToEngineString(url), audioType));
}

void CreateTexture(managed::Object* self, bool readable)
{
    StoreDownloadHandler(self, new (kMemWebRequest, 16, __FILE__, __LINE__) ::DownloadHandlerTexture(!readable));
}

void DestroyDownloadHandler(managed::Object* self)
{
    ::DownloadHandler* handler = static_cast<::DownloadHandler*>(NativeOf(self));
    if (handler == nullptr)
        return;
    // The pointer goes first: unbinding may drop the last reference on the scripting object,
    // which is held for the call unless it is already being finalised.
    managed::Ref<managed::Object> keep = KeepAlive(self);
    SetNative(self, nullptr);
    handler->BindScriptingObject(nullptr);
    handler->Release();
}

managed::Ref<managed::String> GetContentType(managed::Object* self)
{
    return ToScriptString(NativeOrThrow<::DownloadHandler>(self, kHandlerDestroyed)->GetContentType());
}

managed::Ref<managed::Array> DataOf(::DownloadHandler* handler)
{
    if (DownloadHandlerBuffer* buffer = dynamic_cast<DownloadHandlerBuffer*>(handler))
    {
        dynamic_array<uint8_t> copy(kMemWebRequest);
        buffer->CopyData(copy);
        return NewBytes(copy.data(), copy.size());
    }
    const uint8_t* data = handler->GetData();
    return NewBytes(data, data != nullptr ? handler->GetDataLength() : 0);
}

managed::Ref<managed::Array> BufferGetData(managed::Object* self)
{
    return DataOf(NativeOrThrow<::DownloadHandler>(self, kBufferDestroyed));
}

managed::Ref<managed::Array> AudioClipGetData(managed::Object* self)
{
    return DataOf(NativeOrThrow<::DownloadHandler>(self, kClipDestroyed));
}

managed::Ref<managed::Array> TextureGetData(managed::Object* self)
{
    return DataOf(NativeOrThrow<::DownloadHandler>(self, kTextureDestroyed));
}

managed::Ref<managed::Object> GetTextureNative(managed::Object* self)
{
    ::DownloadHandler* handler = NativeOrThrow<::DownloadHandler>(self, kTextureDestroyed);
    if (!handler->IsDone())
        managed::RaiseException("System", "InvalidOperationException", "Texture has not yet finished downloading");
    ::DownloadHandlerTexture* textureHandler = dynamic_cast<::DownloadHandlerTexture*>(handler);
    ::Object* texture = textureHandler != nullptr ? textureHandler->GetTexture() : nullptr;
    if (texture == nullptr)
        return nullptr;
    return managed::Ref<managed::Object>(static_cast<managed::Object*>(GetScriptingWrapperForObject(texture)));
}

managed::Ref<managed::Object> GetAssetBundle(managed::Object* self)
{
    ::DownloadHandler* handler = NativeOrThrow<::DownloadHandler>(self, kBundleDestroyed);
    DownloadHandlerAssetBundle* bundleHandler = dynamic_cast<DownloadHandlerAssetBundle*>(handler);
    if (bundleHandler == nullptr)
        return nullptr;
    ::AssetBundle* bundle = bundleHandler->GetAssetBundle();
    if (bundle == nullptr)
        return nullptr;
    return managed::Ref<managed::Object>(
        static_cast<managed::Object*>(GetScriptingWrapperForObject(static_cast<::Object*>(bundle))));
}

// ---- upload handlers ----------------------------------------------------------------------
void CreateRaw(managed::Object* self, managed::Array* data)
{
    if (self == nullptr)
        managed::RaiseNullReferenceException(kRawDestroyed);
    ::UploadHandlerRaw* handler;
    if (data == nullptr)
        handler = new (kMemWebRequest, 16, __FILE__, __LINE__) ::UploadHandlerRaw();
    else if (data->GetLength() == 0)
        managed::RaiseException("System", "ArgumentException", "Cannot create a data handler without payload data");
    else
        handler = new (kMemWebRequest, 16, __FILE__, __LINE__) ::UploadHandlerRaw(data->GetData(), data->GetLength());
    SetNative(self, handler);
    handler->BindScriptingObject(self);
}

void DestroyUploadHandler(managed::Object* self)
{
    ::UploadHandler* handler = static_cast<::UploadHandler*>(NativeOf(self));
    if (handler == nullptr)
        return;
    managed::Ref<managed::Object> keep = KeepAlive(self);
    SetNative(self, nullptr);
    handler->BindScriptingObject(nullptr);
    handler->Release();
}

void SetUploadContentType(managed::Object* self, managed::String* contentType)
{
    NativeOrThrow<::UploadHandler>(self, kRawDestroyed)->SetContentType(ToEngineString(contentType));
}

// ---- requests -----------------------------------------------------------------------------
void CreateRequest(managed::Object* self)
{
    if (self == nullptr)
        managed::RaiseNullReferenceException(kRequestDestroyed);
    QuarnWebRequestManager* manager = GetQuarnWebRequestManagerPtr();
    ::QuarnWebRequest* request = manager != nullptr ? manager->CreateRequest() : nullptr;
    if (request == nullptr)
    {
        WriteLogEntry("Unable to initialize QuarnWebRequest", 0, __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
    SetNative(self, request);
}

void DestroyRequest(managed::Object* self)
{
    ::QuarnWebRequest* request = static_cast<::QuarnWebRequest*>(NativeOf(self));
    if (request == nullptr)
        return;
    SetNative(self, nullptr);
    request->Abort();
    request->Release();
}

void RequireCreated(::QuarnWebRequest* request, const char* message)
{
    if (request->GetState() != kWebRequestCreated)
        InvalidOperation(message);
}

managed::Ref<managed::Object> BeginRequest(managed::Object* self)
{
    ::QuarnWebRequest* request = RequestOf(self);
    RequireCreated(request, "QuarnWebRequest has already been sent; cannot begin sending the request again");
    QuarnWebRequestAsyncOperation* operation = QuarnWebRequestAsyncOperation::Create(request);
    request->SetAsyncOperation(operation);
    int32_t result = request->Send();
    if (!IsWebRequestSuccess(result))
    {
        operation->Release();
        InvalidOperationForResult(result);
    }
    managed::Class* klass = managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("QuarnEngine", "AsyncOperation");
    managed::Ref<managed::Object> wrapper =
        klass != nullptr ? managed::Ref<managed::Object>(static_cast<managed::Object*>(ScriptingObjectNew(klass)))
                         : managed::Ref<managed::Object>();
    if (!wrapper)
    {
        operation->Release();
        return nullptr;
    }
    // The wrapper takes the creator's reference.
    static_cast<QuarnEngine::AsyncOperation*>(wrapper.Get())->m_Ptr = static_cast<::AsyncOperation*>(operation);
    return wrapper;
}

void SetMethod(managed::Object* self, int32_t method)
{
    ::QuarnWebRequest* request = RequestOf(self);
    RequireCreated(request, "QuarnWebRequest has already been sent and its request method can no longer be altered");
    int32_t result = request->SetMethod(method);
    if (result != 0)
        InvalidOperationForResult(result);
}

void SetCustomMethod(managed::Object* self, managed::String* verb)
{
    ::QuarnWebRequest* request = RequestOf(self);
    RequireCreated(request, "QuarnWebRequest has already been sent and its request method can no longer be altered");
    core::string text = ToEngineString(verb);
    if (request->GetState() != kWebRequestCreated)
        InvalidOperation(kCannotModify);
    int32_t result = request->SetCustomMethod(text);
    if (result != 0)
        InvalidOperationForResult(result);
}

managed::Ref<managed::String> GetError(managed::Object* self)
{
    const char* error = RequestOf(self)->GetError();
    return error != nullptr ? managed::String::NewUTF8(error) : managed::Ref<managed::String>();
}

managed::Ref<managed::String> GetUrl(managed::Object* self)
{
    return ToScriptString(RequestOf(self)->GetUrl());
}

void SetUrl(managed::Object* self, managed::String* url)
{
    ::QuarnWebRequest* request = RequestOf(self);
    RequireCreated(request, "QuarnWebRequest has already been sent and its URL cannot be altered");
    core::string text = ToEngineString(url);
    if (request->GetState() != kWebRequestCreated)
        InvalidOperation(kCannotModify);
    int32_t result = request->SetUrl(text);
    if (result != 0)
        InvalidOperationForResult(result);
}

int64_t GetResponseCode(managed::Object* self)
{
    return RequestOf(self)->GetResponseCode();
}

float GetUploadProgress(managed::Object* self)
{
    ::QuarnWebRequest* request = RequestOf(self);
    return request->GetState() == kWebRequestCreated ? -1.0f : request->GetUploadProgress();
}

float GetDownloadProgress(managed::Object* self)
{
    ::QuarnWebRequest* request = RequestOf(self);
    return request->GetState() == kWebRequestCreated ? -1.0f : request->GetDownloadProgress();
}

bool IsDone(managed::Object* self)
{
    return RequestOf(self)->IsFinished();
}

bool IsNetworkError(managed::Object* self)
{
    return RequestOf(self)->GetState() == kWebRequestNetworkError;
}

bool IsHttpError(managed::Object* self)
{
    return RequestOf(self)->GetState() == kWebRequestHttpError;
}

uint64_t GetDownloadedBytes(managed::Object* self)
{
    return RequestOf(self)->GetDownloadedBytes();
}

void SetRequestHeader(managed::Object* self, managed::String* name, managed::String* value)
{
    ::QuarnWebRequest* request = RequestOf(self);
    RequireCreated(request, "QuarnWebRequest has already been sent and its request headers cannot be altered");
    core::string nameText = ToEngineString(name);
    core::string valueText = ToEngineString(value);
    if (request->GetState() != kWebRequestCreated)
        InvalidOperation(kCannotModify);
    int32_t result = request->SetRequestHeader(nameText, valueText, true);
    if (result != 0)
        InvalidOperationForResult(result);
}

bool ResponseHeadersAvailable(::QuarnWebRequest* request)
{
    if (request->IsFinished())
        return true;
    ::DownloadHandler* handler = request->GetDownloadHandler();
    return handler != nullptr && handler->HasReceivedHeaders();
}

managed::Ref<managed::String> GetResponseHeader(managed::Object* self, managed::String* name)
{
    ::QuarnWebRequest* request = RequestOf(self);
    if (!ResponseHeadersAvailable(request) || name == nullptr)
        return nullptr;
    core::string value(kMemWebRequest);
    if (!request->GetResponseHeader(ToEngineString(name).c_str(), &value))
        return nullptr;
    return ToScriptString(value);
}

managed::Ref<managed::Array> GetResponseHeaderKeys(managed::Object* self)
{
    ::QuarnWebRequest* request = RequestOf(self);
    if (!ResponseHeadersAvailable(request))
        return nullptr;
    HeaderHelper headers = request->GetResponseHeaders();
    if (headers.Count() == 0)
        return nullptr;
    managed::Ref<managed::Array> names = managed::Array::New(managed::Corlib().string, headers.Count());
    if (!names)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    for (size_t i = 0; i < headers.Count(); ++i)
        names->SetRef(int64_t(i), ToScriptString(headers.At(i).name).Get());
    return names;
}

managed::Ref<managed::Object> GetUploadHandler(managed::Object* self)
{
    ::UploadHandler* handler = RequestOf(self)->GetUploadHandler();
    if (handler == nullptr)
        return nullptr;
    ScriptingObjectPtr object = handler->GetScriptingObject();
    if (object == nullptr)
        managed::RaiseNullReferenceException(kUploadDestroyed);
    return managed::Ref<managed::Object>(static_cast<managed::Object*>(object));
}

void SetUploadHandler(managed::Object* self, managed::Object* handler)
{
    ::QuarnWebRequest* request = RequestOf(self);
    RequireCreated(request, "QuarnWebRequest has already been sent; cannot modify the upload handler");
    int32_t result = request->SetUploadHandler(static_cast<::UploadHandler*>(NativeOf(handler)));
    if (result != 0)
        InvalidOperationForResult(result);
}

managed::Ref<managed::Object> GetDownloadHandler(managed::Object* self)
{
    ::DownloadHandler* handler = RequestOf(self)->GetDownloadHandler();
    if (handler == nullptr)
        return nullptr;
    ScriptingObjectPtr object = handler->GetScriptingObject();
    if (object == nullptr)
        managed::RaiseNullReferenceException(kHandlerDestroyed);
    return managed::Ref<managed::Object>(static_cast<managed::Object*>(object));
}

void SetDownloadHandler(managed::Object* self, managed::Object* handler)
{
    ::QuarnWebRequest* request = RequestOf(self);
    RequireCreated(request, "QuarnWebRequest has already been sent; cannot modify the download handler");
    int32_t result = request->SetDownloadHandler(static_cast<::DownloadHandler*>(NativeOf(handler)));
    if (result != 0)
        InvalidOperationForResult(result);
}
} // namespace webrequestbindings_detail

void RegisterWebRequestBindings()
{
    namespace d = webrequestbindings_detail;
    using managed::RegisterTypedInternalCall;
    // Download and upload handlers.
    RegisterTypedInternalCall("QuarnEngine.Networking.DownloadHandler::InternalCreateBuffer", &d::CreateBuffer);
    RegisterTypedInternalCall("QuarnEngine.Networking.DownloadHandler::INTERNAL_CALL_InternalCreateAssetBundleCached",
                              &d::CreateAssetBundleCached);
    RegisterTypedInternalCall("QuarnEngine.Networking.DownloadHandler::InternalDestroy", &d::DestroyDownloadHandler);
    RegisterTypedInternalCall("QuarnEngine.Networking.DownloadHandler::GetContentType", &d::GetContentType);
    RegisterTypedInternalCall("QuarnEngine.Networking.DownloadHandlerBuffer::InternalGetData", &d::BufferGetData);
    RegisterTypedInternalCall("QuarnEngine.Networking.DownloadHandlerAssetBundle::get_assetBundle",
                              &d::GetAssetBundle);
    RegisterTypedInternalCall("QuarnEngine.Networking.DownloadHandlerAudioClip::InternalCreateAudioClip",
                              &d::CreateAudioClip);
    RegisterTypedInternalCall("QuarnEngine.Networking.DownloadHandlerAudioClip::InternalGetData",
                              &d::AudioClipGetData);
    RegisterTypedInternalCall("QuarnEngine.Networking.DownloadHandlerTexture::InternalCreateTexture",
                              &d::CreateTexture);
    RegisterTypedInternalCall("QuarnEngine.Networking.DownloadHandlerTexture::InternalGetTextureNative",
                              &d::GetTextureNative);
    RegisterTypedInternalCall("QuarnEngine.Networking.DownloadHandlerTexture::InternalGetData", &d::TextureGetData);
    RegisterTypedInternalCall("QuarnEngine.Networking.UploadHandler::InternalCreateRaw", &d::CreateRaw);
    RegisterTypedInternalCall("QuarnEngine.Networking.UploadHandler::InternalDestroy", &d::DestroyUploadHandler);
    RegisterTypedInternalCall("QuarnEngine.Networking.UploadHandlerRaw::InternalSetContentType",
                              &d::SetUploadContentType);
    // Requests.
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::InternalCreate", &d::CreateRequest);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::InternalDestroy", &d::DestroyRequest);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::InternalBegin", &d::BeginRequest);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::InternalSetMethod", &d::SetMethod);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::InternalSetCustomMethod", &d::SetCustomMethod);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::get_error", &d::GetError);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::InternalGetUrl", &d::GetUrl);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::InternalSetUrl", &d::SetUrl);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::get_responseCode", &d::GetResponseCode);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::get_uploadProgress", &d::GetUploadProgress);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::get_isDone", &d::IsDone);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::get_isNetworkError", &d::IsNetworkError);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::get_isHttpError", &d::IsHttpError);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::get_downloadProgress", &d::GetDownloadProgress);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::get_downloadedBytes", &d::GetDownloadedBytes);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::InternalSetRequestHeader",
                              &d::SetRequestHeader);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::GetResponseHeader", &d::GetResponseHeader);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::InternalGetResponseHeaderKeys",
                              &d::GetResponseHeaderKeys);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::GetUploadHandler", &d::GetUploadHandler);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::set_uploadHandler", &d::SetUploadHandler);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::GetDownloadHandler", &d::GetDownloadHandler);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::get_downloadHandler", &d::GetDownloadHandler);
    RegisterTypedInternalCall("QuarnEngine.Networking.QuarnWebRequest::set_downloadHandler", &d::SetDownloadHandler);
}
