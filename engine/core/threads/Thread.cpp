#include "engine/core/threads/Thread.h"

Thread::ThreadID Thread::mainThreadId = pthread_self();
