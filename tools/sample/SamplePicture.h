#pragma once
// The sample's pictures: "samplepicture.assets" holds a quad mesh facing the main camera and two
// small grey placeholder textures, each with its material on "Sample/Unlit Texture"; the first
// scene holds "Sample Picture" and "Sample Photo", two such quads above the display cube. The
// main script loads Data/Raw's PNG into the first texture and the JPEG into the second, so the
// decoded images show on the quads.
#include <cstdint>
#include <string>

class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

constexpr const char* kSamplePictureFile = "samplepicture.assets";
constexpr long long kSamplePictureMeshLocalID = 1;
constexpr long long kSamplePictureTextureLocalID = 2;
constexpr long long kSamplePictureMaterialLocalID = 3;
constexpr long long kSamplePhotoTextureLocalID = 4;
constexpr long long kSamplePhotoMaterialLocalID = 5;
// The placeholder textures' grey (every channel) before a script loads an image into them.
constexpr uint8_t kSamplePicturePlaceholderGrey = 128;
constexpr int32_t kSamplePicturePlaceholderSize = 2;
// level0 local ids (after the particles' 400-403).
constexpr long long kPictureObjectLocalID = 500;
constexpr long long kPictureTransformLocalID = 501;
constexpr long long kPictureFilterLocalID = 502;
constexpr long long kPictureRendererLocalID = 503;
constexpr long long kPhotoObjectLocalID = 504;
constexpr long long kPhotoTransformLocalID = 505;
constexpr long long kPhotoFilterLocalID = 506;
constexpr long long kPhotoRendererLocalID = 507;
constexpr const char* kPictureObjectName = "Sample Picture";
constexpr const char* kPhotoObjectName = "Sample Photo";
// The quads' side in world units and where they stand: left and right above the display cube,
// 5 units in front of the main camera.
constexpr float kSamplePictureSide = 1.2f;
constexpr float kSamplePictureX = 1.9f;
constexpr float kSamplePictureY = 2.6f;
constexpr float kSamplePictureZ = -5.0f;

// Writes <dataFolder>/samplepicture.assets; needs the mesh, texture and material classes, the
// persistent manager and the property names running. False when it cannot be written.
bool WriteSamplePictureAssets(const std::string& dataFolder);
// Makes both quads' objects in the scene and adds them to the scene's writer.
bool AddSamplePictures(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
