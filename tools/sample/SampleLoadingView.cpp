#include "tools/sample/SampleLoadingView.h"

#include <cstdio>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/textures/imagefile/ImageDecoders.h"
#include "game/GameNames.h"
#include "tools/sample/SampleI18N.h"

namespace samplecontent
{
namespace sampleloadingview_detail
{
const int kSide = 64;

bool WriteBackground(const std::string& path)
{
    // Rows bottom-up, as the encoder takes them: teal at the bottom, dark blue at the top.
    std::vector<unsigned char> pixels(size_t(kSide) * kSide * 4, 255);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            unsigned char* p = &pixels[(size_t(y) * kSide + size_t(x)) * 4];
            const float t = float(y) / float(kSide - 1);
            p[0] = (unsigned char)(20 + 10 * t);
            p[1] = (unsigned char)(120 - 90 * t);
            p[2] = (unsigned char)(130 - 40 * t);
        }
    dynamic_array<uint8_t> encoded(kMemTempAlloc);
    if (EncodePNG(pixels.data(), kSide, kSide, kSide * 4, 4, &encoded, &AppendToByteArray) != 1)
        return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(encoded.data(), 1, encoded.size(), f) == encoded.size();
    return std::fclose(f) == 0 && ok;
}
} // namespace sampleloadingview_detail

bool WriteLoadingViewFiles(const std::string& rawFolder)
{
    namespace d = sampleloadingview_detail;
    return d::WriteBackground(rawFolder + "/" + gamenames::kExtractionBackgroundFile) &&
           samplegame::WriteSampleFontBundle(rawFolder + "/" + gamenames::kExtractionFontBundle, "loadingfont", 1);
}
} // namespace samplecontent
