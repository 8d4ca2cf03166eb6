#pragma once
// The engine's start-up splash: a background (colour, or a slowly zooming sprite), each
// configured logo in turn with fades and optional zoom, optionally the engine logo in a line
// under it, then a half-second fade to the game; plus the development watermark on every frame
// of a development build. Drawn with the device (no camera) once per rendered frame, main
// thread only. Sprites, the built-in engine logo and the GUI texture drawing come through
// EngineSplashHooks (null: the absent path noted at each).
#include <cstdint>
#include "engine/core/math/ColorRGBA.h"

class Texture;
class Material;
class SplashScreenSettings;

struct EngineSplashSprite
{
    Texture* texture = nullptr;
    float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f}; // x, y, width, height in texture units
    float aspect = 1.0f;                    // width / height of the sprite rectangle
};

struct EngineSplashHooks
{
    // The sprite module: a sprite's texture, rectangle and aspect. Null: no sprite resolves.
    bool (*resolveSprite)(int32_t spriteInstanceID, EngineSplashSprite& out) = nullptr;
    // The built-in engine logo sprite ("QuarnSplash-cube.png"), an instance id. Null or 0: not
    // found, and the splash sets nothing more up.
    int32_t (*engineLogoSprite)() = nullptr;
    // The VR device shows its own splash. Null: no VR device.
    bool (*vrShowsOwnSplash)() = nullptr;
    // Seconds since start-up. Null: GetTimeSinceStartup.
    double (*now)() = nullptr;
    // The immediate GUI texture drawing of the watermark (rect x, y, width, height with the
    // height negative, colour). Null: drawn as a textured quad by the splash itself.
    void (*drawGUITexture)(const float rect[4], Texture* texture, const ColorRGBAf& color) = nullptr;
};
EngineSplashHooks& GetEngineSplashHooks();

class EngineSplash
{
public:
    enum State
    {
        kNotStarted = 0,
        kShowingLogos = 1,
        kFadingOut = 2,
        kFinished = 3,
    };

    static EngineSplash& Get();

    void Begin();
    void BeginFadeOut();
    bool IsFadingOrDone() const { return m_State > kShowingLogos; }
    // Advances; true once finished (or, before it began, when the splash is switched off).
    bool IsFinished();
    void SetPaused(bool paused);
    // The watermark, then the splash once begun and until it is finished.
    void DrawFrame();
    void Advance();

    State GetState() const { return m_State; }
    double GetPhaseDuration() const { return m_PhaseDuration; }
    double GetPhaseStart() const { return m_PhaseStart; }
    double GetOverallStart() const { return m_OverallStart; }
    float GetTotalDuration() const { return m_TotalDuration; }
    bool HasEngineLogoLine() const { return m_EngineLogoLine; }
    int32_t GetLogoIndex() const { return m_LogoIndex; }
    bool HasCurrentLogo() const { return m_Logo.texture != nullptr; }
    bool IsShowingEngineLogo() const { return m_ShowingEngineLogo; }
    const ColorRGBAf& GetLogoTint() const { return m_LogoTint; }

    // The background colour adjusted by the overlay opacity (white with a background sprite).
    ColorRGBAf ComputeBackgroundTint(bool hasBackgroundSprite) const;
    // A logo's alpha over its phase [t0, t1] at `now`.
    static float LogoAlpha(double now, double t0, double t1);
    // The fade-out's alpha factor `elapsed` seconds into it.
    static float FadeOutAlpha(double elapsed);

    // Tests: settings other than the player settings' (null: the player settings'), and the
    // state as before Begin.
    void SetSettingsForTests(const SplashScreenSettings* settings) { m_SettingsOverride = settings; }
    void ResetForTests();
    // Drops the material made for the device (before the device goes away).
    void ReleaseResources();

private:
    const SplashScreenSettings* Settings() const;
    double Now() const;
    void StartLogo(int32_t index);
    void ShowEngineLogo();
    void DrawSplash();
    void DrawWatermark();
    void DrawLogo(const float rect[4], const EngineSplashSprite& sprite, const ColorRGBAf& tint, double t0, double t1,
                  float scale, bool zoom, bool anchored, float width, float height);
    void DrawTexturedRect(Texture* texture, const float rect[4], const float uv[4], const ColorRGBAf& color);

    State m_State = kNotStarted;
    double m_PhaseStart = 0.0;
    double m_OverallStart = 0.0;
    double m_PhaseDuration = 0.0;
    bool m_Paused = false;
    double m_PauseMoment = 0.0;
    int32_t m_LogoIndex = -1;
    EngineSplashSprite m_Logo;
    ColorRGBAf m_LogoTint = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    bool m_ShowingEngineLogo = false;
    bool m_OnlyEngineLogo = false;
    int32_t m_EngineLogoID = 0;
    EngineSplashSprite m_EngineLogo;
    float m_BackgroundZoom = 0.0f;
    float m_LogoZoom = 0.0f;
    float m_TotalDuration = 2.0f;
    bool m_EngineLogoLine = false;
    // By instance id: objects can be destroyed under the process-wide splash (shutdown).
    int32_t m_GUIMaterialID = 0;
    int32_t m_WatermarkID = 0;
    bool m_WatermarkLooked = false;
    const SplashScreenSettings* m_SettingsOverride = nullptr;
};

// The client's splash entries, filled from EngineSplash: enabled by the player settings'
// "m_ShowQuarnSplashScreen", begun, finished (advancing), fading or finished, faded out (the
// phase is always half a second), and the clock frozen.
bool IsEngineSplashEnabled();
// The client's start option "-skip-splash-screen": the settings' splash (the engine's and a
// headset's) is never begun, and the first scene loads as when the settings turn it off.
bool IsSplashSkippedByStartOption();
void StartEngineSplash();
bool IsEngineSplashDone();
bool IsEngineSplashPastShowing();
void FadeOutEngineSplash(float seconds);
void SetEngineSplashClockFrozen(bool frozen);
// The rendering step's call right after the frame's scene rendering.
void DrawEngineSplashFrame();
