#pragma once
// The 70-bit selection of human pose parts that layers and masked copies use: bit 0 the root,
// 1-55 the body muscles, 56-59 the goals, 60 and 61 the hands, 62-69 the translation values.
#include <cstdint>

namespace kinemo
{

struct HumanPoseMask
{
    uint32_t word0 = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;

    bool Test(uint32_t bit) const
    {
        const uint32_t word = bit >> 5;
        const uint32_t value = word == 0 ? word0 : (word == 1 ? word1 : word2);
        return ((value >> (bit & 31u)) & 1u) != 0;
    }
    void Set(uint32_t bit, bool on = true)
    {
        const uint32_t word = bit >> 5;
        uint32_t& value = word == 0 ? word0 : (word == 1 ? word1 : word2);
        const uint32_t flag = 1u << (bit & 31u);
        value = on ? (value | flag) : (value & ~flag);
    }

    static const char* GetTypeString() { return "HumanPoseMask"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(word0, "word0");
        transfer.Transfer(word1, "word1");
        transfer.Transfer(word2, "word2");
    }
};

const uint32_t kMaskRootBit = 0;
const uint32_t kMaskFirstDoFBit = 1;
const uint32_t kMaskFirstGoalBit = 56;
const uint32_t kMaskLeftHandBit = 60;
const uint32_t kMaskRightHandBit = 61;
const uint32_t kMaskFirstTDoFBit = 62;

// Every part selected: words 0 and 1 full, word 2 = 63.
HumanPoseMask HumanPoseMaskFull();
bool HumanPoseMaskHasLeftFootGoal(const HumanPoseMask& mask);
bool HumanPoseMaskHasRightFootGoal(const HumanPoseMask& mask);

} // namespace kinemo
