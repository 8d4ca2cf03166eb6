#include "engine/core/threads/Semaphore.h"
#include <cerrno>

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

void PlatformSemaphore::Signal()
{
    sem_post(&m_Semaphore);
}
