#pragma once
// VideoPlayer (class 328): the component that plays a clip or URL on its game object. It owns
// one playback of the playback layer, one target texture that receives the decoded frames, and
// turns what the playback reports into script events. Its output side (camera planes, render
// texture, material property, aspect placement) is VideoPlayerOutput.cpp, its events
// VideoPlayerEvents.cpp; the video manager drives it once a frame.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/object/Behaviour.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/video/playback/VideoPresentationClock.h"

class AudioSource;
class Camera;
namespace Quarn
{
class Renderer;
}
using Quarn::Renderer;
class RenderTexture;
class Texture;
class VideoClip;
class VideoPlayback;

class VideoPlayer : public Behaviour
{
public:
    enum RenderMode : int32_t
    {
        kCameraFarPlane = 0,
        kCameraNearPlane = 1,
        kRenderTexture = 2,
        kMaterialOverride = 3,
        kAPIOnly = 4,
        kNoOutput = 5,
    };
    enum AspectRatio : int32_t
    {
        kNoScaling = 0,
        kFitVertically = 1,
        kFitHorizontally = 2,
        kFitInside = 3,
        kFitOutside = 4,
        kStretch = 5,
    };
    // The event entries, in the order of the managed method table.
    enum Event : int32_t
    {
        kClockResyncOccurred = 0,
        kErrorReceived = 1,
        kFrameDropped = 2,
        kFrameReady = 3,
        kLoopPointReached = 4,
        kPrepareCompleted = 5,
        kSeekCompleted = 6,
        kStarted = 7,
        kEventCount = 8,
    };

    explicit VideoPlayer(MemLabelId label);
    ~VideoPlayer() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    static void RegisterClass();

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    // Run after Reset when the component is added at run time.
    void ResetToContext() override { ResetToDefaults(); }
    void ResetToDefaults();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferPlayerFields(TransferFunction& transfer);
    void AddToManager() override;
    void RemoveFromManager() override;

    // ---- control (inside the video module)
    void Prepare();
    void Play();
    void Stop();
    // The per-frame step; only the video manager calls it.
    void Update() override;
    bool HasValidSource();
    void OnPrepared();
    void ApplySettings();
    void AttachTimeReference();
    void ConfigureAudioTracks();

    // ---- output (VideoPlayerOutput.cpp)
    void SetupTargetTexture();
    void ReleaseTargetTexture();
    Texture* GetDisplayTexture();
    void UpdateCameraHook(int32_t renderMode);
    void UpdateMaterialBinding(int32_t renderMode);
    static void OnCameraRender(void* player, int32_t event);
    void RenderFrame(float x, float y, float width, float height);
    // The placement of the unit square in fractions of a W x H viewport for a video of vw x vh
    // with the eye offset s: false (all 0) for an aspect mode outside 0-5.
    static bool ComputePlacement(int32_t aspect, float vw, float vh, float W, float H, float s, float& x0, float& y0,
                                 float& wf, float& hf);

    // ---- events (VideoPlayerEvents.cpp)
    void QueueEvent(const ScriptingInvocation& invocation);
    void QueueEventOfKind(Event kind, const char* text = nullptr, double number = 0.0, int64_t index = 0);
    void FlushEvents();
    size_t GetQueuedEventCount() const { return m_EventQueue.size(); }

    // ---- state the manager and the tests read
    VideoPlayback* GetPlayback() const { return m_Playback; }
    bool IsPrepared() const { return m_Prepared; }
    bool IsFirstFrameShown() const { return m_FirstFrameShown; }
    bool IsDeferredStart() const { return m_DeferredStart; }
    void ClearDeferredStart() { m_DeferredStart = false; }
    int32_t GetTargetTextureID() const { return m_TargetTextureID; }
    bool IsTargetTextureBorrowed() const { return m_TargetTextureBorrowed; }
    int32_t GetHookedCameraID() const { return m_HookedCameraID; }
    int32_t GetHookKind() const { return m_HookKind; }
    int32_t GetBoundRendererID() const { return m_BoundRendererID; }
    int32_t GetBoundProperty() const { return m_BoundProperty; }
    VideoReferenceClock& GetExternalClock() { return m_ExternalClock; }

    // ---- serialized settings
    PPtr<VideoClip> m_VideoClip;
    float m_TargetCameraAlpha = 1.0f;
    PPtr<Camera> m_TargetCamera;
    PPtr<RenderTexture> m_TargetTexture;
    int32_t m_TimeReference = 0;
    PPtr<Renderer> m_TargetMaterialRenderer;
    int32_t m_TargetMaterialProperty = -1;
    int32_t m_RenderMode = kNoOutput;
    int32_t m_AspectRatio = kFitHorizontally;
    int32_t m_DataSource = 0;
    float m_PlaybackSpeed = 1.0f;
    int32_t m_AudioOutputMode = 0;
    dynamic_array<PPtr<AudioSource>> m_TargetAudioSources;
    dynamic_array<float> m_DirectAudioVolumes;
    core::string m_Url;
    dynamic_array<bool> m_EnabledAudioTracks;
    dynamic_array<bool> m_DirectAudioMutes;
    uint16_t m_ControlledAudioTrackCount = 0;
    bool m_PlayOnAwake = true;
    bool m_SkipOnDrop = true;
    bool m_Looping = false;
    bool m_WaitForFirstFrame = true;
    bool m_FrameReadyEventEnabled = false;

private:
    void Activate();
    void CreatePlaybackFailed(const char* format, const char* value);

    VideoPlayback* m_Playback = nullptr;
    int32_t m_TargetTextureID = 0;
    Texture* m_TargetTexturePtr = nullptr;
    bool m_TargetTextureBorrowed = false;
    bool m_Prepared = false;
    bool m_FirstFrameShown = false;
    bool m_DeferredStart = false;
    bool m_FailureReported = false;
    int32_t m_HookedCameraID = 0;
    int32_t m_HookKind = 0;
    int32_t m_BoundRendererID = 0;
    int32_t m_BoundProperty = -1;
    VideoReferenceClock m_ExternalClock;
    dynamic_array<ScriptingInvocation> m_EventQueue;
};

// Called with every event a player queues (kind, its text or numbers), before the managed
// invocation is looked at; tests observe the event order through it. Null: none.
typedef void (*VideoPlayerEventProbe)(VideoPlayer& player, int32_t kind, const char* text, double number,
                                      int64_t index);
void SetVideoPlayerEventProbe(VideoPlayerEventProbe probe);
