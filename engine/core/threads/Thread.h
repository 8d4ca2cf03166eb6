#pragma once
// Engine threads. This header holds the main-thread identity the memory manager and the
// main-thread checks compare against; the Thread object itself grows here too.
#include <pthread.h>

class Thread
{
public:
    typedef pthread_t ThreadID;

    // Set by a static initialiser on the thread that runs static initialisation, and again
    // by the engine runtime's initialisation from the calling thread.
    static ThreadID mainThreadId;

    static ThreadID GetCurrentThreadID() { return pthread_self(); }
    static bool EqualsCurrentThreadID(ThreadID id) { return pthread_equal(id, pthread_self()) != 0; }
    static bool CurrentThreadIsMainThread() { return EqualsCurrentThreadID(mainThreadId); }
};

inline bool CurrentThreadIsMainThread()
{
    return Thread::CurrentThreadIsMainThread();
}
