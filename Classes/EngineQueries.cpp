#include "Classes/EngineQueries.h"

#include "Classes/DeviceInfo.h"
#include "Classes/FileLocations.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/services/ApplicationMessages.h"
#include "engine/player/services/PlayerServiceHooks.h"
#include "engine/player/settings/PlayerSettings.h"

namespace enginequeries_detail
{
EngineQueryHooks g_Hooks;
bool g_LanguageComputed = false;
int32_t g_Language = 42;

core::string ToEngineString(const char* text)
{
    return core::string(text != nullptr ? text : "");
}

int32_t DeferMode()
{
    PlayerSettings* s = GetPlayerSettingsPtr();
    return s != nullptr ? s->deferSystemGesturesMode : 0;
}
} // namespace enginequeries_detail

EngineQueryHooks& GetEngineQueryHooks()
{
    return enginequeries_detail::g_Hooks;
}

bool GetUseOSAutorotation()
{
    PlayerSettings* s = GetPlayerSettingsPtr();
    return s != nullptr && s->useOSAutorotation;
}

int32_t GetAccelerometerFrequency()
{
    PlayerSettings* s = GetPlayerSettingsPtr();
    return s != nullptr ? s->accelerometerFrequency : 0;
}

int32_t GetAppInBackgroundBehavior()
{
    PlayerSettings* s = GetPlayerSettingsPtr();
    return s != nullptr ? s->iosAppInBackgroundBehavior : 0;
}

bool ShouldDeferSystemGesturesTop()
{
    return (enginequeries_detail::DeferMode() & 1) != 0;
}

bool ShouldDeferSystemGesturesLeft()
{
    return (enginequeries_detail::DeferMode() & 2) != 0;
}

bool ShouldDeferSystemGesturesBottom()
{
    return (enginequeries_detail::DeferMode() & 4) != 0;
}

bool ShouldDeferSystemGesturesRight()
{
    return (enginequeries_detail::DeferMode() & 8) != 0;
}

bool GetHideHomeButton()
{
    PlayerSettings* s = GetPlayerSettingsPtr();
    return s != nullptr && s->hideHomeButton;
}

int32_t GetPreferredDisplayFrameRate()
{
    int32_t target = GetTargetFrameRate();
    if (target > 0)
        return target > 60 ? 60 : target;
    const EngineQueryHooks& hooks = enginequeries_detail::g_Hooks;
    if (hooks.vrDevicePresent == nullptr || !hooks.vrDevicePresent())
        return 30;
    if (hooks.vrFrameRateFlag != nullptr && hooks.vrFrameRateFlag())
        return 30;
    float rate = hooks.vrRefreshRate != nullptr ? hooks.vrRefreshRate() : 0.0f;
    // A device reporting nonsense must not give the display link a zero or negative rate.
    if (!(rate >= 1.0f) || rate > 1000.0f)
        return 30;
    return static_cast<int32_t>(rate);
}

int32_t GetProcessorCount()
{
    return QuarnDeviceCPUCount();
}

core::string GetDeviceModel()
{
    return enginequeries_detail::ToEngineString(QuarnDeviceModel());
}

core::string GetDeviceUniqueIdentifier()
{
    return enginequeries_detail::ToEngineString(QuarnDeviceUniqueIdentifier());
}

core::string GetDeviceName()
{
    return enginequeries_detail::ToEngineString(QuarnDeviceName());
}

core::string GetSystemName()
{
    return enginequeries_detail::ToEngineString(QuarnSystemName());
}

core::string GetSystemVersion()
{
    return enginequeries_detail::ToEngineString(QuarnSystemVersion());
}

core::string GetDocumentsPath()
{
    return enginequeries_detail::ToEngineString(QuarnDocumentsPath());
}

core::string GetCachesPath()
{
    return enginequeries_detail::ToEngineString(QuarnCachesPath());
}

bool IsHeadingAvailable()
{
    return false;
}

int32_t ComputeSystemLanguage()
{
    if (!enginequeries_detail::g_LanguageComputed)
    {
        const char* tag = QuarnPreferredLanguage();
        enginequeries_detail::g_Language = tag != nullptr ? MapLanguageTag(tag) : int32_t(kSystemLanguageUnknown);
        enginequeries_detail::g_LanguageComputed = true;
    }
    return enginequeries_detail::g_Language;
}

void InstallSystemLanguageHook()
{
    GetPlayerServiceHooks().systemLanguage = &ComputeSystemLanguage;
}

void ResetEngineQueriesForTests()
{
    enginequeries_detail::g_Hooks = EngineQueryHooks();
    enginequeries_detail::g_LanguageComputed = false;
    enginequeries_detail::g_Language = 42;
}
