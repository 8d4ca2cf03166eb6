#pragma once
// The sample's image files in the streaming assets (Data/Raw): a PNG and a JPEG that scripts
// load into textures at run time (ImageConversion.LoadImage, WebDownload with a file URL).
#include <string>

namespace samplecontent
{
extern const char kSamplePngFile[];
extern const char kSampleJpegFile[];
// The pictures' size and the colour of each quarter (top left, top right, bottom left, bottom
// right), RGB.
const int kSampleImageSize = 32;
extern const unsigned char kSampleImageQuarters[4][3];

bool WriteSampleImages(const std::string& rawFolder);
} // namespace samplecontent
