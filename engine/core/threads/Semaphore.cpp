#include "engine/core/threads/Semaphore.h"
#include <cerrno>
#include <ctime>

void PlatformSemaphore::Create()
{
    if (m_Created)
        return;
    sem_init(&m_Semaphore, 0, 0);
    m_Created = true;
}

void PlatformSemaphore::Destroy()
{
    if (!m_Created)
        return;
    sem_destroy(&m_Semaphore);
    m_Created = false;
}

void PlatformSemaphore::WaitForSignal()
{
    // A signal delivered to the thread interrupts sem_wait; the wait has no time-out, so go on.
    while (sem_wait(&m_Semaphore) != 0 && errno == EINTR)
    {
    }
}

bool PlatformSemaphore::WaitForSignalFor(int milliseconds)
{
    if (milliseconds <= 0)
    {
        while (sem_trywait(&m_Semaphore) != 0)
            if (errno != EINTR)
                return false;
        return true;
    }
    // A monotonic deadline: a change of the wall clock neither shortens nor stretches the wait.
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += long(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (sem_clockwait(&m_Semaphore, CLOCK_MONOTONIC, &deadline) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

void PlatformSemaphore::Signal()
{
    sem_post(&m_Semaphore);
}
