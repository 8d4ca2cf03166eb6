#pragma once
// The engine's native HTTP request: configured in state Created, sent once, carried out as a
// stack of steps on the background worker, then finished with a state and a result code.
// State, result and counts are atomics (scripts poll them while the worker and the connection
// threads write); the finished state is stored last, with release, after all data.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/threads/Mutex.h"
#include "engine/webrequest/HeaderHelper.h"
#include "engine/webrequest/TransportiPhone.h"
#include "engine/webrequest/WebRequestResult.h"

class DownloadHandler;
class UploadHandler;
class QuarnWebRequestAsyncOperation;

// The redirect policy: a limit (32; -1 unlimited) and the count followed so far.
struct RedirectHelper
{
    std::atomic<int32_t> limit{32};
    std::atomic<uint32_t> count{0};

    // Counts a redirect code; 18 when the count then exceeds the limit.
    int32_t OnResponseCode(int64_t code);
    static bool IsGetRedirect(int64_t code) { return code == 302 || code == 303; }
};

class QuarnWebRequest
{
public:
    enum Method : int32_t
    {
        kHttpVerbGET = 0,
        kHttpVerbPOST = 1,
        kHttpVerbPUT = 2,
        kHttpVerbHEAD = 3,
        kHttpVerbCustom = 4,
    };
    typedef void (*StepFunction)(QuarnWebRequest& request);

    // Use QuarnWebRequestManager::CreateRequest.
    QuarnWebRequest();
    QuarnWebRequest(const QuarnWebRequest&) = delete;
    QuarnWebRequest& operator=(const QuarnWebRequest&) = delete;

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // At zero: Abort, then destroy.
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    // 35 once sent (a second Send never runs the program twice), else 0.
    virtual int32_t Send();
    virtual void Abort();
    virtual float GetDownloadProgress();
    virtual uint64_t GetDownloadedBytes();
    virtual float GetUploadProgress();
    virtual uint64_t GetUploadedBytes();

    // Configuration: 31 unless the state is Created (and the request not yet sent).
    int32_t SetUrl(const core::string& url);
    int32_t SetMethod(int32_t method);
    int32_t SetCustomMethod(const core::string& verb);
    int32_t SetRequestHeader(const core::string& name, const core::string& value, bool replace = true);
    int32_t SetUploadHandler(UploadHandler* handler);
    int32_t SetDownloadHandler(DownloadHandler* handler);
    int32_t SetRedirectLimit(int32_t limit);
    int32_t SetTimeoutMilliseconds(uint64_t milliseconds);
    // Takes a reference on the operation; its completion runs when the request finishes.
    void SetAsyncOperation(QuarnWebRequestAsyncOperation* operation);

    // Queries, any thread.
    int32_t GetState() const { return m_State.load(std::memory_order_acquire); }
    bool IsFinished() const { return IsWebRequestStateFinished(GetState()); }
    int32_t GetResult() const { return m_Result.load(std::memory_order_acquire); }
    // The message of the result when the state is an error state, else null.
    const char* GetError() const;
    int64_t GetResponseCode() const { return m_Responses.GetLastCode(); }
    // Available once finished, or as soon as the download handler has seen the headers.
    bool GetResponseHeader(const char* name, core::string* value) const;
    HeaderHelper GetResponseHeaders() const;
    size_t GetResponseRecordCount() const { return m_Responses.Count(); }
    int64_t GetResponseRecordCode(size_t index) const { return m_Responses.GetCode(index); }
    core::string GetUrl() const;
    int32_t GetMethod() const { return m_Method.load(std::memory_order_acquire); }
    core::string GetCustomMethod() const;
    bool GetRequestHeader(const char* name, core::string* value) const;
    uint32_t GetRedirectCount() const { return m_Redirects.count.load(std::memory_order_acquire); }
    int32_t GetRedirectLimit() const { return m_Redirects.limit.load(std::memory_order_acquire); }
    uint64_t GetTimeoutMilliseconds() const { return m_TimeoutMilliseconds; }
    DownloadHandler* GetDownloadHandler() const { return m_DownloadHandler; }
    UploadHandler* GetUploadHandler() const { return m_UploadHandler; }
    TransportiPhone& GetTransport() { return m_Transport; }

    // The text of "X-Quarn-Version": the engine's version.
    static const char* GetEngineVersionString();

    // Steps (background worker unless named for the main thread).
    static void RunSteps(void* request);
    static void PrepareStep(QuarnWebRequest& request);
    static void TransmitStep(QuarnWebRequest& request);
    static void ApplyRedirectMethodStep(QuarnWebRequest& request);
    static void CompleteStep(QuarnWebRequest& request);
    static void FinishStep(QuarnWebRequest& request);
    static void ResolveRedirectOnMainThread(void* request);
    static void CompleteContentOnMainThread(void* request);

    // Use Release; public for the labelled delete.
    virtual ~QuarnWebRequest();

private:
    bool IsConfigurable() const;
    void PushStep(StepFunction step);
    void PostToMainThread(void (*callback)(void*));
    void ScheduleRunSteps();
    void SetResult(int32_t result) { m_Result.store(result, std::memory_order_release); }
    bool AllowedRedirectTarget(const core::string& from, const core::string& to);

    std::atomic<int32_t> m_RefCount{1};
    TransportiPhone m_Transport;
    RedirectHelper m_Redirects;
    mutable Mutex m_HeadersLock;
    HeaderHelper m_RequestHeaders;
    ResponseHelper m_Responses;
    DownloadHandler* m_DownloadHandler = nullptr;
    UploadHandler* m_UploadHandler = nullptr;
    mutable Mutex m_UrlLock;
    core::string m_Url;
    std::atomic<int32_t> m_Method{kHttpVerbGET};
    core::string m_CustomMethod;
    std::atomic<int32_t> m_Result{0};
    std::atomic<int32_t> m_State{kWebRequestCreated};
    std::atomic<bool> m_Sent{false};
    dynamic_array<StepFunction> m_Steps;
    Mutex m_StepLock;
    std::atomic<QuarnWebRequestAsyncOperation*> m_Operation{nullptr};
    uint64_t m_TimeoutMilliseconds = 0;
    // Set on the main thread when a redirect led outside http and https.
    std::atomic<bool> m_RedirectRefused{false};
};
