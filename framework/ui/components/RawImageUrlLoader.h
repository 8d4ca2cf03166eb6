#pragma once
// RawImageUrlLoader shows on its object's RawImage the picture a text names: a web URL (any text
// with "://", downloaded on the scheduler through the engine's web request, TLS always verified)
// or a file path on the device (read whole, at most kMaxFileBytes). A PNG file (by its
// signature) becomes an RGBA32 texture, anything else RGB24; what does not decode, a download
// that fails, yields no texture or answers an HTTP error status, and a missing, unreadable or
// oversized file are logged and empty the image (hidden with AutoShow). A download that finishes after Url changed is dropped.
// The textures the loader made are destroyed when replaced or when it goes away. Main thread.
//
// Other code (the variable binds, game screens) sets a picture with SetUrl; the binds reach it
// through RawImageURLHooks, which registering this class fills.
#include <cstdint>
#include <string>
#include <vector>
#include "engine/ui/core/UIComponentBase.h"
#include "framework/ui/components/RawImageBytes.h"

namespace QuarnEngine
{
class Object;
class Texture;
} // namespace QuarnEngine
namespace UICore
{
class RawImage;
}

namespace VelmoraRuntime
{

class RawImageUrlLoader : public UICore::UIComponentBase
{
    MANAGED_OBJECT(RawImageUrlLoader)
public:
    static constexpr uint64_t kMaxFileBytes = 64ull << 20;
    static const char* const kWebMarker;

    managed::Ref<managed::String> GetUrl() const { return Url; }
    // The same text again does nothing; an empty or null text is only stored.
    void SetUrl(managed::String* url);
    void SetUrlUtf8(const char* url);

    void Awake() override;
    // The show step: nothing shown yet, so the picture made for Url comes back, or Url loads
    // again (or the image hides with AutoShow).
    void OnEnable() override;
    // The clear step: the image is emptied (the picture made for Url is kept for the next show).
    void OnDisable() override;
    void OnDestroy() override;

    void Load(managed::String* text);
    // A texture (or null) that a load produced for the text; dropped when Url moved on.
    void OnDownloaded(managed::String* text, QuarnEngine::Object* texture, bool madeHere);
    // Downloads started and not yet finished.
    int32_t PendingDownloads() const { return m_Pending; }

    managed::Ref<managed::String> Url;
    bool NativeSize = false;
    bool FitAspect = false;
    bool AutoShow = true;
    managed::Ref<UICore::RawImage> Image;
    // The texture on the image that this loader made (destroyed when replaced) and the Url text
    // it was made for (shown again on enable instead of loading again).
    managed::Ref<QuarnEngine::Object> m_Made;
    managed::Ref<managed::String> m_MadeFor;
    int32_t m_Pending = 0;

    void DownloadFinished() { --m_Pending; }
    // The texture when it holds the picture the bytes describe; else destroyed and null.
    QuarnEngine::Object* Checked(QuarnEngine::Object* texture, const RawImageBytesInfo& info, const std::string& what);

private:
    UICore::RawImage* FindImage();
    void Empty();
    void Apply(QuarnEngine::Object* texture, bool clamp);
    void Replace(QuarnEngine::Object* texture);
    void LoadFile(managed::String* text);
};

// The engine's RGBA32 (4) when the bytes carry the PNG signature (bytes 1 to 3 "PNG"; fewer
// than 4 bytes are not PNG), else RGB24 (3).
int32_t RawImageFormatFor(const uint8_t* bytes, size_t size);


// Registers the class in "VelmoraRuntime.dll" and fills the variable binds' RawImageURLHooks.
void RegisterRawImageUrlLoaderClass();
} // namespace VelmoraRuntime
