#pragma once
// One bundle file on its way from the server or the device to a loaded engine bundle: the
// download (a QuarnWebRequest into memory), the write into the local folder within a per-frame
// budget, the asynchronous device load and the download-speed samples. BundleLoader makes the
// requests, keeps them in its list and polls each once per frame; BundleFetchQueue runs their
// downloads. Main thread only.
#include <cstdint>
#include <string>
#include "engine/scripting/api/Hash128.h"
#include "platform/managed/Object.h"

namespace QuarnEngine
{
class Object;
namespace Networking
{
class QuarnWebRequest;
}
} // namespace QuarnEngine

namespace VelmoraRuntime
{
class BundleFetchQueue;
class BundlePathResolver;

class BundleRequest : public managed::Object
{
    MANAGED_OBJECT(BundleRequest)
public:
    BundleRequest();
    ~BundleRequest() override;

    // The queue that runs the download (not owned: it outlives its requests); null for
    // load-only requests.
    BundleFetchQueue* m_Queue = nullptr;
    std::string m_Url;
    managed::Ref<QuarnEngine::Networking::QuarnWebRequest> m_WebRequest;
    bool m_Started = false;
    std::string m_LocalPath;
    managed::Ref<BundlePathResolver> m_Resolver;
    // The engine's asynchronous device load (an AssetBundleCreateRequest), or null.
    managed::Ref<managed::Object> m_LoadOperation;
    std::string m_Name;
    QuarnEngine::Hash128 m_Hash{0, 0, 0, 0};
    float m_StepFraction = 0.05f;
    int32_t m_FailedAttempts = 0;
    int32_t m_MaxAttempts = 6;
    managed::Ref<QuarnEngine::Object> m_Bundle;
    // Empty until the request fails.
    std::string m_Error;
    int32_t m_Kind = 0;
    bool m_DownloadOnly = false;

    uint64_t m_DownloadedBytes = 0;
    float m_DownloadProgress = 0.0f;
    uint64_t m_BytesPerSecond = 0;
    // The speed window.
    float m_SecondsToSample = 0.05f;
    float m_SecondsAccumulated = 0.0f;
    uint64_t m_BytesAccumulated = 0;
    // Set once the queue was told that the download ended while its write waits for the
    // per-frame budget, so it is told only once.
    bool m_QueueReleased = false;

    // Files written per frame: the limit (the asset manager sets it) and this frame's count,
    // which BundleLoader.Update sets back to 0 after each pass.
    static int32_t MaxWritesPerFrame;
    static int32_t WritesThisFrame;
    // Downloads must use https (bundles carry the game's scripts and the transport verifies
    // certificates); this setting lets plain http through (tests, local servers).
    static bool AllowPlainHttp;
    // Whether a URL may be downloaded under the setting above: https always; http only when
    // allowed; no other scheme. An empty URL is let through (it fails in the transport).
    static bool IsAllowedUrl(const std::string& url);

    // The begin step: a new web request for the URL, sent; `Started` set.
    void Begin();
    // The request's update: the download step while a web request runs, else the device-load
    // step.
    void Update();
    // Update, then whether the request has ended (error; download only and written; bundle).
    bool Poll();

    void DownloadStep();
    void DeviceLoadStep();
    void SampleSpeed(uint64_t delta);
    void StartDeviceLoad();
    void ResetSpeedWindow(float seconds);

    bool IsDone() const;
    float GetProgress() const;

    // Time.unscaledDeltaTime, replaceable for tests (null: the engine's value).
    static void SetDeltaTimeSource(float (*source)());

private:
    void Fail(const std::string& text);
    void DisposeWebRequest();
    bool WriteFile(std::string& error);
};

namespace bundlerequest_detail
{
// The bundles the loader's loads gave (a request's device load or a load at once), while they
// stay loaded, by name and hash (an invalid hash: the file without one): the engine refuses a
// second load of the same files, which is no damaged file, and that bundle is the answer.
std::string LoadedKey(const std::string& name, const QuarnEngine::Hash128& hash);
managed::Ref<QuarnEngine::Object> FindLoaded(const std::string& key);
void RememberLoaded(const std::string& key, const managed::Ref<QuarnEngine::Object>& bundle);
} // namespace bundlerequest_detail
} // namespace VelmoraRuntime
