#pragma once
// Player sessions from the engine's life-cycle notifications: a session starts with the first
// scene, pauses and resumes with the application, ends when the player quits, and survives a
// short trip to the background (30 minutes) and restarts through player preferences. Every
// accepted change raises the engine-wide session notification. Main thread only.
#include <cstdint>

class AwakeFromLoadQueue;
class CallbackArray;

namespace QuarnEngine { namespace Connect {
enum SessionState : int32_t
{
    kSessionEnded = 0,
    kSessionStarted = 1,
    kSessionPaused = 2,
    kSessionResumed = 3,
};

extern const char* const kPrefsSessionId;
extern const char* const kPrefsSessionElapsedTime;
extern const char* const kPrefsSessionBackgroundTime;
extern const char* const kPrefsCloudUserId;
extern const char* const kPrefsAnalyticsValues;

// A background stay longer than this renews the session.
const uint64_t kSessionRenewalMilliseconds = 1800000;

// The position of the session notification in EngineCallbacks.
const int kSessionStateChangedCallbacks = 45;
// (int32_t state, uint64_t session id, uint64_t elapsed ms), with user data when registered so.
CallbackArray& SessionStateChanged();

class QuarnConnectService
{
public:
    QuarnConnectService();
    virtual ~QuarnConnectService();
    QuarnConnectService(const QuarnConnectService&) = delete;
    QuarnConnectService& operator=(const QuarnConnectService&) = delete;

    // The process-wide service, created when missing.
    static QuarnConnectService& Get();
    static QuarnConnectService* GetIfExists();
    // Engine clean-up (and tests).
    static void Destroy();

    void RegisterEngineCallbacks();
    void UnregisterEngineCallbacks();
    void SetSessionState(int32_t newState);
    uint64_t GetElapsedTime() const;
    void OnDeleteAllPrefs(int32_t phase);

    int32_t GetSessionState() const { return m_SessionState; }
    uint64_t GetSessionId() const { return m_SessionId; }

    // Engine notifications.
    static void OnApplicationPause(void* self, bool paused);
    static void OnPlayerQuit(void* self);
    static void OnSceneLoaded(void* self, int32_t handle, AwakeFromLoadQueue& queue, int32_t mode);
    static void OnPrefsDeleteAll(void* self, int32_t phase);

private:
    bool m_HooksRegistered = false;
    int32_t m_SessionState = kSessionEnded;
    uint64_t m_SessionId = 0;
    uint64_t m_ElapsedTime = 0;
    uint64_t m_ResumeStamp = 0;
    uint64_t m_BackgroundStamp = 0;
};

uint64_t NewSessionId();
}} // namespace QuarnEngine::Connect
