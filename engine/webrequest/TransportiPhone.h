#pragma once
// One transmission attempt of a request over the platform connection. The worker starts it
// and blocks until the connection ends or stops at a redirect; the connection's callbacks
// arrive on the platform's queue threads and write the response record, the error text and
// the result, and hand the body to the download handler.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/core/threads/Mutex.h"

class DownloadHandler;
class UploadHandler;
class HeaderHelper;
class ResponseHelper;

class TransportiPhone
{
public:
    TransportiPhone();
    ~TransportiPhone();
    TransportiPhone(const TransportiPhone&) = delete;
    TransportiPhone& operator=(const TransportiPhone&) = delete;

    // Returns when the connection has ended, failed, been aborted or stopped at a redirect.
    // `record` is the index of the attempt's record in `responses`.
    int32_t Start(const core::string& url, uint64_t timeoutMilliseconds, int32_t method,
                  const core::string& customMethod, const HeaderHelper& headers, UploadHandler* uploadHandler,
                  DownloadHandler* downloadHandler, ResponseHelper* responses, size_t record);
    // Any thread. The mark stays: a connection not made yet is never started.
    void Abort();
    // The mark and result 17 without cancelling (callbacks drop their data from then on).
    void MarkAborted();
    // 10 when the record's code is 400 or more, else the result code.
    int32_t WaitForCompletion();
    void WaitAndClose();
    void ReleaseConnection();
    int64_t GetStatusCode() const;
    int32_t GetResultCode() const { return m_ResultCode.load(std::memory_order_acquire); }
    core::string GetErrorText() const;
    bool IsAborted() const { return m_Aborted.load(std::memory_order_acquire); }
    // The final result of an attempt: 10 for a code of 400 or more, else the result code.
    int32_t GetFinalResult() const;

    // The platform's callbacks.
    void OnResponse(int32_t status, int32_t expectedLength, const char* headerText);
    void OnHttpErrorStatus(int64_t status, const char* statusText);
    void OnFailure(int32_t errorCode, const char* description);
    void OnReceivedData(const void* bytes, int32_t length, int32_t expectedLength);
    void OnSentBodyData(int64_t totalBytesWritten, int64_t totalBytesExpected);
    void OnConnectionEnded();

    // The mapping of a platform error code to a result code.
    static int32_t MapPlatformError(int32_t errorCode);
    static const char* GetMethodName(int32_t method, const core::string& customMethod);

    // The clock of the time-out check; tests give their own (null restores the default).
    typedef double (*ClockFunction)();
    static void SetClock(ClockFunction clock);

private:
    bool CheckTimeout();
    // Cancels the connection and ends the attempt with the result and its text.
    void EndWithError(int32_t result, const char* text);
    void SetErrorText(const char* text);
    static double Now();

    std::atomic<UploadHandler*> m_UploadHandler{nullptr};
    std::atomic<DownloadHandler*> m_DownloadHandler{nullptr};
    ResponseHelper* m_Responses = nullptr;
    size_t m_Record = 0;
    mutable Mutex m_ErrorLock;
    core::string m_ErrorText;
    // Made, cancelled and released under m_Lock; callbacks read it without the lock (the
    // platform waits for a running callback before it destroys the connection).
    std::atomic<void*> m_Connection{nullptr};
    Mutex m_Lock;
    std::atomic<bool> m_Aborted{false};
    std::atomic<int32_t> m_ResultCode{0};
    std::atomic<double> m_StartTime{0.0};
    std::atomic<double> m_Timeout{0.0};
};
