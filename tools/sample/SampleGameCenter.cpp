#include "tools/sample/SampleGameCenter.h"

#include <cstdint>
#include <fstream>
#include <vector>
#include "platform/pal/Image.h"

namespace samplecontent
{
namespace samplegamecenter_detail
{
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// A square photo in one colour with a lighter inner square.
bool WritePhoto(const std::string& path, uint8_t r, uint8_t g, uint8_t b, std::string& error)
{
    const int kSize = 32;
    std::vector<uint8_t> rgba(size_t(kSize) * kSize * 4);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const bool inner = x >= 8 && x < 24 && y >= 8 && y < 24;
            uint8_t* p = &rgba[(size_t(y) * kSize + size_t(x)) * 4];
            p[0] = inner ? uint8_t(r / 2 + 127) : r;
            p[1] = inner ? uint8_t(g / 2 + 127) : g;
            p[2] = inner ? uint8_t(b / 2 + 127) : b;
            p[3] = 255;
        }
    std::vector<uint8_t> png;
    if (!pal::EncodePNG(rgba.data(), kSize, kSize, &png))
    {
        error = "cannot encode " + path;
        return false;
    }
    return WriteBytes(path, png, error);
}

const char* const kGameKitPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>APILevel</key><integer>2</integer>
	<key>CompletionDelay</key><real>0.1</real>
	<key>LocalPlayer</key>
	<dict>
		<key>Alias</key><string>Sample Player</string>
		<key>PlayerID</key><string>P1000</string>
		<key>Authenticated</key><true/>
		<key>Photo</key><string>gamecenter_me.png</string>
	</dict>
	<key>Players</key>
	<array>
		<dict><key>PlayerID</key><string>P1001</string><key>Alias</key><string>Ada</string>
			<key>Friend</key><true/><key>Photo</key><string>gamecenter_ada.png</string></dict>
		<dict><key>PlayerID</key><string>P1002</string><key>Alias</key><string>Bo</string>
			<key>Friend</key><true/><key>Photo</key><string>gamecenter_bo.png</string></dict>
	</array>
	<key>AchievementDescriptions</key>
	<array>
		<dict><key>Identifier</key><string>sample.first-steps</string><key>Title</key><string>First steps</string>
			<key>AchievedDescription</key><string>You walked.</string><key>Points</key><integer>10</integer></dict>
		<dict><key>Identifier</key><string>sample.collector</string><key>Title</key><string>Collector</string>
			<key>Hidden</key><true/><key>Points</key><integer>25</integer></dict>
	</array>
	<key>Achievements</key>
	<array>
		<dict><key>Identifier</key><string>sample.first-steps</string><key>PercentComplete</key><real>20</real></dict>
	</array>
	<key>Leaderboards</key>
	<array>
		<dict>
			<key>Identifier</key><string>sample.high-scores</string>
			<key>Title</key><string>High scores</string>
			<key>Scores</key>
			<array>
				<dict><key>PlayerID</key><string>P1001</string><key>Value</key><integer>1500</integer></dict>
				<dict><key>PlayerID</key><string>P1002</string><key>Value</key><integer>900</integer></dict>
			</array>
		</dict>
	</array>
</dict>
</plist>
)";
} // namespace samplegamecenter_detail

bool WriteGameKitConfiguration(const std::string& root, std::string& error)
{
    namespace d = samplegamecenter_detail;
    std::vector<uint8_t> text(d::kGameKitPlist, d::kGameKitPlist + std::char_traits<char>::length(d::kGameKitPlist));
    return d::WriteBytes(root + "/GameKit.plist", text, error) &&
           d::WritePhoto(root + "/gamecenter_me.png", 40, 120, 200, error) &&
           d::WritePhoto(root + "/gamecenter_ada.png", 200, 80, 60, error) &&
           d::WritePhoto(root + "/gamecenter_bo.png", 60, 160, 80, error);
}
} // namespace samplecontent
