#include "engine/webrequest/QuarnWebRequestManager.h"

#include <algorithm>
#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"
#include "engine/webrequest/DownloadHandlerScript.h"
#include "engine/webrequest/QuarnWebRequest.h"

namespace webrequestmanager_detail
{
std::atomic<QuarnWebRequestManager*> g_Manager{nullptr};

void CreateCallback(void*)
{
    CreateQuarnWebRequestManager();
}
void DestroyCallback(void*)
{
    DestroyQuarnWebRequestManager();
}
RegisterRuntimeInitializeAndCleanup g_Registration(&CreateCallback, &DestroyCallback, 0);
} // namespace webrequestmanager_detail

QuarnWebRequestManager* GetQuarnWebRequestManagerPtr()
{
    return webrequestmanager_detail::g_Manager.load(std::memory_order_acquire);
}

QuarnWebRequestManager& GetQuarnWebRequestManager()
{
    return *GetQuarnWebRequestManagerPtr();
}

void CreateQuarnWebRequestManager()
{
    if (GetQuarnWebRequestManagerPtr() == nullptr)
        webrequestmanager_detail::g_Manager.store(QUARN_NEW(QuarnWebRequestManager, kMemWebRequest)(),
                                                  std::memory_order_release);
}

void DestroyQuarnWebRequestManager()
{
    QuarnWebRequestManager* manager = webrequestmanager_detail::g_Manager.exchange(nullptr);
    if (manager != nullptr)
        QUARN_DELETE(manager, kMemWebRequest);
}

QuarnWebRequestManager::QuarnWebRequestManager()
    : m_ScriptFedHandlers(kMemWebRequest), m_Requests(kMemWebRequest)
{
}

QuarnWebRequestManager::~QuarnWebRequestManager()
{
    Mutex::AutoLock lock(m_HandlersLock);
    for (DownloadHandlerScript* handler : m_ScriptFedHandlers)
        handler->Release();
    m_ScriptFedHandlers.clear();
}

QuarnWebRequest* QuarnWebRequestManager::CreateRequest()
{
    if (!m_Initialized)
    {
        ErrorString("Cannot create web request without initializing the system");
        return nullptr;
    }
    QuarnWebRequest* request = QUARN_NEW(QuarnWebRequest, kMemWebRequest)();
    {
        Mutex::AutoLock lock(m_RequestsLock);
        m_Requests.push_back(request);
    }
    OnRequestRegistered(request);
    return request;
}

void QuarnWebRequestManager::UnregisterRequest(QuarnWebRequest* request)
{
    {
        Mutex::AutoLock lock(m_RequestsLock);
        QuarnWebRequest** found = std::find(m_Requests.begin(), m_Requests.end(), request);
        if (found == m_Requests.end())
            return;
        m_Requests.erase_swap_back(found);
    }
    OnRequestUnregistered(request);
}

size_t QuarnWebRequestManager::GetRequestCount() const
{
    Mutex::AutoLock lock(m_RequestsLock);
    return m_Requests.size();
}

void QuarnWebRequestManager::AddScriptFedHandler(DownloadHandlerScript* handler)
{
    if (handler == nullptr)
        return;
    handler->AddRef();
    Mutex::AutoLock lock(m_HandlersLock);
    m_ScriptFedHandlers.push_back(handler);
}

size_t QuarnWebRequestManager::GetScriptFedHandlerCount() const
{
    Mutex::AutoLock lock(m_HandlersLock);
    return m_ScriptFedHandlers.size();
}

void QuarnWebRequestManager::Initialize()
{
    if (m_Initialized)
        return;
    OnRequestRegistered(nullptr);
    m_Initialized = true;
    PlayerLoopCallbacks[kUpdateWebRequests] = &QuarnWebRequestManager::Update;
}

void QuarnWebRequestManager::Cleanup()
{
    if (!m_Initialized)
        return;
    {
        // Abort outside nothing else: aborting never unregisters, so the list stays put.
        Mutex::AutoLock lock(m_RequestsLock);
        for (QuarnWebRequest* request : m_Requests)
            if (request->GetState() == kWebRequestInProgress)
                request->Abort();
    }
    OnRequestUnregistered(nullptr);
    m_Initialized = false;
    if (PlayerLoopCallbacks[kUpdateWebRequests] == &QuarnWebRequestManager::Update)
        PlayerLoopCallbacks[kUpdateWebRequests] = nullptr;
}

void QuarnWebRequestManager::Update()
{
    if (QuarnWebRequestManager* manager = GetQuarnWebRequestManagerPtr())
        manager->ServiceScriptFedHandlers();
}

void QuarnWebRequestManager::ServiceScriptFedHandlers()
{
    Mutex::AutoLock lock(m_HandlersLock);
    for (size_t i = 0; i < m_ScriptFedHandlers.size();)
    {
        DownloadHandlerScript* handler = m_ScriptFedHandlers[i];
        if (handler->ServiceOnMainThread())
        {
            ++i;
            continue;
        }
        m_ScriptFedHandlers[i] = m_ScriptFedHandlers.back();
        m_ScriptFedHandlers.pop_back();
        handler->Release();
    }
}

void WebRequestModuleInitialize()
{
    CreateQuarnWebRequestManager();
    GetQuarnWebRequestManager().Initialize();
}

void WebRequestModuleCleanup()
{
    if (QuarnWebRequestManager* manager = GetQuarnWebRequestManagerPtr())
        manager->Cleanup();
}

namespace webrequestmanager_detail
{
void LateInitialize() {}
} // namespace webrequestmanager_detail

void RegisterWebRequestModule(ModuleCallbacks& callbacks)
{
    callbacks.initializeLate.Register(&webrequestmanager_detail::LateInitialize);
    callbacks.initialize.Register(&WebRequestModuleInitialize);
    callbacks.cleanup.Register(&WebRequestModuleCleanup);
}

QuarnWebRequestAsyncOperation* QuarnWebRequestAsyncOperation::Create(QuarnWebRequest* request)
{
    return QUARN_NEW(QuarnWebRequestAsyncOperation, kMemWebRequest)(request);
}

QuarnWebRequestAsyncOperation::QuarnWebRequestAsyncOperation(QuarnWebRequest* request)
    : AsyncOperation(kMemWebRequest), m_Request(request)
{
    if (m_Request != nullptr)
        m_Request->AddRef();
}

QuarnWebRequestAsyncOperation::~QuarnWebRequestAsyncOperation()
{
    if (m_Request != nullptr)
        m_Request->Release();
}

bool QuarnWebRequestAsyncOperation::IsDone()
{
    return m_Request != nullptr && m_Request->IsFinished();
}

float QuarnWebRequestAsyncOperation::GetProgress()
{
    if (IsDone())
        return 1.0f;
    if (m_Request == nullptr)
        return 0.0f;
    int parts = 0;
    float sum = 0.0f;
    if (m_Request->GetDownloadHandler() != nullptr)
    {
        ++parts;
        sum += m_Request->GetDownloadProgress();
    }
    if (m_Request->GetUploadHandler() != nullptr)
    {
        ++parts;
        sum += m_Request->GetUploadProgress();
    }
    if (parts == 0)
        return 0.0f;
    // Below 1 until done, as each part's is (an upload at 1 beside a download just below it
    // averages to 1 in float).
    return std::min(std::nextafter(1.0f, 0.0f), std::max(0.0f, sum / static_cast<float>(parts)));
}
