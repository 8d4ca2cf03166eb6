#pragma once
// QuarnEngine.WebDownload: the one-object download. Constructing it starts its request; a
// coroutine that yields it resumes once the request is done; its members hand out the
// response as text, bytes, an asset bundle, headers and an error text.
//
// Fixed texts: the error of a response with code 400 or above is "<code> <reason phrase>";
// LoadInto after a network error logs "Cannot load the downloaded data into a texture: the
// download failed (<error>)", without a handler "Cannot load the downloaded data into a texture:
// the request has no download handler";
// the status entry of the headers is "STATUS" -> "HTTP/1.1 <code> <reason phrase>".
#include <cstdint>
#include "engine/scripting/api/ConditionalYield.h"
#include "engine/scripting/api/Hash128.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/web/scripting/ManagedWebRequest.h"
#include "platform/managed/Dictionary.h"
#include "platform/managed/Encoding.h"

namespace QuarnEngine
{
class WebForm;

class WebDownload : public ConditionalYield
{
    MANAGED_OBJECT(WebDownload)
public:
    typedef managed::Dictionary<managed::Ref<managed::String>, managed::Ref<managed::String>> StringMap;

    explicit WebDownload(managed::String* url);
    WebDownload(managed::String* url, WebForm* form);
    WebDownload(managed::String* url, managed::Array* postData);
    WebDownload(managed::String* url, managed::Array* postData, StringMap* headers);
    WebDownload(managed::String* url, managed::String* name, const Hash128& hash, uint32_t crc);

    static managed::Ref<WebDownload> FromCache(managed::String* url, int32_t version);
    static managed::Ref<WebDownload> FromCacheCrc(managed::String* url, int32_t version, uint32_t crc);
    static managed::Ref<WebDownload> FromCacheHash(managed::String* url, const Hash128& hash);
    static managed::Ref<WebDownload> FromCacheHashCrc(managed::String* url, const Hash128& hash, uint32_t crc);
    static managed::Ref<WebDownload> FromCacheBundle(managed::String* url, const CachedAssetBundle& bundle,
                                                     uint32_t crc);

    int32_t loadPriority = 2;
    managed::Ref<Networking::QuarnWebRequest> request;
    managed::Ref<QuarnEngine::Object> assetBundle;
    managed::Ref<StringMap> responseHeaders;

    bool KeepWaiting() override;
    bool get_keepWaiting() { return KeepWaiting(); }
    bool get_isDone();
    float get_progress();
    float get_uploadProgress();
    int32_t get_downloadedByteCount();
    managed::Ref<managed::String> get_url();
    managed::Ref<managed::String> get_error();
    managed::Ref<managed::String> get_text();
    managed::Ref<managed::Array> get_bytes();
    // A new 2 x 2 texture with the data loaded as an image (marked non-readable for the second);
    // an empty one when the wait fails; null after a network error or without a handler.
    managed::Ref<QuarnEngine::Object> get_texture();
    managed::Ref<QuarnEngine::Object> get_textureMarkedNonReadable();
    void LoadInto(QuarnEngine::Object* texture);
    managed::Ref<QuarnEngine::Object> get_assetBundle();
    managed::Ref<StringMap> get_responseHeaders();
    int32_t get_loadPriority() const { return loadPriority; }
    void set_loadPriority(int32_t value) { loadPriority = value; }
    void Dispose();

    static managed::Ref<managed::String> UrlEscape(managed::String* text);
    static managed::Ref<managed::String> UrlEscapeWith(managed::String* text, managed::Encoding* encoding);
    static managed::Ref<managed::String> UrlUnescape(managed::String* text);
    static managed::Ref<managed::String> UrlUnescapeWith(managed::String* text, managed::Encoding* encoding);

    // The RFC 2616 reason phrase of a code; "" for any code without one (306 included).
    static const char* GetReasonPhrase(int64_t code);
    // The logged error of a result read before a non-file request is done.
    static const char* const kWaitError;

private:
    void Start();
    // True when the result can be read now (a file URL is waited for on the spot).
    bool WaitUntilDoneIfPossible();
    managed::Ref<QuarnEngine::Object> MakeTexture(bool markNonReadable);
};

// Makes the class records in "QuarnEngine.dll" (once).
void RegisterWebDownload();
} // namespace QuarnEngine
