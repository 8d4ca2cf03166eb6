#pragma once
// PNG and JPEG files made in memory for the image-file tests, written with libpng and
// libjpeg-turbo directly (not through the engine's encoder).
#include <cstdint>
#include <vector>

namespace imagefile_tests
{
struct PngRecipe
{
    int32_t width = 1;
    int32_t height = 1;
    int32_t colorType = 2; // PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int32_t bitDepth = 8;
    bool interlaced = false;
    // Raw sample rows as libpng takes them (top row first).
    std::vector<uint8_t> rows;
    std::vector<uint8_t> palette;      // RGB triples
    std::vector<uint8_t> paletteAlpha; // tRNS entries
};
std::vector<uint8_t> MakePng(const PngRecipe& recipe);
// RGB pixels, top row first.
std::vector<uint8_t> MakeJpeg(int32_t width, int32_t height, const std::vector<uint8_t>& rgb, int32_t quality,
                              bool grey = false);
// CMYK samples, 4 a pixel top row first, stored as given (editors store them inverted: 255 - ink),
// with the Adobe marker libjpeg writes for CMYK.
std::vector<uint8_t> MakeInkJpeg(int32_t width, int32_t height, const std::vector<uint8_t>& inks, int32_t quality);
// A flat grey RGB picture, each sample at full resolution (4:4:4), made as one file of width x
// height pixels: progressive (every coefficient held by its decoder) or baseline.
std::vector<uint8_t> MakeFlatJpeg(int32_t width, int32_t height, bool progressive);
} // namespace imagefile_tests
