// AMR-NB messages come from other players: any bytes must decode, or be refused, without a
// crash or an out-of-bounds read. The input is a whole AMR file.
#include "bridge/VoiceConverters.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Whole inputs, as the callers pass whole messages: libFuzzer's -max_len bounds them.
    std::string wave;
    velmoraios::AmrToWave(data, size, &wave);
    return 0;
}
