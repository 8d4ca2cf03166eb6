#pragma once
// PNG and JPEG files made in memory for the image-file tests, written with libpng and
// libjpeg-turbo directly (not through the engine's encoder).
#include <cstdint>
#include <functional>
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
// How libjpeg is asked to write a file.
struct JpegOptions
{
    int32_t components = 3; // 1 grey, 3 RGB, 4 CMYK (stored as given, with the Adobe marker)
    int32_t quality = 90;
    bool progressive = false;
    bool fullChroma = false; // every component at full resolution (4:4:4) instead of 4:2:0
    bool ycck = false;       // CMYK written as YCCK
    int32_t restartRows = 0; // a restart marker every this many MCU rows
    std::vector<uint8_t> app1; // an APP1 segment (Exif) written after the header
};
// `rowAt(y)` gives row y's samples (top row first, `components` a pixel).
std::vector<uint8_t> WriteJpeg(int32_t width, int32_t height, const JpegOptions& options,
                               const std::function<const uint8_t*(int32_t)>& rowAt);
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
