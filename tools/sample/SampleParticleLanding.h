#pragma once
// The sample's landing burst: "Sample Landing Burst", a particle system beside the 2D ground that
// emits nothing by itself; the main script bursts it where the falling 2D box lands, and its
// particles fall back and bounce on the 2D ground through world collision against the 2D physics,
// drawn with the sparks' soft dot.
class SerializedFileWriter;
namespace samplecontent
{
class MadeObjects;

// Local identifiers in the first scene (range 14300 to 14399).
constexpr long long kLandingObjectLocalID = 14300;
constexpr long long kLandingTransformLocalID = 14301;
constexpr long long kLandingSystemLocalID = 14302;
constexpr long long kLandingRendererLocalID = 14303;

constexpr const char kSampleLandingObjectName[] = "Sample Landing Burst";

// Adds the object, its transform, its system and (when the class can be made) its renderer.
// False when a required class is missing.
bool AddSampleParticleLanding(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
