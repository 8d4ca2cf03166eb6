// Decodes the bytes once for each type they would be decoded as: by their signature, else as
// each sound type in turn (a signature wins over every hint, so those bytes decode once). The
// decoded buffer is touched on every page and at its last byte, so that a size that overstates
// the data shows up as a bad read without summing hundreds of megabytes. The budget is the one
// downloaded clips decode under (the sound manager's download budget, 64 MiB): sound bytes from
// outside the application are what reach these decoders.
#include <cstddef>
#include <cstdint>
#include "platform/audiokit/fmod_loopback.h"

namespace fuzz_audio_decode_detail
{
const size_t kDownloadDecodeBudget = size_t(64) << 20;
} // namespace fuzz_audio_decode_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FMOD_SOUND_TYPE types[] = {FMOD_SOUND_TYPE_UNKNOWN, FMOD_SOUND_TYPE_WAV, FMOD_SOUND_TYPE_OGGVORBIS,
                                     FMOD_SOUND_TYPE_MPEG};
    FMOD_SOUND_TYPE decodedAs[4];
    int decodedCount = 0;
    for (FMOD_SOUND_TYPE hint : types)
    {
        const FMOD_SOUND_TYPE type = FMOD::SniffSoundType(data, size, hint);
        bool seen = false;
        for (int i = 0; i < decodedCount; ++i)
            seen = seen || decodedAs[i] == type;
        if (seen)
            continue;
        decodedAs[decodedCount++] = type;
        FMOD::DecodedSound decoded;
        size_t refused = 0;
        if (FMOD::DecodeSoundData(data, size, hint, decoded, fuzz_audio_decode_detail::kDownloadDecodeBudget,
                                  &refused) != FMOD_OK)
            continue;
        if (decoded.bytes > fuzz_audio_decode_detail::kDownloadDecodeBudget)
            __builtin_trap();
        volatile uint8_t sum = 0;
        const uint8_t* bytes = static_cast<const uint8_t*>(decoded.data);
        for (size_t i = 0; i < decoded.bytes; i += 4096)
            sum = uint8_t(sum + bytes[i]);
        if (decoded.bytes > 0)
            sum = uint8_t(sum + bytes[decoded.bytes - 1]);
        if (decoded.channels < 1 || decoded.channels > 8 || decoded.frequency <= 0 ||
            decoded.bytes != size_t(decoded.frames) * size_t(decoded.channels) * size_t(decoded.bits / 8))
            __builtin_trap();
        // A stated layout names as many speakers as there are channels, or none is stated.
        if (decoded.channelMask != 0 && __builtin_popcountll(decoded.channelMask) != decoded.channels)
            __builtin_trap();
        FMOD::FreeDecodedSound(decoded);
    }
    return 0;
}
