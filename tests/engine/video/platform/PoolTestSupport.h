#pragma once
// Tests leave the process-wide read-buffer pool empty and its timer stopped: purges until the
// last pooled buffer is freed (which cancels the timer, whatever queue it runs on).
#include "engine/video/platform/VideoReadBufferPool.h"

namespace videoplatformtest
{
inline void DrainVideoReadBufferPool()
{
    for (int i = 0; i < 40 && (GetPooledVideoReadBufferCount() > 0 || HasVideoReadBufferTimer()); ++i)
        PurgeVideoReadBuffers();
}
} // namespace videoplatformtest
