#pragma once
// The scripting-side web request and its handlers (namespace "QuarnEngine.Networking") and
// WebRequestUtils ("QuarnEngineInternal"). Each object's first field is the handle of its
// native counterpart; the native work happens behind the calls of WebRequestBindings.
//
// WebRequestUtils' fixed values: the base URL is "http://localhost/"; "file://" and "jar:file"
// URLs pass through unchanged (to the transport as written); a bare domain is text of
// letters, digits, '-' and '.' holding a '.' before any '/', ':', '?' or '#' (it takes the base's
// scheme); "%" is the escape marker: a URL holding it keeps the escapes it was given (the
// display text, with what a URL cannot carry escaped again), any other gets its absolute,
// escaped text.
#include <cstdint>
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/Hash128.h"
#include "platform/managed/Dictionary.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
class WebForm;

// The cached-bundle record: a name and a 128-bit hash.
struct CachedAssetBundle
{
    managed::Ref<managed::String> m_Name;
    Hash128 m_Hash{0, 0, 0, 0};
    managed::Ref<managed::String> get_name() const { return m_Name; }
    Hash128 get_hash() const { return m_Hash; }
};

namespace Networking
{
class QuarnWebRequest;

// A string dictionary whose keys match without regard to ASCII letter case; the stored keys
// keep the case they were added with. Its class record derives from Dictionary<String,String>
// and carries its own key members, so managed callers find the case-insensitive ones first.
class CaseInsensitiveStringDictionary
    : public managed::Dictionary<managed::Ref<managed::String>, managed::Ref<managed::String>>
{
    MANAGED_OBJECT(CaseInsensitiveStringDictionary)
public:
    typedef managed::Dictionary<managed::Ref<managed::String>, managed::Ref<managed::String>> Base;
    explicit CaseInsensitiveStringDictionary(int32_t capacity = 0) : Base(capacity) {}

    // Raises ArgumentException for a key already present in any case.
    void Add(const managed::Ref<managed::String>& key, const managed::Ref<managed::String>& value);
    void Set(const managed::Ref<managed::String>& key, const managed::Ref<managed::String>& value);
    managed::Ref<managed::String> Get(const managed::Ref<managed::String>& key) const;
    bool TryGetValue(const managed::Ref<managed::String>& key, managed::Ref<managed::String>& value) const;
    bool ContainsKey(const managed::Ref<managed::String>& key) const;
    bool Remove(const managed::Ref<managed::String>& key);

    managed::Ref<managed::Object> GetItemObject(managed::Object* key) override;
    void SetItemObject(managed::Object* key, managed::Object* value) override;
    void AddObject(managed::Object* key, managed::Object* value) override;
    bool ContainsObject(managed::Object* key) override;
    void RemoveObject(managed::Object* key) override;

private:
    // The stored key equal to `key` ignoring case, or `key` itself when none is.
    managed::Ref<managed::String> StoredKey(const managed::Ref<managed::String>& key) const;
};

class DownloadHandler : public managed::Object
{
    MANAGED_OBJECT(DownloadHandler)
public:
    // Released on the main thread, where native handlers are destroyed.
    DownloadHandler() { SetFlags(kFlagReleaseOnMainThread); }
    void* nativeHandler = nullptr;

    virtual managed::Ref<managed::Array> ReadData() { return nullptr; }
    // The data decoded by the response's charset (UTF-8 when none is named or recognised).
    virtual managed::Ref<managed::String> ReadText();

    managed::Ref<managed::Array> get_data() { return ReadData(); }
    managed::Ref<managed::String> get_text() { return ReadText(); }
    managed::Ref<managed::String> GetContentType();

    void Dispose();
    void InternalDestroy();

    // The callbacks the script-fed service looks up by name; no handler here overrides them.
    virtual bool ReceiveData(managed::Array*, int32_t) { return true; }
    virtual float GetProgress() { return 0.0f; }
    virtual void CompleteContent() {}
    virtual void ReceiveContentLength(int32_t) {}

    // The strict lookup of a request's handler of kind T: a null request raises
    // NullReferenceException, an unfinished one and one with a network error (its error as
    // the message) InvalidOperationException, a handler of another kind InvalidCastException.
    template <typename T>
    static managed::Ref<T> GetChecked(QuarnWebRequest* request)
    {
        managed::Ref<DownloadHandler> handler = GetCheckedHandler(request, T::StaticClass());
        return managed::Ref<T>(static_cast<T*>(handler.Get()));
    }
    static managed::Ref<DownloadHandler> GetCheckedHandler(QuarnWebRequest* request, managed::Class* kind);

    // The charset named in a content type: the text after "charset" (any case) and the next
    // '=', cut at the first ';', trimmed of white space and quotes. Empty when none.
    static std::u16string ExtractCharset(std::u16string_view contentType);

protected:
    void Finalize() override;
};

class DownloadHandlerBuffer : public DownloadHandler
{
    MANAGED_OBJECT(DownloadHandlerBuffer)
public:
    DownloadHandlerBuffer();
    managed::Ref<managed::Array> ReadData() override;
    static managed::Ref<managed::String> ContentOf(QuarnWebRequest* request);
};

class DownloadHandlerAssetBundle : public DownloadHandler
{
    MANAGED_OBJECT(DownloadHandlerAssetBundle)
public:
    DownloadHandlerAssetBundle(managed::String* url, managed::String* name, const Hash128& hash, uint32_t crc);
    managed::Ref<managed::Array> ReadData() override;
    managed::Ref<managed::String> ReadText() override;
    managed::Ref<QuarnEngine::Object> get_assetBundle();
    static managed::Ref<QuarnEngine::Object> ContentOf(QuarnWebRequest* request);
};

class DownloadHandlerAudioClip : public DownloadHandler
{
    MANAGED_OBJECT(DownloadHandlerAudioClip)
public:
    DownloadHandlerAudioClip(managed::String* url, int32_t audioType);
    managed::Ref<managed::Array> ReadData() override;
    managed::Ref<managed::String> ReadText() override;
};

// A download decoded into a texture. The texture module decodes on the request's worker and
// uploads on the main thread (engine/webrequest/DownloadHandlerTexture.h); `texture` takes
// that texture once, and after it is gone makes a new 2 x 2 texture from the data again.
class DownloadHandlerTexture : public DownloadHandler
{
    MANAGED_OBJECT(DownloadHandlerTexture)
public:
    DownloadHandlerTexture();
    explicit DownloadHandlerTexture(bool readable);
    managed::Ref<QuarnEngine::Object> mTexture;
    bool nativeTextureTaken = false;
    bool markNonReadable = false;

    managed::Ref<managed::Array> ReadData() override;
    managed::Ref<QuarnEngine::Object> get_texture();
    static managed::Ref<QuarnEngine::Object> ContentOf(QuarnWebRequest* request);
};

class UploadHandler : public managed::Object
{
    MANAGED_OBJECT(UploadHandler)
public:
    UploadHandler() { SetFlags(kFlagReleaseOnMainThread); }
    void* nativeHandler = nullptr;

    virtual void set_contentType(managed::String* value) = 0;
    void Dispose();
    void InternalDestroy();

protected:
    void Finalize() override;
};

class UploadHandlerRaw : public UploadHandler
{
    MANAGED_OBJECT(UploadHandlerRaw)
public:
    // Null data: a handler without payload; an empty array is refused natively.
    explicit UploadHandlerRaw(managed::Array* data);
    void set_contentType(managed::String* value) override;
};

class QuarnWebRequest : public managed::Object
{
    MANAGED_OBJECT(QuarnWebRequest)
public:
    enum Method : int32_t
    {
        kGet = 0,
        kPost = 1,
        kPut = 2,
        kHead = 3,
        kCustom = 4,
    };

    QuarnWebRequest(managed::String* url, managed::String* method);
    QuarnWebRequest(managed::String* url, managed::String* method, DownloadHandler* downloadHandler,
                    UploadHandler* uploadHandler);

    void* nativeRequest = nullptr;
    bool ownsDownloadHandler = false;
    bool ownsUploadHandler = false;

    static managed::Ref<QuarnWebRequest> Get(managed::String* url);
    static managed::Ref<QuarnWebRequest> FetchAssetBundle(managed::String* url, const CachedAssetBundle& cachedBundle,
                                                          uint32_t crc);
    static managed::Ref<QuarnWebRequest> Put(managed::String* url, managed::Array* bytes);
    static managed::Ref<QuarnWebRequest> Post(managed::String* url, WebForm* form);

    managed::Ref<managed::String> get_url();
    void set_url(managed::String* value);
    void set_method(managed::String* value);
    void SetHeader(managed::String* name, managed::String* value);
    managed::Ref<managed::String> GetResponseHeader(managed::String* name);
    managed::Ref<CaseInsensitiveStringDictionary> AllResponseHeaders();
    managed::Ref<AsyncOperation> BeginSend();

    managed::Ref<managed::String> get_error();
    int64_t get_responseCode();
    float get_uploadProgress();
    float get_downloadProgress();
    uint64_t get_downloadedBytes();
    bool get_isDone();
    bool get_isNetworkError();
    bool get_isHttpError();
    managed::Ref<DownloadHandler> get_downloadHandler();
    void set_downloadHandler(DownloadHandler* value);
    managed::Ref<UploadHandler> GetUploadHandler();
    void set_uploadHandler(UploadHandler* value);
    bool get_ownsDownloadHandler() const { return ownsDownloadHandler; }
    void set_ownsDownloadHandler(bool value) { ownsDownloadHandler = value; }
    bool get_ownsUploadHandler() const { return ownsUploadHandler; }
    void set_ownsUploadHandler(bool value) { ownsUploadHandler = value; }

    void Dispose();

protected:
    void Finalize() override;

private:
    void InternalCreate();
    void InternalDestroy();
    void DisposeHandlers();
    void SetMethodNumber(int32_t method);
};

} // namespace Networking
} // namespace QuarnEngine

namespace QuarnEngineInternal
{
class WebRequestUtils
{
public:
    static const char* const kBaseUrl;
    // The absolute URI of the redirect target; a malformed one raises UriFormatException.
    static managed::Ref<managed::String> RedirectTo(managed::String* baseUri, managed::String* redirectUri);
    // The URL a request stores for a URL a script assigns.
    static managed::Ref<managed::String> MakeInitialUrl(managed::String* targetUrl, managed::String* localUrl);
    static bool IsBareDomain(std::u16string_view text);
    static managed::Ref<managed::String> EscapeDisplayText(const managed::String* text);
};
} // namespace QuarnEngineInternal

namespace QuarnEngine
{
// Makes the class records in "QuarnEngine.dll" (once; the bindings are registered apart).
void RegisterManagedWebRequest();

// Textures from downloaded bytes through the texture module's web hooks: a new 2 x 2 texture
// (`data` loaded into it as an encoded image unless null; null without the texture module),
// and loading into a script's texture (false when it is not a live texture or nothing loaded).
managed::Ref<QuarnEngine::Object> NewDownloadTexture(managed::Array* data, bool markNonReadable);
bool LoadDownloadIntoTexture(QuarnEngine::Object* texture, managed::Array* data, bool markNonReadable);
} // namespace QuarnEngine
