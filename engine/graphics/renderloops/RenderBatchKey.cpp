#include "engine/graphics/renderloops/RenderBatchKey.h"

int32_t CompareBatchKeys(const RenderBatchKey& next, const RenderBatchKey& current)
{
    if (next.materialEntry != current.materialEntry)
        return 3;
    if (next.shaderPass != current.shaderPass)
        return 4;
    if (next.stateWord != current.stateWord)
    {
        const uint32_t differ = next.stateWord ^ current.stateWord;
        if (differ & kRenderBatchKeyMirroredBit)
            return 5;
        if (differ & kRenderBatchKeyBit18)
            return 6;
        return 1;
    }
    if (next.secondStateWord != current.secondStateWord)
        return 14;
    return 0;
}
