#include "engine/video/player/VideoManager.h"

#include <algorithm>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/video/manager/VideoClipPlayback.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/services/PlayerServiceHooks.h"
#include "engine/video/manager/VideoPlaybackMgr.h"
#include "engine/video/playback/VideoDecodeShader.h"
#include "engine/video/playback/VideoPlayback.h"
#include "engine/video/platform/AVFoundationVideoPlayback.h"
#include "engine/video/player/VideoClip.h"
#include "engine/video/player/VideoPlayer.h"

namespace videomanager_detail
{
VideoManager* g_Manager = nullptr;
// The engine's list run at shutdown before the scene objects are destroyed.
const int kWillDestroyAllObjectsCallbacks = 18;

void SetVideoPausedFromPlayer(bool paused)
{
    if (IVideo* video = GetIVideo())
        video->SetPaused(paused);
}

void ModuleLateStart() {}
void ModuleStart()
{
    // Clips of the platform's container types play through the platform player.
    SetVideoNativePlaybackFactory(&GetAVFoundationPlaybackFactory());
    PlayerLoopCallbacks[kVideoUpdate] = &VideoUpdateSlot;
    PlayerLoopCallbacks[kVideoLateUpdate] = &VideoRenderSlot;
}
void ModuleStop()
{
    PlayerLoopCallbacks[kVideoLateUpdate] = nullptr;
    SetVideoNativePlaybackFactory(nullptr);
    VideoClipPlayback::StopOpenJobs();
}

bool Contains(const dynamic_array<VideoPlayer*>& list, VideoPlayer* player)
{
    return std::find(list.begin(), list.end(), player) != list.end();
}
void EraseFrom(dynamic_array<VideoPlayer*>& list, VideoPlayer* player)
{
    auto it = std::find(list.begin(), list.end(), player);
    if (it != list.end())
        list.erase(it);
}
} // namespace videomanager_detail

VideoManager::VideoManager() : m_Players(kMemVideo), m_PausedPlayers(kMemVideo), m_LastRealtime(-1.0)
{
    m_GameClock.Init();
}

VideoManager::~VideoManager() = default;

void VideoManager::AddVideoPlayer(VideoPlayer* player)
{
    if (player == nullptr || videomanager_detail::Contains(m_Players, player))
    {
        WarningString("VideoManager::AddVideoPlayer() : Invalid VideoPlayer");
        return;
    }
    m_Players.push_back(player);
}

void VideoManager::RemoveVideoPlayer(VideoPlayer* player)
{
    videomanager_detail::EraseFrom(m_Players, player);
    videomanager_detail::EraseFrom(m_PausedPlayers, player);
}

void VideoManager::Update()
{
    const double now = GetVideoRealtime();
    if (m_LastRealtime < 0.0)
        m_LastRealtime = now;
    const double dt = now - m_LastRealtime;
    m_LastRealtime = now;
    m_GameClock.Advance(dt);
    VideoPlaybackMgr::UpdateAllPlaybacks();
    // A player's update may remove players (events reach scripts that disable them): walk by
    // index and look at the list again each step.
    for (size_t i = 0; i < m_Players.size(); ++i)
    {
        VideoPlayer* player = m_Players[i];
        player->Update();
        if (i < m_Players.size() && m_Players[i] != player)
            --i;
    }
}

void VideoManager::RenderTargets()
{
    for (size_t i = 0; i < m_Players.size(); ++i)
    {
        VideoPlayer* player = m_Players[i];
        if (player->m_RenderMode != VideoPlayer::kRenderTexture || player->IsTargetTextureBorrowed())
            continue;
        if (RenderTexture* target = player->m_TargetTexture.Dereference())
            player->RenderFrame(0.0f, 0.0f, float(target->GetDataWidth()), float(target->GetDataHeight()));
    }
}

void VideoManager::SetPaused(bool paused)
{
    if (paused)
    {
        for (VideoPlayer* player : m_Players)
        {
            VideoPlayback* playback = player->GetPlayback();
            if (playback == nullptr || !playback->IsPlaying())
                continue;
            playback->PauseWithClock();
            player->ClearDeferredStart();
            if (player->IsAddedToManager() && !videomanager_detail::Contains(m_PausedPlayers, player))
                m_PausedPlayers.push_back(player);
        }
        VideoPlaybackMgr::NotifyPlayerPaused();
        const TimeManager* time = GetTimeManagerPtr();
        m_GameClock.SetTime(m_GameClock.GetTime() + double(time != nullptr ? time->GetDeltaTime() : 0.0f));
        return;
    }
    // Play may remove a player (a failed restart does not), so the list is copied first.
    dynamic_array<VideoPlayer*> resumed(m_PausedPlayers);
    m_PausedPlayers.clear_dealloc();
    for (VideoPlayer* player : resumed)
        player->Play();
    VideoPlaybackMgr::NotifyPlayerResumed();
    m_GameClock.Resume();
    m_LastRealtime = -1.0;
}

VideoManager* GetVideoManager()
{
    return videomanager_detail::g_Manager;
}

void CreateVideoManager()
{
    namespace d = videomanager_detail;
    if (d::g_Manager != nullptr)
        return;
    d::g_Manager = QUARN_NEW(VideoManager, kMemVideo)();
    SetIVideo(d::g_Manager);
    GetPlayerServiceHooks().setVideoPaused = &d::SetVideoPausedFromPlayer;
    CallbackArray& shutdown = EngineCallbacks::Get()[d::kWillDestroyAllObjectsCallbacks];
    // Kept once across repeated start-ups.
    shutdown.Unregister(&ReleaseDecodePasses);
    shutdown.Register(&ReleaseDecodePasses);
}

void DestroyVideoManager()
{
    namespace d = videomanager_detail;
    if (GetIVideo() == d::g_Manager)
        SetIVideo(nullptr);
    if (GetPlayerServiceHooks().setVideoPaused == &d::SetVideoPausedFromPlayer)
        GetPlayerServiceHooks().setVideoPaused = nullptr;
    QUARN_DELETE(d::g_Manager, kMemVideo);
    d::g_Manager = nullptr;
}

void VideoUpdateSlot()
{
    if (VideoManager* manager = GetVideoManager())
        manager->Update();
}

void VideoRenderSlot()
{
    if (!IsPlayerRenderingEnabled() || !IsGfxDevice() || !GetGfxDevice()->IsValidState())
        return;
    if (IVideo* video = GetIVideo())
        video->RenderTargets();
}

void RegisterVideoClasses()
{
    VideoClip::RegisterClass();
    VideoPlayer::RegisterClass();
}

void RegisterVideoModuleCallbacks(ModuleCallbacks& callbacks)
{
    callbacks.initializeLate.Register(&videomanager_detail::ModuleLateStart);
    callbacks.initialize.Register(&videomanager_detail::ModuleStart);
    callbacks.cleanup.Register(&videomanager_detail::ModuleStop);
}

static void RegisterVideoClassesAtStartup(void*)
{
    RegisterVideoClasses();
}
static RegisterRuntimeInitializeAndCleanup s_VideoClassRegistration(RegisterVideoClassesAtStartup, nullptr);
