#pragma once
// The sample's projector: "sampleprojector.assets" holds a 16 x 16 round blob texture (dark in
// the middle, white at the rim, so a colour-multiplying material darkens a soft disc) and the
// "Blob Shadow" material on "Sample/Projector Multiply" that projects it; the first scene holds the
// "Blob Shadow Projector", an orthographic projector 4 units above the ground looking down.
#include <cstdint>
#include <string>

class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

constexpr const char* kSampleProjectorFile = "sampleprojector.assets";
constexpr long long kSampleBlobTextureLocalID = 1;
constexpr long long kSampleBlobMaterialLocalID = 2;
// level0 local ids of the projector's objects (after the lighting's 80-86).
constexpr long long kProjectorObjectLocalID = 90;
constexpr long long kProjectorTransformLocalID = 91;
constexpr long long kProjectorLocalID = 92;
constexpr const char* kProjectorObjectName = "Blob Shadow Projector";
constexpr float kProjectorHeight = 4.0f;
constexpr float kProjectorSize = 1.5f;

// The blob's texel (grey, alpha 255) at (x, y): 64 in the middle rising to 255 at the rim.
uint8_t SampleBlobTexel(int32_t x, int32_t y);

// Writes <dataFolder>/sampleprojector.assets; needs the texture and material classes, the
// persistent manager and the property names running. False when it cannot be written.
bool WriteSampleProjectorAssets(const std::string& dataFolder);
// Makes the projector's objects in the scene and adds them to the scene's writer. False when
// this program has no projector class.
bool AddSampleProjector(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
