#pragma once
// Decoded pictures (RGBA8, straight alpha, top row first) for image views and snapshots, and
// the loading of bundle PNGs with their "@2x"/"@3x" variants. Corrupt, truncated or oversized
// files give no image and one log line.
#include "platform/pal/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pal
{
class MainBundle;

class Image
{
public:
    // Width and height above this are refused.
    static const int kMaxDimension = 8192;

    // Null when the size is not 1..kMaxDimension or the pixels do not fill it.
    static std::shared_ptr<Image> FromPixels(int width, int height, std::vector<uint8_t> rgba, double scale = 1.0);
    static std::shared_ptr<Image> LoadPNGFile(const std::string& path, double scale = 1.0);
    // The bundle picture "name" (a ".png" extension may be given): "name@3x.png" when the main
    // screen's scale is above 2, "name@2x.png" above 1, else or when that is missing "name.png".
    static std::shared_ptr<Image> Named(const char* name);
    static std::shared_ptr<Image> Named(MainBundle& bundle, const char* name, double screenScale);

    int PixelWidth() const { return m_Width; }
    int PixelHeight() const { return m_Height; }
    double Scale() const { return m_Scale; }
    // In points: pixels divided by the scale.
    Size PointSize() const { return Size{m_Width / m_Scale, m_Height / m_Scale}; }
    const std::vector<uint8_t>& Pixels() const { return m_Pixels; }

private:
    Image() = default;
    int m_Width = 0;
    int m_Height = 0;
    double m_Scale = 1.0;
    std::vector<uint8_t> m_Pixels;
};

// Decodes a PNG held in memory to RGBA8; false with one log line (naming what) when it is
// corrupt, truncated or larger than the cap.
bool DecodePNG(const void* data, size_t size, const char* what, int maxDimension, int* width, int* height,
               std::vector<uint8_t>* rgba);
// Encodes RGBA8 rows (top first) as PNG; used by tests and screen captures.
bool EncodePNG(const uint8_t* rgba, int width, int height, std::vector<uint8_t>* png);
} // namespace pal
