#pragma once
// Operation queues: named FIFO queues that run operations on worker threads of their own, at
// most a set number at a time. Workers are made on demand and leave after a while without
// work. The two queues of the web transport live for the whole process.
#include <cstdint>
#include <functional>
#include <string>

namespace pal
{
class OperationQueue
{
public:
    OperationQueue(std::string name, int32_t maxConcurrentOperations);
    // Waits for running and queued operations to end. The process-wide queues are never
    // destroyed.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    const std::string& Name() const;
    int32_t MaxConcurrentOperations() const;
    void AddOperation(std::function<void()> operation);
    // Blocks until every operation added so far has run. Not from one of the queue's threads.
    void WaitUntilAllOperationsAreFinished();

    // The queue whose operation the calling thread runs; null on other threads.
    static OperationQueue* Current();

    struct State;

private:
    State* m_State;
};

// The web-request queues, made on first use: web URLs (5 operations per active processor)
// and file URLs (1 per active processor).
OperationQueue& GetWebOperationQueue();
OperationQueue& GetFileOperationQueue();
} // namespace pal
