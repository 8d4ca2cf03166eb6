#include "engine/graphics/renderer/EngineSplash.h"

#include <algorithm>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsHelper.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/ClassTypes.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/BuiltinResourceManager.h"
#include "engine/player/settings/PlayerSettings.h"

namespace enginesplash_detail
{
EngineSplashHooks g_Hooks;
const double kFadeOutSeconds = 0.5;
const float kMinimumLogoSeconds = 2.0f;

bool Resolve(int32_t id, EngineSplashSprite& out)
{
    out = EngineSplashSprite();
    return id != 0 && g_Hooks.resolveSprite != nullptr && g_Hooks.resolveSprite(id, out) && out.texture != nullptr;
}

void ScreenSize(GfxDevice& device, float& width, float& height)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
    {
        width = float(screen->GetWidth());
        height = float(screen->GetHeight());
        return;
    }
    const RectInt viewport = device.GetViewport();
    width = float(viewport.width);
    height = float(viewport.height);
}
} // namespace enginesplash_detail

EngineSplashHooks& GetEngineSplashHooks()
{
    return enginesplash_detail::g_Hooks;
}

EngineSplash& EngineSplash::Get()
{
    static EngineSplash splash;
    return splash;
}

bool IsEngineSplashEnabled()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->GetSplashScreenSettings().GetShowSplashScreen();
}

bool IsSplashSkippedByStartOption()
{
    return HasCommandLineArgument("skip-splash-screen");
}

void StartEngineSplash()
{
    EngineSplash::Get().Begin();
}

bool IsEngineSplashDone()
{
    return EngineSplash::Get().IsFinished();
}

bool IsEngineSplashPastShowing()
{
    return EngineSplash::Get().IsFadingOrDone();
}

void FadeOutEngineSplash(float)
{
    EngineSplash::Get().BeginFadeOut();
}

void SetEngineSplashClockFrozen(bool frozen)
{
    EngineSplash::Get().SetPaused(frozen);
}

void DrawEngineSplashFrame()
{
    EngineSplash::Get().DrawFrame();
}

const SplashScreenSettings* EngineSplash::Settings() const
{
    if (m_SettingsOverride != nullptr)
        return m_SettingsOverride;
    PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? &settings->GetSplashScreenSettings() : nullptr;
}

double EngineSplash::Now() const
{
    return enginesplash_detail::g_Hooks.now != nullptr ? enginesplash_detail::g_Hooks.now() : GetTimeSinceStartup();
}

void EngineSplash::ResetForTests()
{
    ReleaseResources();
    const SplashScreenSettings* keep = m_SettingsOverride;
    *this = EngineSplash();
    m_SettingsOverride = keep;
}

void EngineSplash::ReleaseResources()
{
    if (Material* material = PPtr<Material>(m_GUIMaterialID).Dereference())
        DeleteObject(material);
    m_GUIMaterialID = 0;
    m_WatermarkID = 0;
    m_WatermarkLooked = false;
}

void EngineSplash::Begin()
{
    namespace d = enginesplash_detail;
    const SplashScreenSettings* s = Settings();
    m_State = kShowingLogos;
    m_PhaseStart = m_OverallStart = Now();
    m_PhaseDuration = 0.0;
    m_LogoIndex = -1;
    m_Logo = EngineSplashSprite();
    m_ShowingEngineLogo = false;
    m_OnlyEngineLogo = false;
    m_EngineLogoLine = false;
    const int32_t animation = s != nullptr ? s->m_SplashScreenAnimation : 0;
    m_BackgroundZoom = animation == 1 ? 0.2f : animation == 2 && s != nullptr ? s->m_SplashScreenBackgroundAnimationZoom : 0.0f;
    m_LogoZoom = animation == 1 ? 0.6f : animation == 2 && s != nullptr ? s->m_SplashScreenLogoAnimationZoom : 0.0f;
    m_EngineLogoID = d::g_Hooks.engineLogoSprite != nullptr ? d::g_Hooks.engineLogoSprite() : 0;
    if (!d::Resolve(m_EngineLogoID, m_EngineLogo))
        return;
    float total = 0.0f;
    bool listHasEngineLogo = false;
    if (s != nullptr)
        for (const SplashScreenLogo& logo : s->m_SplashScreenLogos)
        {
            total += std::max(logo.duration, d::kMinimumLogoSeconds);
            listHasEngineLogo = listHasEngineLogo || logo.logo == m_EngineLogoID;
        }
    m_TotalDuration = std::max(total, d::kMinimumLogoSeconds);
    const bool showEngineLogo = s != nullptr && s->m_ShowQuarnSplashLogo;
    m_EngineLogoLine = showEngineLogo && !listHasEngineLogo;
    if (s != nullptr && s->m_SplashScreenLogos.empty() && showEngineLogo)
    {
        m_OnlyEngineLogo = true;
        m_EngineLogoLine = false;
    }
    StartLogo(0);
}

void EngineSplash::ShowEngineLogo()
{
    const SplashScreenSettings* s = Settings();
    m_Logo = m_EngineLogo;
    m_ShowingEngineLogo = true;
    const float tone = s != nullptr && s->m_SplashScreenLogoStyle == 0 ? 0.0f : 1.0f;
    m_LogoTint = ColorRGBAf(tone, tone, tone, 1.0f);
}

void EngineSplash::StartLogo(int32_t index)
{
    namespace d = enginesplash_detail;
    const SplashScreenSettings* s = Settings();
    m_LogoIndex = index;
    m_Logo = EngineSplashSprite();
    m_ShowingEngineLogo = false;
    m_LogoTint = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    if (m_OnlyEngineLogo)
    {
        if (index == 0)
        {
            ShowEngineLogo();
            m_PhaseDuration = d::kMinimumLogoSeconds;
        }
        return;
    }
    const int32_t count = s != nullptr ? int32_t(s->m_SplashScreenLogos.size()) : 0;
    if (index < 0 || index >= count)
        return;
    const SplashScreenLogo& logo = s->m_SplashScreenLogos[size_t(index)];
    if (logo.logo != 0 && logo.logo == m_EngineLogoID)
        ShowEngineLogo();
    else
        d::Resolve(logo.logo, m_Logo);
    m_PhaseDuration = std::max(logo.duration, d::kMinimumLogoSeconds);
}

void EngineSplash::Advance()
{
    namespace d = enginesplash_detail;
    if (m_Paused)
        return;
    if (m_State == kNotStarted)
    {
        Begin();
        return;
    }
    if (m_State == kFinished)
        return;
    const double now = Now();
    if (now - m_PhaseStart < m_PhaseDuration)
        return;
    if (m_State == kShowingLogos)
    {
        const SplashScreenSettings* s = Settings();
        const int32_t count = m_OnlyEngineLogo ? 1 : s != nullptr ? int32_t(s->m_SplashScreenLogos.size()) : 0;
        if (m_LogoIndex + 1 < count)
            StartLogo(m_LogoIndex + 1);
        else
        {
            m_LogoIndex = count;
            m_Logo = EngineSplashSprite();
            m_State = kFadingOut;
            m_PhaseDuration = d::kFadeOutSeconds;
        }
    }
    else if (m_State == kFadingOut)
        m_State = kFinished;
    m_PhaseStart = now;
}

void EngineSplash::BeginFadeOut()
{
    m_State = kFadingOut;
    m_PhaseDuration = enginesplash_detail::kFadeOutSeconds;
    m_PhaseStart = Now();
}

bool EngineSplash::IsFinished()
{
    if (m_State != kNotStarted)
    {
        Advance();
        return m_State == kFinished;
    }
    const SplashScreenSettings* s = Settings();
    return s == nullptr || !s->GetShowSplashScreen();
}

void EngineSplash::SetPaused(bool paused)
{
    const double now = Now();
    if (paused && !m_Paused)
        m_PauseMoment = now;
    else if (!paused && m_Paused)
        m_PhaseStart += now - m_PauseMoment;
    m_Paused = paused;
}

ColorRGBAf EngineSplash::ComputeBackgroundTint(bool hasBackgroundSprite) const
{
    if (hasBackgroundSprite)
        return ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    const SplashScreenSettings* s = Settings();
    if (s == nullptr)
        return ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f);
    ColorRGBAf c = s->m_SplashScreenBackgroundColor;
    const float o = std::max(s->m_SplashScreenOverlayOpacity, 0.0f);
    if (o <= 0.0f)
        return c;
    if (s->m_SplashScreenLogoStyle == 1)
    {
        const float m = std::max(c.r, std::max(c.g, c.b));
        if (m > 0.5f)
        {
            const float k = (1.0f - 0.5f / m) * o;
            c = ColorRGBAf(c.r * (1.0f - k), c.g * (1.0f - k), c.b * (1.0f - k), k + c.a * (1.0f - k));
        }
    }
    else
    {
        const float n = std::min(c.r, std::min(c.g, c.b));
        if (n < 0.5f)
        {
            const float k = (1.0f - 0.5f / (1.0f - n)) * o;
            c = ColorRGBAf(k + c.r * (1.0f - k), k + c.g * (1.0f - k), k + c.b * (1.0f - k), k + c.a * (1.0f - k));
        }
    }
    return c;
}

float EngineSplash::LogoAlpha(double now, double t0, double t1)
{
    return float(std::clamp(std::min(now - t0, t1 - now) / 0.8, 0.0, 1.0));
}

float EngineSplash::FadeOutAlpha(double elapsed)
{
    const double t = std::clamp(2.0 * std::min(elapsed, 0.5), 0.0, 1.0);
    return float(1.0 - (3.0 * t * t - 2.0 * t * t * t));
}

// ---- drawing

void EngineSplash::DrawFrame()
{
    DrawWatermark();
    // Only a splash that start-up began is drawn: frames rendered without the client's start-up
    // (tools, tests of the render paths) are never covered by it.
    if (m_State == kNotStarted || IsFinished())
        return;
    DrawSplash();
}

void EngineSplash::DrawTexturedRect(Texture* texture, const float rect[4], const float uv[4], const ColorRGBAf& color)
{
    GfxDevice* device = GetGfxDevice();
    GlobalShaderState* state = GlobalShaderState::Get();
    if (device == nullptr || texture == nullptr || state == nullptr)
        return;
    Material* material = PPtr<Material>(m_GUIMaterialID).Dereference();
    if (material == nullptr)
    {
        ScriptMapper* mapper = GetScriptMapper();
        Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/Internal-GUITexture") : nullptr;
        material = shader != nullptr ? Material::CreateMaterial(shader, 61) : nullptr;
        if (material == nullptr)
            return;
        m_GUIMaterialID = material->GetInstanceID();
    }
    material->SetTexture(FastPropertyName::FromName("_MainTex"), texture);
    const int32_t channels = material->SetPass(0, *state);
    if (channels == -1)
        return;
    // The shader doubles the colour.
    device->ImmediateBegin(kPrimitiveQuads, uint32_t(channels));
    device->ImmediateColor(color.r * 0.5f, color.g * 0.5f, color.b * 0.5f, color.a * 0.5f);
    const float x0 = rect[0], y0 = rect[1], x1 = rect[0] + rect[2], y1 = rect[1] + rect[3];
    const float u0 = uv[0], v0 = uv[1], u1 = uv[0] + uv[2], v1 = uv[1] + uv[3];
    device->ImmediateTexCoordAll(u0, v0, 0.0f);
    device->ImmediateVertex(x0, y0, 0.1f);
    device->ImmediateTexCoordAll(u0, v1, 0.0f);
    device->ImmediateVertex(x0, y1, 0.1f);
    device->ImmediateTexCoordAll(u1, v1, 0.0f);
    device->ImmediateVertex(x1, y1, 0.1f);
    device->ImmediateTexCoordAll(u1, v0, 0.0f);
    device->ImmediateVertex(x1, y0, 0.1f);
    device->ImmediateEnd();
}

void EngineSplash::DrawLogo(const float rect[4], const EngineSplashSprite& sprite, const ColorRGBAf& tint, double t0,
                            double t1, float scale, bool zoom, bool anchored, float, float)
{
    if (sprite.texture == nullptr)
        return;
    const double now = Now();
    const float alpha = LogoAlpha(now, t0, t1);
    if (alpha <= 0.0f)
        return;
    float factor = scale;
    if (zoom)
        factor /= float((t1 - now) * m_LogoZoom * 0.05 + 1.0);
    // Fitted into the scaled rectangle keeping the logo's aspect.
    float w = rect[2] * factor, h = rect[3] * factor;
    const float aspect = sprite.aspect > 0.0f ? sprite.aspect : 1.0f;
    if (w / h > aspect)
        w = h * aspect;
    else
        h = w / aspect;
    const float x = rect[0] + (rect[2] - w) * 0.5f;
    const float y = anchored ? rect[1] : rect[1] + (rect[3] - h) * 0.5f;
    const float target[4] = {x, y, w, h};
    DrawTexturedRect(sprite.texture, target, sprite.uv, ColorRGBAf(tint.r, tint.g, tint.b, alpha));
}

void EngineSplash::DrawSplash()
{
    namespace d = enginesplash_detail;
    if (d::g_Hooks.vrShowsOwnSplash != nullptr && d::g_Hooks.vrShowsOwnSplash())
    {
        m_State = kFinished;
        return;
    }
    GfxDevice* devicePtr = GetGfxDevice();
    if (devicePtr == nullptr)
        return;
    GfxDevice& device = *devicePtr;
    if (!device.IsValidState())
        return;
    const bool openedFrame = !device.GetState().insideFrame;
    if (openedFrame)
        device.BeginFrame();
    const SplashScreenSettings* s = Settings();
    const ColorRGBAf background = s != nullptr ? s->m_SplashScreenBackgroundColor : ColorRGBAf(0, 0, 0, 1);
    if (m_State == kNotStarted || m_State == kShowingLogos)
    {
        const float color[4] = {background.r, background.g, background.b, background.a};
        GraphicsHelper::Clear(7, color, 1.0f, 0, nullptr);
    }
    float width = 0.0f, height = 0.0f;
    d::ScreenSize(device, width, height);
    if (width > 0.0f && height > 0.0f && m_State != kFinished)
    {
        DeviceMVPMatricesState saved(device);
        Matrix4x4f pixels;
        pixels.SetOrtho(0.0f, width, 0.0f, height, -1.0f, 100.0f);
        Matrix4x4f identity;
        identity.SetIdentity();
        device.SetProjectionMatrix(pixels);
        device.SetViewMatrix(identity);
        device.SetWorldMatrix(identity);
        const double now = Now();

        // Background: the sprite for the screen's orientation, cropped to fill and zooming.
        int32_t backgroundID = 0;
        float aspect = 1.0f;
        SplashScreenRect uvs;
        if (s != nullptr)
        {
            const bool portrait = height > width && s->m_SplashScreenBackgroundPortrait != 0;
            backgroundID = portrait ? s->m_SplashScreenBackgroundPortrait : s->m_SplashScreenBackgroundLandscape;
            aspect = portrait ? s->m_SplashScreenBackgroundPortraitAspect : s->m_SplashScreenBackgroundLandscapeAspect;
            uvs = portrait ? s->m_SplashScreenBackgroundPortraitUvs : s->m_SplashScreenBackgroundLandscapeUvs;
        }
        EngineSplashSprite backgroundSprite;
        const bool hasBackground = d::Resolve(backgroundID, backgroundSprite);
        ColorRGBAf tint = ComputeBackgroundTint(hasBackground);
        if (m_State == kFadingOut && !m_Paused)
            tint.a *= FadeOutAlpha(now - m_PhaseStart);
        const float screen[4] = {0.0f, 0.0f, width, height};
        if (hasBackground)
        {
            float uv[4] = {uvs.x, uvs.y, uvs.width, uvs.height};
            const float a = aspect > 0.0f ? aspect : 1.0f;
            if (width > a * height)
            {
                const float h = uv[3] * a * height / width;
                uv[1] += (uv[3] - h) * 0.5f;
                uv[3] = h;
            }
            else
            {
                const float w = uv[2] * width / (a * height);
                uv[0] += (uv[2] - w) * 0.5f;
                uv[2] = w;
            }
            const float c = m_BackgroundZoom * 0.05f;
            const float z = float((c * (m_TotalDuration - (now - m_OverallStart)) + 1.0) / (c * m_TotalDuration + 1.0));
            const float nw = uv[2] * z, nh = uv[3] * z;
            uv[0] += (uv[2] - nw) * 0.5f;
            uv[1] += (uv[3] - nh) * 0.5f;
            uv[2] = nw;
            uv[3] = nh;
            DrawTexturedRect(backgroundSprite.texture, screen, uv, tint);
        }
        else
        {
            const float full[4] = {0.0f, 0.0f, 1.0f, 1.0f};
            DrawTexturedRect(GetWhiteTexture(), screen, full, tint);
        }

        if (m_State == kShowingLogos)
        {
            const float m = std::min(width, height);
            const float area[4] = {(width - m) / 4.0f, (height - m) / 4.0f, (width + m) / 2.0f, (height + m) / 2.0f};
            const float engineHeight = 0.21f * m;
            const double t0 = m_PhaseStart, t1 = m_PhaseStart + m_PhaseDuration;
            if (m_EngineLogoLine)
            {
                const float upper[4] = {area[0], height / 2.0f, area[2], height / 2.0f};
                DrawLogo(upper, m_Logo, m_LogoTint, t0, t1, 0.8f, true, true, width, height);
                const float lower[4] = {area[0], area[1] + 0.15f * area[3] + area[3] / 8.0f - engineHeight / 2.0f, area[2],
                                        engineHeight};
                const float tone = s != nullptr && s->m_SplashScreenLogoStyle == 0 ? 0.0f : 1.0f;
                DrawLogo(lower, m_EngineLogo, ColorRGBAf(tone, tone, tone, 1.0f), m_OverallStart,
                         m_OverallStart + m_TotalDuration, 1.0f, false, false, width, height);
            }
            else if (m_ShowingEngineLogo)
            {
                const float r[4] = {area[0], area[1] + area[3] / 2.0f - engineHeight / 2.0f, area[2], engineHeight};
                DrawLogo(r, m_Logo, m_LogoTint, t0, t1, 1.0f, true, false, width, height);
            }
            else
                DrawLogo(area, m_Logo, m_LogoTint, t0, t1, 0.8f, true, false, width, height);
        }
    }
    if (openedFrame)
        device.EndFrame();
}

void EngineSplash::DrawWatermark()
{
    BuildSettings* build = GetBuildSettingsPtr();
    if (build == nullptr || !build->isDebugBuild)
        return;
    if (!m_WatermarkLooked)
    {
        m_WatermarkLooked = true;
        Object* o = GetBuiltinResourceManager().GetResource(&TypeStorage::Texture2D, "QuarnWaterMark-dev.png");
        m_WatermarkID = o != nullptr ? o->GetInstanceID() : 0;
    }
    Texture* watermark = PPtr<Texture>(m_WatermarkID).Dereference();
    GfxDevice* device = GetGfxDevice();
    if (watermark == nullptr || device == nullptr)
        return;
    float width = 0.0f, height = 0.0f;
    enginesplash_detail::ScreenSize(*device, width, height);
    const float tw = float(watermark->GetDataWidth()), th = float(watermark->GetDataHeight());
    const ColorRGBAf neutral(0.5f, 0.5f, 0.5f, 0.5f);
    const float rect[4] = {width - tw - 1.0f, 3.0f, tw, -th};
    if (enginesplash_detail::g_Hooks.drawGUITexture != nullptr)
    {
        enginesplash_detail::g_Hooks.drawGUITexture(rect, watermark, neutral);
        return;
    }
    // Without the GUI texture drawing: the same place in pixel units, bottom-left origin.
    DeviceMVPMatricesState saved(*device);
    Matrix4x4f pixels;
    pixels.SetOrtho(0.0f, width, 0.0f, height, -1.0f, 100.0f);
    Matrix4x4f identity;
    identity.SetIdentity();
    device->SetProjectionMatrix(pixels);
    device->SetViewMatrix(identity);
    device->SetWorldMatrix(identity);
    const float quad[4] = {rect[0], rect[1], tw, th};
    const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    DrawTexturedRect(watermark, quad, uv, ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
}
