#include "engine/connect/QuarnConnectService.h"

#include "engine/connect/ConnectPlatform.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/player/services/PlayerPause.h"
#include "engine/scripting/bindings/PlayerPrefsBindings.h"

namespace QuarnEngine { namespace Connect {
const char* const kPrefsSessionId = "quarn.player_sessionid";
const char* const kPrefsSessionElapsedTime = "quarn.player_session_elapsed_time";
const char* const kPrefsSessionBackgroundTime = "quarn.player_session_background_time";
const char* const kPrefsCloudUserId = "quarn.cloud_userid";
const char* const kPrefsAnalyticsValues = "quarn.analytics_values";

namespace connectservice_detail {
QuarnConnectService* g_Service = nullptr;

// What a delete-all of the preferences must not lose.
struct KeptPrefs
{
    core::string cloudUserId;
    uint64_t sessionId = 0;
    uint64_t elapsed = 0;
    uint64_t background = 0;
};
KeptPrefs* g_Kept = nullptr;

void CreateService(void*)
{
    QuarnConnectService::Get();
}
void DestroyService(void*)
{
    QuarnConnectService::Destroy();
}
RegisterRuntimeInitializeAndCleanup g_ServiceRegistration(CreateService, DestroyService);
} // namespace connectservice_detail

CallbackArray& SessionStateChanged()
{
    return EngineCallbacks::Get()[kSessionStateChangedCallbacks];
}

QuarnConnectService::QuarnConnectService()
{
    RegisterEngineCallbacks();
}

QuarnConnectService::~QuarnConnectService()
{
    UnregisterEngineCallbacks();
}

QuarnConnectService& QuarnConnectService::Get()
{
    if (connectservice_detail::g_Service == nullptr)
        connectservice_detail::g_Service = QUARN_NEW(QuarnConnectService, kMemQuarnConnect)();
    return *connectservice_detail::g_Service;
}

QuarnConnectService* QuarnConnectService::GetIfExists()
{
    return connectservice_detail::g_Service;
}

void QuarnConnectService::Destroy()
{
    QuarnConnectService* service = connectservice_detail::g_Service;
    connectservice_detail::g_Service = nullptr;
    if (service != nullptr)
        QUARN_DELETE(service, kMemQuarnConnect);
}

void QuarnConnectService::RegisterEngineCallbacks()
{
    if (m_HooksRegistered)
        return;
    m_HooksRegistered = true;
    EngineCallbacks& callbacks = EngineCallbacks::Get();
    callbacks[kPlayerPauseCallbacks].RegisterWithUserData(&QuarnConnectService::OnApplicationPause, this);
    callbacks[kWillQuitCallbacks].RegisterWithUserData(&QuarnConnectService::OnPlayerQuit, this);
    GetSceneLoadEvents().sceneObjectsLoaded.RegisterWithUserData(&QuarnConnectService::OnSceneLoaded, this);
    PrefsDeleteAllHook().RegisterWithUserData(&QuarnConnectService::OnPrefsDeleteAll, this);
}

void QuarnConnectService::UnregisterEngineCallbacks()
{
    if (!m_HooksRegistered)
        return;
    EngineCallbacks& callbacks = EngineCallbacks::Get();
    callbacks[kPlayerPauseCallbacks].UnregisterRaw(reinterpret_cast<void*>(&QuarnConnectService::OnApplicationPause), this);
    callbacks[kWillQuitCallbacks].UnregisterRaw(reinterpret_cast<void*>(&QuarnConnectService::OnPlayerQuit), this);
    GetSceneLoadEvents().sceneObjectsLoaded.UnregisterRaw(reinterpret_cast<void*>(&QuarnConnectService::OnSceneLoaded), this);
    PrefsDeleteAllHook().UnregisterRaw(reinterpret_cast<void*>(&QuarnConnectService::OnPrefsDeleteAll), this);
    m_HooksRegistered = false;
}

void QuarnConnectService::OnApplicationPause(void* self, bool paused)
{
    static_cast<QuarnConnectService*>(self)->SetSessionState(paused ? kSessionPaused : kSessionResumed);
}

void QuarnConnectService::OnPlayerQuit(void* self)
{
    static_cast<QuarnConnectService*>(self)->SetSessionState(kSessionEnded);
}

void QuarnConnectService::OnSceneLoaded(void* self, int32_t, AwakeFromLoadQueue&, int32_t mode)
{
    if (mode == 2 || mode == 4)
        static_cast<QuarnConnectService*>(self)->SetSessionState(kSessionStarted);
}

void QuarnConnectService::OnPrefsDeleteAll(void* self, int32_t phase)
{
    static_cast<QuarnConnectService*>(self)->OnDeleteAllPrefs(phase);
}

void QuarnConnectService::SetSessionState(int32_t newState)
{
    if (newState == m_SessionState || (m_SessionState == kSessionEnded && newState != kSessionStarted))
        return;
    const uint64_t now = GetWallClockMilliseconds();
    const int32_t previous = m_SessionState;
    m_SessionState = newState;
    if (newState == kSessionStarted)
    {
        m_SessionId = PrefsGetUInt64(kPrefsSessionId);
        m_ElapsedTime = PrefsGetUInt64(kPrefsSessionElapsedTime);
        m_BackgroundStamp = PrefsGetUInt64(kPrefsSessionBackgroundTime);
    }
    if (newState == kSessionStarted || newState == kSessionResumed)
    {
        m_ResumeStamp = now;
        const int64_t away = int64_t(now - m_BackgroundStamp);
        if (m_SessionId == 0 || away > int64_t(kSessionRenewalMilliseconds) || m_ElapsedTime == 0)
        {
            m_ElapsedTime = 0;
            m_SessionId = NewSessionId();
            PrefsSetUInt64(kPrefsSessionId, m_SessionId);
            PrefsSetUInt64(kPrefsSessionElapsedTime, m_ElapsedTime);
        }
    }
    else
    {
        if ((previous == kSessionStarted || previous == kSessionResumed) && m_ResumeStamp != 0)
            m_ElapsedTime += now - m_ResumeStamp;
        m_BackgroundStamp = now;
        PrefsSetUInt64(kPrefsSessionElapsedTime, m_ElapsedTime);
        PrefsSetUInt64(kPrefsSessionBackgroundTime, m_BackgroundStamp);
    }
    SessionStateChanged().Invoke<int32_t, uint64_t, uint64_t>(m_SessionState, m_SessionId, m_ElapsedTime);
}

uint64_t QuarnConnectService::GetElapsedTime() const
{
    if ((m_SessionState == kSessionStarted || m_SessionState == kSessionResumed) && m_ResumeStamp != 0)
        return m_ElapsedTime + (GetWallClockMilliseconds() - m_ResumeStamp);
    return m_ElapsedTime;
}

void QuarnConnectService::OnDeleteAllPrefs(int32_t phase)
{
    namespace d = connectservice_detail;
    if (phase == 0)
    {
        if (d::g_Kept == nullptr)
            d::g_Kept = QUARN_NEW(d::KeptPrefs, kMemQuarnConnect)();
        d::g_Kept->cloudUserId = PrefsGetString(kPrefsCloudUserId, "");
        d::g_Kept->sessionId = PrefsGetUInt64(kPrefsSessionId);
        d::g_Kept->elapsed = PrefsGetUInt64(kPrefsSessionElapsedTime);
        d::g_Kept->background = PrefsGetUInt64(kPrefsSessionBackgroundTime);
        return;
    }
    if (phase != 1 || d::g_Kept == nullptr)
        return;
    if (!d::g_Kept->cloudUserId.empty())
        PrefsSetString(kPrefsCloudUserId, d::g_Kept->cloudUserId);
    if (d::g_Kept->sessionId != 0)
        PrefsSetUInt64(kPrefsSessionId, d::g_Kept->sessionId);
    if (d::g_Kept->elapsed != 0)
        PrefsSetUInt64(kPrefsSessionElapsedTime, d::g_Kept->elapsed);
    if (d::g_Kept->background != 0)
        PrefsSetUInt64(kPrefsSessionBackgroundTime, d::g_Kept->background);
    QUARN_DELETE(d::g_Kept, kMemQuarnConnect);
    d::g_Kept = nullptr;
}

uint64_t NewSessionId()
{
    const uint32_t seed = uint32_t(GetMonotonicNanoseconds());
    const uint32_t x = seed;
    const uint32_t w = seed * 1790253981u + 1900727103u;
    const uint32_t t = x ^ (x << 11);
    const uint32_t r = w ^ (w >> 19) ^ t ^ (t >> 8);
    return (uint64_t(r & 0x7FFFFFFFu) << 32) | uint64_t(r);
}
}} // namespace QuarnEngine::Connect
