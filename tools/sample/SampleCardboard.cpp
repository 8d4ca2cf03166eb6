#include "tools/sample/SampleCardboard.h"

#include <fstream>

namespace samplecontent
{
bool WriteCardboardProfile(const std::string& root, std::string& error)
{
    const char* const kProfile =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\">\n<dict>\n"
        "\t<key>ViewerVendor</key><string>Velmora</string>\n"
        "\t<key>ViewerModel</key><string>Sample Holder</string>\n"
        "\t<key>FieldOfView</key><array><real>45</real><real>40</real><real>42</real><real>42</real></array>\n"
        "\t<key>MaxRenderTargetWidth</key><integer>1280</integer>\n"
        "\t<key>MaxRenderTargetHeight</key><integer>720</integer>\n"
        "\t<key>InterLensDistance</key><real>0.064</real>\n"
        "\t<key>DistortionK1</key><real>0.22</real>\n"
        "\t<key>DistortionK2</key><real>0.12</real>\n"
        "\t<key>HeadPoseYaw</key><array><real>0</real><real>2</real><real>4</real><real>2</real><real>0</real>"
        "<real>-2</real><real>-4</real><real>-2</real></array>\n"
        "</dict>\n</plist>\n";
    std::ofstream out(root + "/Cardboard.plist", std::ios::binary);
    out << kProfile;
    if (!out)
    {
        error = "cannot write " + root + "/Cardboard.plist";
        return false;
    }
    return true;
}
} // namespace samplecontent
