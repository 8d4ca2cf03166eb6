#pragma once
// One 96-bit set over the parts of the human pose, as three words.
#include <cstdint>
#include "engine/object/serialize/SerializeTraits.h"

namespace kinemo
{

struct HumanPoseMask
{
    uint32_t word0 = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    static const char* GetTypeString() { return "HumanPoseMask"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(word0);
        TRANSFER(word1);
        TRANSFER(word2);
    }
};

} // namespace kinemo
