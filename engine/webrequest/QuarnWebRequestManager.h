#pragma once
// Keeps every live request, refuses new ones outside the engine's initialised time, aborts the
// requests still in flight at engine clean-up and once per frame (player-loop slot 12) serves
// the script-fed download handlers on the main thread.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/threads/Mutex.h"
#include "engine/player/services/AsyncOperation.h"

class QuarnWebRequest;
class DownloadHandlerScript;
struct ModuleCallbacks;

class QuarnWebRequestManager
{
public:
    QuarnWebRequestManager();
    virtual ~QuarnWebRequestManager();
    QuarnWebRequestManager(const QuarnWebRequestManager&) = delete;
    QuarnWebRequestManager& operator=(const QuarnWebRequestManager&) = delete;

    // Called at initialization and for each request registered; empty here.
    virtual void OnRequestRegistered(QuarnWebRequest*) {}
    // Called at shutdown and for each request unregistered; empty here.
    virtual void OnRequestUnregistered(QuarnWebRequest*) {}

    // A new request (one reference for the caller) or null before initialization.
    QuarnWebRequest* CreateRequest();
    void UnregisterRequest(QuarnWebRequest* request);
    size_t GetRequestCount() const;

    // Takes a reference on the handler until its service removes it.
    void AddScriptFedHandler(DownloadHandlerScript* handler);
    size_t GetScriptFedHandlerCount() const;

    bool IsInitialized() const { return m_Initialized; }
    // Engine initialisation: first hook, initialized, Update in player-loop slot 12.
    void Initialize();
    // Engine clean-up: aborts every request in progress, second hook, not initialized.
    void Cleanup();

    // Main thread, once per frame.
    static void Update();

private:
    void ServiceScriptFedHandlers();

    mutable Mutex m_HandlersLock;
    dynamic_array<DownloadHandlerScript*> m_ScriptFedHandlers;
    bool m_Initialized = false;
    mutable Mutex m_RequestsLock;
    dynamic_array<QuarnWebRequest*> m_Requests;
};

// Null outside the runtime's life (created at runtime initialisation, order 0).
QuarnWebRequestManager* GetQuarnWebRequestManagerPtr();
QuarnWebRequestManager& GetQuarnWebRequestManager();
void CreateQuarnWebRequestManager();
void DestroyQuarnWebRequestManager();

// The module's engine callbacks and its registration into the module lists.
void WebRequestModuleInitialize();
void WebRequestModuleCleanup();
void RegisterWebRequestModule(ModuleCallbacks& callbacks);

// Lets scripts wait for a request. Holds a reference on the request.
class QuarnWebRequestAsyncOperation : public AsyncOperation
{
public:
    // Reference count 1 (the caller's); the request is retained.
    static QuarnWebRequestAsyncOperation* Create(QuarnWebRequest* request);
    explicit QuarnWebRequestAsyncOperation(QuarnWebRequest* request);
    ~QuarnWebRequestAsyncOperation() override;

    bool IsDone() override;
    float GetProgress() override;
    QuarnWebRequest* GetRequest() const { return m_Request; }

private:
    QuarnWebRequest* m_Request;
};
