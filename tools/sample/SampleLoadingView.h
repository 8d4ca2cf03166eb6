#pragma once
// The first-launch loading view's files in the streaming assets: the background picture
// (gamenames::kExtractionBackgroundFile, a 64 x 64 PNG shading from dark blue at the top to teal
// at the bottom, read by the raw image URL loader) and the text's font bundle
// (gamenames::kExtractionFontBundle, the sample's "SampleSans" in a bundle of its own name).
#include <string>

namespace samplecontent
{
bool WriteLoadingViewFiles(const std::string& rawFolder);
} // namespace samplecontent
