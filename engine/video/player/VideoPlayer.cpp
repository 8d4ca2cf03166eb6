#include "engine/video/player/VideoPlayer.h"

#include <cmath>
#include <cstdio>
#include <type_traits>
#include "engine/audio/AudioSource.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/video/manager/VideoPlaybackMgr.h"
#include "engine/video/playback/VideoDecodeShader.h"
#include "engine/video/playback/VideoPlayback.h"
#include "engine/video/player/VideoClip.h"
#include "engine/video/player/VideoManager.h"

namespace videoplayer_detail
{
Object* ProduceVideoPlayer(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) VideoPlayer(label);
}

VideoPlayer* AsPlayer(void* userData)
{
    return static_cast<VideoPlayer*>(userData);
}
// The platform back end's error callback carries no text of its own.
void OnPlaybackError(void* userData)
{
    AsPlayer(userData)->QueueEventOfKind(VideoPlayer::kErrorReceived, "VideoPlayer playback error");
}
void OnLoopPoint(void* userData)
{
    AsPlayer(userData)->QueueEventOfKind(VideoPlayer::kLoopPointReached);
}
void OnSeekCompleted(void* userData)
{
    AsPlayer(userData)->QueueEventOfKind(VideoPlayer::kSeekCompleted);
}
void OnClockResync(void* userData, double time)
{
    AsPlayer(userData)->QueueEventOfKind(VideoPlayer::kClockResyncOccurred, nullptr, time);
}

template <class TransferFunction>
constexpr bool kIsReadingTransfer = std::is_same_v<TransferFunction, BinaryReadTransfer> ||
                                    std::is_same_v<TransferFunction, SwappedBinaryReadTransfer> ||
                                    std::is_same_v<TransferFunction, TypeTreeReadTransfer>;
} // namespace videoplayer_detail

VideoPlayer::VideoPlayer(MemLabelId label)
    : Behaviour(label),
      m_TargetAudioSources(kMemVideo),
      m_DirectAudioVolumes(kMemVideo),
      m_Url(kMemVideo),
      m_EnabledAudioTracks(kMemVideo),
      m_DirectAudioMutes(kMemVideo),
      m_EventQueue(kMemDynamicArray)
{
    m_ExternalClock.Init();
}

VideoPlayer::~VideoPlayer() = default;

const Type* VideoPlayer::GetTypeRecord() const
{
    return &TypeStorage::VideoPlayer;
}
const Type* VideoPlayer::GetTypeStatic()
{
    return &TypeStorage::VideoPlayer;
}

void VideoPlayer::RegisterClass()
{
    ClassImplementation implementation;
    implementation.factory = videoplayer_detail::ProduceVideoPlayer;
    implementation.size = int32_t(sizeof(VideoPlayer));
    implementation.initializeClass = &CreateVideoManager;
    implementation.cleanupClass = &DestroyVideoManager;
    SetClassImplementation(TypeStorage::VideoPlayer, implementation);
}

// ---- serialization

template <class TransferFunction>
void VideoPlayer::TransferPlayerFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_VideoClip, "m_VideoClip");
        transfer.Transfer(m_TargetCamera, "m_TargetCamera");
        transfer.Transfer(m_TargetTexture, "m_TargetTexture");
        transfer.Transfer(m_TargetMaterialRenderer, "m_TargetMaterialRenderer");
        transfer.Transfer(m_TargetAudioSources, "m_TargetAudioSources");
    }
    else
    {
        transfer.Transfer(m_VideoClip, "m_VideoClip");
        transfer.Transfer(m_TargetCameraAlpha, "m_TargetCameraAlpha");
        transfer.Transfer(m_TargetCamera, "m_TargetCamera");
        transfer.Transfer(m_TargetTexture, "m_TargetTexture");
        transfer.Transfer(m_TimeReference, "m_TimeReference");
        transfer.Transfer(m_TargetMaterialRenderer, "m_TargetMaterialRenderer");
        {
            // The property travels as its name.
            core::string name(kMemVideo);
            if constexpr (!videoplayer_detail::kIsReadingTransfer<TransferFunction>)
            {
                const char* current = m_TargetMaterialProperty != -1 ? FastPropertyName::GetName(m_TargetMaterialProperty)
                                                                     : nullptr;
                if (current != nullptr)
                    name = current;
            }
            transfer.Transfer(name, "m_TargetMaterialProperty");
            if constexpr (videoplayer_detail::kIsReadingTransfer<TransferFunction>)
            {
                if (transfer.DidReadLastProperty())
                {
                    m_TargetMaterialProperty = -1;
                    if (!name.empty())
                        FastPropertyName::Init(m_TargetMaterialProperty, name.c_str());
                }
            }
        }
        transfer.Transfer(m_RenderMode, "m_RenderMode");
        transfer.Transfer(m_AspectRatio, "m_AspectRatio");
        transfer.Transfer(m_DataSource, "m_DataSource");
        transfer.Transfer(m_PlaybackSpeed, "m_PlaybackSpeed");
        transfer.Transfer(m_AudioOutputMode, "m_AudioOutputMode");
        transfer.Transfer(m_TargetAudioSources, "m_TargetAudioSources");
        transfer.Align();
        transfer.Transfer(m_DirectAudioVolumes, "m_DirectAudioVolumes");
        transfer.Align();
        transfer.Transfer(m_Url, "m_Url");
        transfer.Align();
        transfer.Transfer(m_EnabledAudioTracks, "m_EnabledAudioTracks");
        transfer.Align();
        transfer.Transfer(m_DirectAudioMutes, "m_DirectAudioMutes");
        transfer.Align();
        transfer.Transfer(m_ControlledAudioTrackCount, "m_ControlledAudioTrackCount");
        transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake");
        transfer.Transfer(m_SkipOnDrop, "m_SkipOnDrop");
        transfer.Transfer(m_Looping, "m_Looping");
        transfer.Transfer(m_WaitForFirstFrame, "m_WaitForFirstFrame");
        transfer.Transfer(m_FrameReadyEventEnabled, "m_FrameReadyEventEnabled");
    }
}

void VideoPlayer::Transfer(BinaryWriteTransfer& transfer) { TransferPlayerFields(transfer); }
void VideoPlayer::Transfer(BinaryReadTransfer& transfer) { TransferPlayerFields(transfer); }
void VideoPlayer::Transfer(PPtrRemapTransfer& transfer) { TransferPlayerFields(transfer); }
void VideoPlayer::Transfer(TypeTreeBuildTransfer& transfer) { TransferPlayerFields(transfer); }
void VideoPlayer::Transfer(SwappedBinaryReadTransfer& transfer) { TransferPlayerFields(transfer); }
void VideoPlayer::Transfer(TypeTreeReadTransfer& transfer) { TransferPlayerFields(transfer); }

// ---- life cycle

void VideoPlayer::CleanupBeforeDestroy()
{
    VideoPlayback* playback = m_Playback;
    m_Playback = nullptr;
    if (playback != nullptr)
        VideoPlaybackMgr::DestroyPlayback(playback);
    ReleaseTargetTexture();
    // A player destroyed while listed (enabled on an active object) leaves the manager too.
    if (VideoManager* manager = GetVideoManager())
        manager->RemoveVideoPlayer(this);
    UpdateCameraHook(kNoOutput);
    UpdateMaterialBinding(kNoOutput);
    Behaviour::CleanupBeforeDestroy();
}

void VideoPlayer::PostLoad(int mode)
{
    if (GetEnabled() && GetGameObjectPtr() != nullptr && GetGameObject().IsActive())
    {
        if (mode == 3)
        {
            RegisterDecodePasses();
            Activate();
        }
        ApplySettings();
    }
    Behaviour::PostLoad(mode);
}

void VideoPlayer::Activate()
{
    SetupTargetTexture();
    UpdateMaterialBinding(m_RenderMode);
    if (IsPlayMode() && m_PlayOnAwake)
        Play();
}

void VideoPlayer::AddToManager()
{
    if (VideoManager* manager = GetVideoManager())
        manager->AddVideoPlayer(this);
    PostLoad(3);
}

void VideoPlayer::RemoveFromManager()
{
    Stop();
    if (VideoManager* manager = GetVideoManager())
        manager->RemoveVideoPlayer(this);
    UpdateCameraHook(4);
    UpdateMaterialBinding(4);
}

void VideoPlayer::CheckConsistency()
{
    uint32_t count = 0;
    if (m_DataSource != 0)
        count = m_ControlledAudioTrackCount < 64 ? m_ControlledAudioTrackCount : 64;
    else if (VideoClip* clip = m_VideoClip)
        count = clip->GetAudioTrackCount();
    m_ControlledAudioTrackCount = uint16_t(count);
    const size_t keptSources = m_TargetAudioSources.size();
    m_TargetAudioSources.resize_initialized(count);
    for (size_t i = keptSources; i < count; ++i)
        m_TargetAudioSources[i] = PPtr<AudioSource>();
    m_DirectAudioVolumes.resize_initialized(count, 1.0f);
    m_EnabledAudioTracks.resize_initialized(count, true);
    m_DirectAudioMutes.resize_initialized(count, false);
    m_Url = Trim(m_Url, " \t");
}

void VideoPlayer::ResetToDefaults()
{
    Stop();
    m_VideoClip = PPtr<VideoClip>();
    m_TargetCameraAlpha = 1.0f;
    m_TargetCamera = PPtr<Camera>();
    m_TargetTexture = PPtr<RenderTexture>();
    m_TargetMaterialRenderer = PPtr<Renderer>();
    m_TargetMaterialProperty = -1;
    FastPropertyName::Init(m_TargetMaterialProperty, "_MainTex");
    UpdateMaterialBinding(4);
    m_AspectRatio = kFitHorizontally;
    m_DataSource = 0;
    m_PlaybackSpeed = 1.0f;
    m_Url.clear();
    m_TargetAudioSources.clear();
    m_TargetAudioSources.push_back(PPtr<AudioSource>());
    m_DirectAudioVolumes.clear();
    m_DirectAudioVolumes.push_back(1.0f);
    m_EnabledAudioTracks.clear();
    m_EnabledAudioTracks.push_back(true);
    m_DirectAudioMutes.clear();
    m_DirectAudioMutes.push_back(false);
    m_ControlledAudioTrackCount = 1;
    m_PlayOnAwake = true;
    m_SkipOnDrop = true;
    m_Looping = false;
    m_WaitForFirstFrame = true;
    m_FrameReadyEventEnabled = false;
    if (GetGameObjectPtr() != nullptr)
    {
        GameObject& go = GetGameObject();
        if (go.QueryComponent<Renderer>() != nullptr)
            m_RenderMode = kMaterialOverride;
        else if (Camera* camera = go.QueryComponent<Camera>())
        {
            m_RenderMode = kCameraFarPlane;
            m_TargetCamera = PPtr<Camera>(camera);
        }
        else
            m_RenderMode = kRenderTexture;
        if (AudioSource* source = go.QueryComponent<AudioSource>())
        {
            m_AudioOutputMode = 1;
            m_TargetAudioSources[0] = PPtr<AudioSource>(source);
        }
        else
            m_AudioOutputMode = 2;
    }
    else
    {
        m_RenderMode = kAPIOnly;
        m_AudioOutputMode = 1;
    }
}

// ---- control

bool VideoPlayer::HasValidSource()
{
    if (m_DataSource == 0)
        return m_VideoClip.Dereference() != nullptr;
    return m_DataSource == 1 && !m_Url.empty();
}

void VideoPlayer::ApplySettings()
{
    UpdateCameraHook(m_RenderMode);
    UpdateMaterialBinding(m_RenderMode);
    if (m_Playback == nullptr)
        return;
    m_Playback->SetPlaybackSpeedKeepTime(m_PlaybackSpeed);
    m_Playback->SetLoop(m_Looping);
    const uint16_t count = uint16_t(m_DirectAudioVolumes.size());
    for (uint16_t i = 0; i < count; ++i)
    {
        m_Playback->SetDirectAudioVolume(i, m_DirectAudioVolumes[i]);
        m_Playback->SetDirectAudioMute(i, i < m_DirectAudioMutes.size() && m_DirectAudioMutes[i]);
    }
}

void VideoPlayer::CreatePlaybackFailed(const char* format, const char* value)
{
    core::string text(kMemTempAlloc);
    const int length = std::snprintf(nullptr, 0, format, value);
    if (length > 0)
    {
        text.resize(size_t(length) + 1);
        std::snprintf(&text[0], size_t(length) + 1, format, value);
        text.resize(size_t(length));
    }
    QueueEventOfKind(kErrorReceived, text.c_str());
}

void VideoPlayer::Prepare()
{
    namespace d = videoplayer_detail;
    if (m_Playback != nullptr)
        return;
    VideoClip* clip = m_VideoClip;
    if (m_DataSource == 0 && clip != nullptr)
    {
        const StreamedResource& resource = clip->m_ExternalResources;
        const core::string path = clip->GetResourcePath();
        m_Playback = VideoPlaybackMgr::CreatePlaybackForClip(
            path.c_str(), clip->m_OriginalPath.c_str(), resource.offset, resource.size, clip->m_Format, true,
            clip->m_HasSplitAlpha, &d::OnPlaybackError, nullptr, &d::OnLoopPoint, this);
        if (m_Playback == nullptr)
        {
            CreatePlaybackFailed("VideoPlayer cannot play clip [%s]", clip->m_OriginalPath.c_str());
            return;
        }
    }
    else if (m_Url.empty())
    {
        if (clip == nullptr)
            return;
    }
    else if (m_DataSource == 1)
    {
        m_Playback = VideoPlaybackMgr::CreatePlaybackForUrl(m_Url.c_str(), true, &d::OnPlaybackError, nullptr,
                                                            &d::OnLoopPoint, this);
        if (m_Playback == nullptr)
        {
            CreatePlaybackFailed("VideoPlayer cannot play url [%s]", m_Url.c_str());
            return;
        }
    }
    AttachTimeReference();
    ConfigureAudioTracks();
    m_FailureReported = false;
    m_Prepared = false;
    m_FirstFrameShown = false;
    m_DeferredStart = false;
    UpdateCameraHook(m_RenderMode);
}

void VideoPlayer::AttachTimeReference()
{
    if (m_Playback == nullptr)
        return;
    VideoReferenceClock* clock = nullptr;
    if (m_TimeReference == 1)
    {
        if (VideoManager* manager = GetVideoManager())
            clock = &manager->GetGameClock();
    }
    else if (m_TimeReference == 2)
        clock = &m_ExternalClock;
    m_Playback->SetReferenceClock(clock, &videoplayer_detail::OnClockResync, this);
}

void VideoPlayer::ConfigureAudioTracks()
{
    if (m_Playback == nullptr || m_AudioOutputMode == 0)
        return;
    const bool direct = m_Playback->SupportsDirectAudio();
    int enabledCount = 0;
    for (uint16_t i = 0; i < m_ControlledAudioTrackCount; ++i)
    {
        const bool enabled = i < m_EnabledAudioTracks.size() && m_EnabledAudioTracks[i];
        AudioSource* source = nullptr;
        if (m_AudioOutputMode == 1 && i < m_TargetAudioSources.size())
            source = m_TargetAudioSources[i].Dereference();
        bool output = false;
        if (enabled)
            output = m_AudioOutputMode == 1 ? source != nullptr : direct;
        m_Playback->SetAudioTrackTarget(i, output, source);
        if (enabled)
            ++enabledCount;
    }
    if (m_AudioOutputMode == 2 && enabledCount > 0 && !direct)
        WarningString("Direct audio output mode not yet supported for this VideoPlayer backend. Use the AudioSource "
                      "output mode instead.");
}

void VideoPlayer::Play()
{
    if (m_Playback != nullptr && m_Playback->IsPlaying())
        return;
    if (!m_Looping && m_Playback != nullptr)
    {
        const double frame = std::floor(m_Playback->GetTime() * double(m_Playback->GetFrameRate()) + 0.5);
        const uint64_t current = frame > 0.0 ? uint64_t(frame) : 0;
        const uint64_t last = m_Playback->GetFrameCount() - 1;
        if (current >= last)
            m_Playback->SeekWithClock(0.0, &videoplayer_detail::OnSeekCompleted, this);
    }
    Prepare();
    if (m_Playback != nullptr)
    {
        if (!m_Prepared && m_WaitForFirstFrame)
            m_DeferredStart = true;
        else
            m_Playback->PlayWithClock();
        QueueEventOfKind(kStarted);
    }
    VideoPlaybackMgr::NotifyPlayerResumed();
}

void VideoPlayer::Stop()
{
    if (VideoPlayback* playback = m_Playback)
    {
        m_Playback = nullptr;
        m_Prepared = false;
        m_FirstFrameShown = false;
        playback->StopWithClock();
        VideoPlaybackMgr::DestroyPlayback(playback);
    }
    UpdateCameraHook(kNoOutput);
    UpdateMaterialBinding(kNoOutput);
    ReleaseTargetTexture();
}

void VideoPlayer::Update()
{
    if (m_Playback != nullptr)
    {
        if (!m_Prepared)
        {
            if (m_Playback->IsReady())
            {
                m_Prepared = true;
                SetupTargetTexture();
                OnPrepared();
            }
            else if (!m_FailureReported && m_Playback->CannotBecomeReady())
            {
                // Opened, but cut short or damaged before its first picture: said once, as a
                // source that cannot open is.
                m_FailureReported = true;
                VideoClip* clip = m_VideoClip;
                if (m_DataSource == 0 && clip != nullptr)
                    CreatePlaybackFailed("VideoPlayer cannot play clip [%s]", clip->m_OriginalPath.c_str());
                else
                    CreatePlaybackFailed("VideoPlayer cannot play url [%s]", m_Url.c_str());
            }
        }
        else if (GetEnabled() && GetGameObjectPtr() != nullptr && GetGameObject().IsActive())
        {
            if (Texture* target = PPtr<Texture>(m_TargetTextureID).Dereference())
            {
                int64_t frameIndex = -1;
                const bool presented = m_SkipOnDrop ? m_Playback->UpdateTexture(target, frameIndex)
                                                    : m_Playback->UpdateTextureNextFrame(target, frameIndex);
                if (presented)
                {
                    if (!m_FirstFrameShown)
                    {
                        UpdateMaterialBinding(m_RenderMode);
                        m_FirstFrameShown = true;
                    }
                    if (m_FrameReadyEventEnabled)
                        QueueEventOfKind(kFrameReady, nullptr, 0.0, frameIndex);
                }
            }
        }
    }
    FlushEvents();
}

void VideoPlayer::OnPrepared()
{
    ApplySettings();
    if (m_DeferredStart)
        Play();
    QueueEventOfKind(kPrepareCompleted);
}
