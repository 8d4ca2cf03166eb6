#pragma once
// The VR start-up splash: the engine logo on a quad in front of the viewer for a fixed time,
// optionally following the head lazily, faded out, while the first scene loads in the
// background (its activation held until the splash ends). The device steps it once a frame
// and destroys it when Update answers false. Main thread only.
#include <cstdint>
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"

class GameObject;
class LoadSceneOperation;
class Transform;
typedef void (*VRSplashFinishedCallback)(const float* headRotation, const float* offset, const float* velocity);

struct VRSplashSettings
{
    uint32_t followHeadMode = 0;
    uint8_t loadFirstScene = 0;
    float displayDuration = 0.0f;
    float backgroundColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float distance = 0.0f;
    float cameraPosition[3] = {0.0f, 0.0f, 0.0f};
    float fadeDuration = 0.0f;
    uint8_t allowQuit = 0;
};

class VRSplashScreen
{
public:
    // Seconds since start-up by default; tests drive their own clock.
    typedef double (*ClockFunction)();
    static void SetClock(ClockFunction clock);

    explicit VRSplashScreen(const VRSplashSettings& settings);
    virtual ~VRSplashScreen();
    VRSplashScreen(const VRSplashScreen&) = delete;
    VRSplashScreen& operator=(const VRSplashScreen&) = delete;

    // True while the splash goes on.
    bool Update(VRSplashFinishedCallback callback);

    // Width and height factors of a logo of that size (integer aspect rule), times scale.
    static void LogoScale(int32_t width, int32_t height, float scale, float& widthFactor, float& heightFactor);

    GameObject* GetCamera() const;
    GameObject* GetRoot() const;
    bool IsShowing() const { return m_Showing != 0; }
    bool FollowsHead() const { return m_FollowHead != 0; }
    bool LoadsFirstScene() const { return m_LoadFirstScene != 0; }
    bool AllowsQuit() const { return m_AllowQuit != 0; }
    double GetDisplayDuration() const { return m_DisplayDuration; }
    double GetFadeDuration() const { return m_FadeDuration; }
    float GetDistance() const { return m_Distance; }
    const float* GetBackgroundColor() const { return m_BackgroundColor; }
    bool IsStarted() const { return m_Started != 0; }
    double GetFadeStartTime() const { return m_FadeStartTime; }
    double GetEndTime() const { return m_EndTime; }
    float GetFollowFraction() const { return m_FollowFraction; }
    float GetFollowSpeed() const { return m_FollowSpeed; }
    LoadSceneOperation* GetLoadOperation() const { return m_LoadOperation; }

private:
    void ShowLogo(int32_t textureId, float scale);
    void MakeQuad(Transform& parent, int32_t textureId, const Vector3f& position, const Vector3f& scale);
    void FollowHead(VRSplashFinishedCallback callback);
    void Fade(float alpha);
    void DropObjects();

    int32_t m_CameraObject = 0;
    int32_t m_RootObject = 0;
    LoadSceneOperation* m_LoadOperation = nullptr;
    uint8_t m_Started = 0;
    uint8_t m_Showing = 1;
    uint8_t m_LoadFirstScene = 0;
    double m_StartTime = 0.0;
    double m_DisplayDuration = 0.0;
    double m_FadeDuration = 0.0;
    float m_Distance = 0.0f;
    uint8_t m_FollowHead = 0;
    uint8_t m_FollowInitialized = 0;
    float m_FollowFraction = 0.0f;
    float m_FollowSpeed = 0.0f;
    double m_LastUpdateTime = 0.0;
    double m_FadeStartTime = 0.0;
    double m_EndTime = 0.0;
    float m_BackgroundColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t m_AllowQuit = 0;
};
