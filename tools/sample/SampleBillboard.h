#pragma once
// The sample's billboard: "samplebillboard.assets" holds the shader "Sample/Billboard" (the
// asset's cut-out spread along the camera's horizontal tangent and the world's up axis, scaled by
// the billboard vector, in the material's flat "_Color"; no culling, so either winding shows),
// its material "Sample Billboard" and the billboard asset "SampleBillboard" (a square cut-out,
// one view). The first scene's "Sample Billboard" draws it through a billboard renderer, left of
// and below the display cube, in front of everything else there.
#include <string>

class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

constexpr const char* kSampleBillboardFile = "samplebillboard.assets";
constexpr long long kSampleBillboardShaderLocalID = 1;
constexpr long long kSampleBillboardMaterialLocalID = 2;
constexpr long long kSampleBillboardAssetLocalID = 3;
// level0 local ids (after the 2D bodies' 600-607, before the UI panel's 710-737).
constexpr long long kBillboardObjectLocalID = 700;
constexpr long long kBillboardTransformLocalID = 701;
constexpr long long kBillboardRendererLocalID = 702;
constexpr const char* kBillboardObjectName = "Sample Billboard";
// The billboard's colour, its side in world units and its centre (its cut-out stands on
// y = centre - side / 2).
constexpr float kSampleBillboardColor[4] = {0.3f, 0.85f, 0.2f, 1.0f};
constexpr float kSampleBillboardSide = 0.8f;
constexpr float kSampleBillboardCentre[3] = {-1.3f, -0.15f, -6.0f};

// Writes <dataFolder>/samplebillboard.assets; needs the engine's classes numbered, the
// persistent manager and the property names running. False when it cannot be written.
bool WriteSampleBillboardAssets(const std::string& dataFolder);
// Makes the billboard's object in the scene and adds it to the scene's writer; nothing when this
// program has no billboard renderer class.
bool AddSampleBillboard(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
