#pragma once
// The video module's one manager: the players enabled on active game objects, stepped once a
// frame (slot 58) and drawn into their render textures before the cameras (slot 78); the game
// clock that players with time reference 1 follow; the application's pause and resume. It also
// carries the module's registration: both classes, the module callbacks and the two slots.
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/video/playback/VideoPresentationClock.h"

struct ModuleCallbacks;
class VideoPlayer;

class VideoManager : public IVideo
{
public:
    VideoManager();
    ~VideoManager() override;

    void RenderTargets() override;
    void SetPaused(bool paused) override;
    void Update() override;

    void AddVideoPlayer(VideoPlayer* player);
    void RemoveVideoPlayer(VideoPlayer* player);

    VideoReferenceClock& GetGameClock() { return m_GameClock; }
    const dynamic_array<VideoPlayer*>& GetPlayers() const { return m_Players; }
    const dynamic_array<VideoPlayer*>& GetPausedPlayers() const { return m_PausedPlayers; }
    double GetLastRealtime() const { return m_LastRealtime; }

private:
    dynamic_array<VideoPlayer*> m_Players;
    dynamic_array<VideoPlayer*> m_PausedPlayers;
    double m_LastRealtime;
    VideoReferenceClock m_GameClock;
};

// The module's manager between class initialisation and clean-up (null otherwise).
VideoManager* GetVideoManager();
// The class-initialisation and clean-up hooks of the VideoPlayer class.
void CreateVideoManager();
void DestroyVideoManager();

// The two type records (classes 329 and 328).
void RegisterVideoClasses();
// The initialise entry fills player-loop slots 58 and 78; the clean-up entry clears slot 78.
void RegisterVideoModuleCallbacks(ModuleCallbacks& callbacks);
// The two slot functions (slot 78 draws only with player rendering on and a device that can).
void VideoUpdateSlot();
void VideoRenderSlot();
