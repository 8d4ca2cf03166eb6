#pragma once
// Runs the downloads of bundle requests, at most `GetMaximum` at once; the rest wait in order.
// A finished download gives its slot to the oldest waiting one; a failed one is restarted at
// once (the request counts its attempts), or waits in line when its write failed after its slot
// had gone to another download (the per-frame write budget gives the slot back early). The started and finished events carry the URL; the
// finished event of a download fires before the started event of the one taking its slot, and a
// download asked from a finished event waits behind the retry and the ones already waiting.
// Main thread only; handlers run inside Enqueue and Finish, and a handler's error is logged, not
// raised to the caller.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include "platform/managed/Object.h"

namespace VelmoraRuntime
{
class BundleRequest;

class BundleFetchQueue : public managed::Object
{
    MANAGED_OBJECT(BundleFetchQueue)
public:
    typedef std::function<void(const std::string& url)> UrlHandler;
    static const int32_t kDefaultMaximum = 4;

    void Enqueue(BundleRequest* request);
    // The request's download ended: off the running list, finished event, then either the
    // same request again at once (retry) or waiting ones while slots are free.
    void Finish(BundleRequest* request, bool retry);

    // Handlers are identified by the number Add answers.
    int32_t AddStartedHandler(UrlHandler handler);
    void RemoveStartedHandler(int32_t id);
    int32_t AddFinishedHandler(UrlHandler handler);
    void RemoveFinishedHandler(int32_t id);

    int32_t GetMaximum() const { return m_Maximum; }
    // At least one.
    void SetMaximum(int32_t value) { m_Maximum = value < 1 ? 1 : value; }

    size_t RunningCount() const { return m_Running.size(); }
    size_t WaitingCount() const { return m_Waiting.size(); }
    bool IsRunning(const BundleRequest* request) const;

    // Starts a request at once (begin step, running list, started event).
    void Start(BundleRequest* request);

private:
    void StartWaiting();
    static void Raise(const std::vector<std::pair<int32_t, UrlHandler>>& handlers, const std::string& url);

    int32_t m_Maximum = kDefaultMaximum;
    std::deque<managed::Ref<BundleRequest>> m_Waiting;
    std::vector<managed::Ref<BundleRequest>> m_Running;
    std::vector<std::pair<int32_t, UrlHandler>> m_Started;
    std::vector<std::pair<int32_t, UrlHandler>> m_Finished;
    int32_t m_NextHandlerId = 1;
    // Slots of downloads whose finished event is running: kept for their retry or the next in line.
    int32_t m_Held = 0;
};
} // namespace VelmoraRuntime
