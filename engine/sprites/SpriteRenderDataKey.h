#pragma once
// The key under which an atlas keeps a sprite's packed render data.
#include <cstdint>
#include "engine/core/utility/GUID.h"

// The key under which an atlas keeps a sprite's packed render data: 24 bytes, GUID words first.
struct SpriteRenderDataKey
{
    GUID first;
    int64_t second = 0;

    bool operator==(const SpriteRenderDataKey& o) const { return first == o.first && second == o.second; }
    bool operator!=(const SpriteRenderDataKey& o) const { return !(*this == o); }
    bool IsZero() const { return !first.IsValid() && second == 0; }
    static const char* GetTypeString() { return "pair"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};
