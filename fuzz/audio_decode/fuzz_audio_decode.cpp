// Decodes the bytes by their signature and then as each sound type in turn; every decoded
// sample is read, so that a size that overstates the data shows up as a bad read.
#include <cstddef>
#include <cstdint>
#include "platform/audiokit/fmod_loopback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FMOD_SOUND_TYPE types[] = {FMOD_SOUND_TYPE_UNKNOWN, FMOD_SOUND_TYPE_WAV, FMOD_SOUND_TYPE_OGGVORBIS,
                                     FMOD_SOUND_TYPE_MPEG};
    for (FMOD_SOUND_TYPE type : types)
    {
        FMOD::DecodedSound decoded;
        if (FMOD::DecodeSoundData(data, size, type, decoded) != FMOD_OK)
            continue;
        volatile uint8_t sum = 0;
        const uint8_t* bytes = static_cast<const uint8_t*>(decoded.data);
        for (size_t i = 0; i < decoded.bytes; ++i)
            sum = uint8_t(sum + bytes[i]);
        if (decoded.channels < 1 || decoded.channels > 8 || decoded.frequency <= 0 ||
            decoded.bytes != size_t(decoded.frames) * size_t(decoded.channels) * size_t(decoded.bits / 8))
            __builtin_trap();
        FMOD::FreeDecodedSound(decoded);
    }
    return 0;
}
