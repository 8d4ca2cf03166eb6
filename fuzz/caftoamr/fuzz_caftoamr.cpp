// CAF recordings come from other players: any bytes must convert, or be refused, without a
// crash or an out-of-bounds read. The input is a whole CAF file.
#include "bridge/VoiceConverters.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Whole inputs, as the callers pass whole recordings: libFuzzer's -max_len bounds them.
    velmoraios::CalcCaffHeadSize(data, size);
    std::string amr;
    if (velmoraios::CafToAmr(data, size, &amr))
    {
        std::string wave;
        velmoraios::AmrToWave(reinterpret_cast<const uint8_t*>(amr.data()), amr.size(), &wave);
    }
    return 0;
}
