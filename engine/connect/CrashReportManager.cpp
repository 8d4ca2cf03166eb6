#include "engine/connect/CrashReportManager.h"

#include "engine/connect/QuarnConnectService.h"
#include "engine/connect/QuarnConnectSettings.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/object/ClassTypes.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/webrequest/QuarnWebRequest.h"
#include "engine/webrequest/QuarnWebRequestManager.h"
#include "engine/webrequest/UploadHandler.h"

namespace crashreport_detail {
void RegisterCrashReportManagerClass(void*)
{
    CrashReportManager::RegisterClassImplementation();
}
RegisterRuntimeInitializeAndCleanup g_CrashReportManagerRegistration(RegisterCrashReportManagerClass, nullptr);

void CrashReportNoOpHook()
{
}

// Queued on the main thread by a reporter disabled elsewhere; finds the reporter afresh, as
// it may be gone by then.
void FinishDisableOnMainThread(void*)
{
    if (CrashReportManager* manager = GetCrashReportManagerPtr())
        if (QuarnEngine::Connect::ExceptionReporter* reporter = manager->GetReporter())
            reporter->FinishDisable();
}

const char kJsonContentType[] = "application/json";
const char kDefaultEventUrl[] = "http://127.0.0.1";
} // namespace crashreport_detail

namespace QuarnEngine { namespace Connect {
ExceptionReporter::ExceptionReporter(const core::string& eventUrl, const core::string& projectId, uint64_t sessionId)
    : m_Url(Format("%s/%s", eventUrl.c_str(), projectId.c_str())), m_ProjectId(projectId), m_SessionId(sessionId)
{
    RegisterHooks();
}

ExceptionReporter::~ExceptionReporter()
{
    Disable();
    // A reporter disabled on another thread still has its hooks here.
    UnregisterHooks();
}

void ExceptionReporter::RegisterHooks()
{
    EngineCallbacks& callbacks = EngineCallbacks::Get();
    callbacks[kWillQuitCallbacks].RegisterWithUserData(&ExceptionReporter::FlushHook, this);
    callbacks[kExitPlayModeCallbacks].RegisterWithUserData(&ExceptionReporter::FlushHook, this);
    callbacks[kLogEntryCallbacks].RegisterWithUserData(&ExceptionReporter::LogHook, this);
    callbacks[kRearmLogHookCallbacks].RegisterWithUserData(&ExceptionReporter::RearmLogHook, this);
    m_HooksRegistered = true;
}

void ExceptionReporter::UnregisterHooks()
{
    if (!m_HooksRegistered)
        return;
    m_HooksRegistered = false;
    EngineCallbacks& callbacks = EngineCallbacks::Get();
    callbacks[kWillQuitCallbacks].UnregisterRaw(reinterpret_cast<void*>(&ExceptionReporter::FlushHook), this);
    callbacks[kExitPlayModeCallbacks].UnregisterRaw(reinterpret_cast<void*>(&ExceptionReporter::FlushHook), this);
    callbacks[kLogEntryCallbacks].UnregisterRaw(reinterpret_cast<void*>(&ExceptionReporter::LogHook), this);
    callbacks[kRearmLogHookCallbacks].UnregisterRaw(reinterpret_cast<void*>(&ExceptionReporter::RearmLogHook), this);
}

void ExceptionReporter::LogHook(void* self, const LogEntry& entry, LogType type, bool)
{
    static_cast<ExceptionReporter*>(self)->OnLogMessage(entry.message, entry.stackTrace, type);
}

void ExceptionReporter::FlushHook(void* self)
{
    static_cast<ExceptionReporter*>(self)->Flush();
}

void ExceptionReporter::RearmLogHook(void* self)
{
    // Registered again only when missing: a second entry would count every exception twice
    // and, repeated, fill the log list.
    ExceptionReporter* reporter = static_cast<ExceptionReporter*>(self);
    if (!reporter->m_HooksRegistered || !reporter->IsEnabled())
        return;
    CallbackArray& log = EngineCallbacks::Get()[kLogEntryCallbacks];
    const void* function = reinterpret_cast<void*>(&ExceptionReporter::LogHook);
    for (uint32_t i = 0; i < log.GetCount(); ++i)
    {
        const CallbackArray::Entry& entry = log.GetEntry(i);
        if (entry.function == function && entry.userData == self && entry.hasUserData)
            return;
    }
    log.RegisterWithUserData(&ExceptionReporter::LogHook, self);
}

void ExceptionReporter::OnLogMessage(const core::string& message, const core::string& stackTrace, LogType type)
{
    if (type != LogType_Exception || !IsEnabled() || !m_Capturing.load(std::memory_order_acquire))
        return;
    const ExceptionKey key = ExceptionReport::HashKey(message, stackTrace);
    Mutex::AutoLock lock(m_Mutex);
    // Checked again under the lock: a flood on another thread may have switched it off.
    if (!IsEnabled())
        return;
    std::map<ExceptionKey, ExceptionReport>::iterator it = m_Reports.find(key);
    bool flood = false;
    if (it == m_Reports.end())
    {
        ExceptionReport report(m_ProjectId, m_SessionId, message, stackTrace);
        Post(report);
        report.counter = 0;
        m_Reports.emplace(key, report);
        flood = m_Reports.size() > kMaxDistinctReports;
    }
    else
    {
        ++it->second.counter;
        flood = it->second.counter > kMaxRepeats;
    }
    if (flood)
        Disable();
}

uint32_t ExceptionReporter::Flush()
{
    Mutex::AutoLock lock(m_Mutex);
    uint32_t posted = 0;
    for (std::map<ExceptionKey, ExceptionReport>::iterator it = m_Reports.begin(); it != m_Reports.end(); ++it)
    {
        if (it->second.counter == 0)
            continue;
        Post(it->second);
        it->second.counter = 0;
        ++posted;
    }
    m_Reports.clear();
    return posted;
}

void ExceptionReporter::Disable()
{
    if (!m_Enabled.exchange(false, std::memory_order_acq_rel))
        return;
    if (CurrentThreadIsMainThread())
        UnregisterHooks();
    else if (BackgroundWorker* worker = GetBackgroundWorker())
        worker->QueueMainThreadCallback(&crashreport_detail::FinishDisableOnMainThread, nullptr);
    Flush();
}

void ExceptionReporter::FinishDisable()
{
    if (!IsEnabled())
        UnregisterHooks();
}

size_t ExceptionReporter::GetReportCount()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Reports.size();
}

int64_t ExceptionReporter::GetPending(const core::string& message, const core::string& stackTrace)
{
    Mutex::AutoLock lock(m_Mutex);
    std::map<ExceptionKey, ExceptionReport>::iterator it = m_Reports.find(ExceptionReport::HashKey(message, stackTrace));
    return it == m_Reports.end() ? -1 : int64_t(it->second.counter);
}

void ExceptionReporter::Post(ExceptionReport& report)
{
    QuarnWebRequestManager* manager = GetQuarnWebRequestManagerPtr();
    if (manager == nullptr || !manager->IsInitialized())
        return;
    const core::string json = report.ToJson();
    QuarnWebRequest* request = manager->CreateRequest();
    if (request == nullptr)
        return;
    UploadHandlerRaw* upload = QUARN_NEW(UploadHandlerRaw, kMemWebRequest)(json.c_str(), json.size());
    upload->SetContentType(core::string(crashreport_detail::kJsonContentType));
    if (request->GetState() == kWebRequestCreated)
    {
        request->SetUrl(m_Url);
        request->SetCustomMethod(core::string());
        request->SetMethod(QuarnWebRequest::kHttpVerbPOST);
        request->SetRequestHeader(core::string("Content-Type"), core::string(crashreport_detail::kJsonContentType));
    }
    request->SetUploadHandler(upload);
    upload->Release();
    // The answer is never read: the request's own job keeps it alive until it ends.
    request->Send();
    request->Release();
}
}} // namespace QuarnEngine::Connect

CrashReportManager::CrashReportManager(MemLabelId label) : GlobalGameManager(label)
{
    QuarnEngine::Connect::SessionStateChanged().RegisterWithUserData(&CrashReportManager::OnSessionStateChanged, this);
}

CrashReportManager::~CrashReportManager()
{
    QuarnEngine::Connect::SessionStateChanged().UnregisterRaw(
        reinterpret_cast<void*>(&CrashReportManager::OnSessionStateChanged), this);
    if (m_Reporter != nullptr)
    {
        QuarnEngine::Connect::ExceptionReporter* reporter = m_Reporter;
        m_Reporter = nullptr;
        QUARN_DELETE(reporter, kMemDefault);
    }
}

void CrashReportManager::OnSessionStateChanged(void* self, int32_t state, uint64_t sessionId, uint64_t)
{
    static_cast<CrashReportManager*>(self)->OnConnectState(state, sessionId);
}

void CrashReportManager::OnConnectState(int32_t state, uint64_t sessionId)
{
    using QuarnEngine::Connect::ExceptionReporter;
    switch (state)
    {
    case QuarnEngine::Connect::kSessionEnded:
        if (m_Reporter != nullptr)
        {
            ExceptionReporter* reporter = m_Reporter;
            m_Reporter = nullptr;
            QUARN_DELETE(reporter, kMemDefault);
        }
        break;
    case QuarnEngine::Connect::kSessionStarted:
    {
        PlayerSettings* player = GetPlayerSettingsPtr();
        if (player == nullptr || player->cloudProjectId.empty() || m_Reporter != nullptr)
            break;
        CrashReportingSettings* crash = GetCrashReportingSettings();
        if (crash == nullptr || !crash->m_Enabled)
            break;
        // Unset, the endpoint stays on this machine.
        const core::string eventUrl =
            crash->m_EventUrl.empty() ? core::string(crashreport_detail::kDefaultEventUrl) : crash->m_EventUrl;
        m_Reporter = QUARN_NEW(ExceptionReporter, kMemDefault)(eventUrl, player->cloudProjectId, sessionId);
        break;
    }
    case QuarnEngine::Connect::kSessionPaused:
        if (m_Reporter != nullptr)
            m_Reporter->Flush();
        break;
    default:
        break;
    }
}

Object* CrashReportManager::Produce(MemLabelId label, int)
{
    return QUARN_NEW(CrashReportManager, label)(label);
}

const Type* CrashReportManager::GetTypeRecord() const
{
    return &TypeStorage::CrashReportManager;
}

const Type* CrashReportManager::GetTypeStatic()
{
    return &TypeStorage::CrashReportManager;
}

void CrashReportManager::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = &CrashReportManager::Produce;
    implementation.size = int32_t(sizeof(CrashReportManager));
    SetClassImplementation(TypeStorage::CrashReportManager, implementation);
}

CrashReportManager* GetCrashReportManagerPtr()
{
    return static_cast<CrashReportManager*>(GetGameManager(kCrashReportManagerSlot));
}

void RegisterCrashReportModule(ModuleCallbacks& callbacks)
{
    callbacks.initialize.Register(&crashreport_detail::CrashReportNoOpHook);
    callbacks.initializeLate.Register(&crashreport_detail::CrashReportNoOpHook);
    callbacks.cleanup.Register(&crashreport_detail::CrashReportNoOpHook);
}
