#include "framework/bundles/BundleFetchQueue.h"

#include <algorithm>
#include "engine/scripting/api/Debug.h"
#include "framework/bundles/BundleRequest.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
void BundleFetchQueue::Enqueue(BundleRequest* request)
{
    if (request == nullptr)
        managed::ThrowNullReference();
    // A slot held by a download whose finished event runs is not free: a listener that asks for
    // a download from that event waits in line (else it would take the slot of the retry or of
    // the oldest waiting download, one above the maximum or out of turn).
    if (int32_t(m_Running.size()) + m_Held < m_Maximum)
        Start(request);
    else
        m_Waiting.emplace_back(request);
}

void BundleFetchQueue::Start(BundleRequest* request)
{
    managed::Ref<BundleRequest> hold(request);
    request->Begin();
    m_Running.push_back(hold);
    Raise(m_Started, request->m_Url);
}

void BundleFetchQueue::Finish(BundleRequest* request, bool retry)
{
    if (request == nullptr)
        managed::ThrowNullReference();
    managed::Ref<BundleRequest> hold(request);
    auto it = std::find_if(m_Running.begin(), m_Running.end(),
                           [request](const managed::Ref<BundleRequest>& r) { return r.Get() == request; });
    const int32_t held = it != m_Running.end() ? 1 : 0;
    if (it != m_Running.end())
        m_Running.erase(it);
    {
        struct Hold
        {
            int32_t& count;
            int32_t n;
            Hold(int32_t& c, int32_t k) : count(c), n(k) { count += n; }
            ~Hold() { count -= n; }
        } reserve(m_Held, held);
        Raise(m_Finished, request->m_Url);
    }
    if (retry)
        Start(request);
    else
        StartWaiting();
}

void BundleFetchQueue::StartWaiting()
{
    while (int32_t(m_Running.size()) < m_Maximum && !m_Waiting.empty())
    {
        managed::Ref<BundleRequest> next = m_Waiting.front();
        m_Waiting.pop_front();
        Start(next.Get());
    }
}

bool BundleFetchQueue::IsRunning(const BundleRequest* request) const
{
    for (const managed::Ref<BundleRequest>& r : m_Running)
        if (r.Get() == request)
            return true;
    return false;
}

void BundleFetchQueue::Raise(const std::vector<std::pair<int32_t, UrlHandler>>& handlers, const std::string& url)
{
    // A copy: a handler may add or remove handlers. A handler's error (a script listener's) is
    // logged and the others still run: raised out of here it would skip the queue's own step
    // (the next waiting download never started, a started one never finished) and leave
    // waiters for ever.
    std::vector<std::pair<int32_t, UrlHandler>> copy = handlers;
    for (auto& h : copy)
    {
        try
        {
            h.second(url);
        }
        catch (const managed::ManagedExceptionThrow& failure)
        {
            QuarnEngine::Debug::LogException(failure.exception.Get());
        }
    }
}

int32_t BundleFetchQueue::AddStartedHandler(UrlHandler handler)
{
    m_Started.emplace_back(m_NextHandlerId, std::move(handler));
    return m_NextHandlerId++;
}

void BundleFetchQueue::RemoveStartedHandler(int32_t id)
{
    m_Started.erase(std::remove_if(m_Started.begin(), m_Started.end(), [id](const auto& h) { return h.first == id; }),
                    m_Started.end());
}

int32_t BundleFetchQueue::AddFinishedHandler(UrlHandler handler)
{
    m_Finished.emplace_back(m_NextHandlerId, std::move(handler));
    return m_NextHandlerId++;
}

void BundleFetchQueue::RemoveFinishedHandler(int32_t id)
{
    m_Finished.erase(
        std::remove_if(m_Finished.begin(), m_Finished.end(), [id](const auto& h) { return h.first == id; }),
        m_Finished.end());
}
} // namespace VelmoraRuntime
