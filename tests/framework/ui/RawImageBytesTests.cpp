// The structure check of outside picture bytes: PNG chunks and JPEG segments inside the data,
// sides held to the limit; truncations, error pages and oversized sides refused.
#include <gtest/gtest.h>
#include <string>
#include "framework/ui/components/RawImageBytes.h"

namespace rawimagebytes_tests
{
std::string Be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
// A chunk with a dummy check value (the walk reads lengths, not checksums).
std::string Chunk(const char* type, const std::string& data) { return Be32(uint32_t(data.size())) + type + data + Be32(0); }
std::string Png(uint32_t w, uint32_t h, bool withData = true)
{
    std::string ihdr = Be32(w) + Be32(h) + std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + (withData ? Chunk("IDAT", "xx") : "") + Chunk("IEND", "");
}
std::string Jpeg(uint16_t w, uint16_t h)
{
    const std::string sof = std::string("\xFF\xC0\x00\x0B\x08", 5) + char(h >> 8) + char(h) + char(w >> 8) + char(w) +
                            std::string("\x01\x01\x11\x00", 4);
    return std::string("\xFF\xD8", 2) + sof + std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10) + "\x12\x34\xFF\xD9";
}
} // namespace rawimagebytes_tests

TEST(RawImageBytes, WellFormedPicturesGiveTheirSidesAndEverythingElseIsRefused)
{
    namespace t = rawimagebytes_tests;
    struct Case
    {
        std::string name, bytes;
        bool ok;
        int32_t width, height;
    };
    const std::string png = t::Png(30, 16);
    const std::string jpeg = t::Jpeg(24, 16);
    for (const Case& c : {Case{"png", png, true, 30, 16}, Case{"jpeg", jpeg, true, 24, 16},
                          Case{"png without pixel data", t::Png(30, 16, false), false, 0, 0},
                          Case{"png cut short", png.substr(0, png.size() - 6), false, 0, 0},
                          Case{"png side 0", t::Png(0, 16), false, 0, 0},
                          Case{"png side beyond the limit", t::Png(8193, 16), false, 0, 0},
                          Case{"png chunk longer than the data", png.substr(0, 33) + t::Be32(1u << 31) + "IDAT", false, 0, 0},
                          Case{"jpeg cut in its frame header", jpeg.substr(0, 8), false, 0, 0},
                          Case{"jpeg without a frame header", std::string("\xFF\xD8\xFF\xDA\x00\x02", 6), false, 0, 0},
                          Case{"an HTTP error page", "<html>404</html>", false, 0, 0}, Case{"nothing", "", false, 0, 0}})
    {
        const VelmoraRuntime::RawImageBytesInfo info =
            VelmoraRuntime::InspectRawImageBytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(c.ok, info.ok) << c.name;
        if (c.ok)
        {
            EXPECT_EQ(c.width, info.width) << c.name;
            EXPECT_EQ(c.height, info.height) << c.name;
        }
    }
}
