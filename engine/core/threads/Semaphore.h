#pragma once
// Counting semaphore with libdispatch semantics (count starts at 0, wait has no time-out),
// over a POSIX semaphore held inline so that creating one never allocates.
#include <semaphore.h>

class PlatformSemaphore
{
public:
    void Create();
    void Destroy();
    void WaitForSignal();
    // Waits at most `milliseconds` (0: takes a pending signal only); true when a signal was taken.
    bool WaitForSignalFor(int milliseconds);
    void Signal();
    bool IsCreated() const { return m_Created; }

private:
    sem_t m_Semaphore;
    bool m_Created = false;
};

class Semaphore
{
public:
    Semaphore() { Create(); }
    ~Semaphore() { Destroy(); }
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Create() { m_Semaphore.Create(); }
    void Destroy() { m_Semaphore.Destroy(); }
    void WaitForSignal() { m_Semaphore.WaitForSignal(); }
    bool WaitForSignalFor(int milliseconds) { return m_Semaphore.WaitForSignalFor(milliseconds); }
    void Signal() { m_Semaphore.Signal(); }
    // Pending signals are dropped.
    void Reset()
    {
        Destroy();
        Create();
    }

private:
    PlatformSemaphore m_Semaphore;
};
