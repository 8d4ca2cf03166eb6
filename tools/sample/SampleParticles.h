#pragma once
// The sample project's particle effect: the "Sample Sparks" object in the first scene, a looping
// particle system that plays on awake and emits by rate and by bursts, drawn by its particle
// renderer with the "Sample Sparks" material: "sampleparticles.assets" holds a 32 x 32 sheet of
// four soft dots, each smaller than the one before (white, fading to transparent black at the
// rim), and that material on "Sample/Particle Additive". Sparks walk through the sheet's frames
// over their life, and each dying spark bursts into "Sample Embers", a child system it names as
// its death sub-emitter.
#include <cstdint>
#include <string>

class SerializedFileWriter;
namespace samplecontent
{
class MadeObjects;

// Local identifiers in the first scene (after the canvas's range).
constexpr long long kSparksObjectLocalID = 400;
constexpr long long kSparksTransformLocalID = 401;
constexpr long long kSparksSystemLocalID = 402;
constexpr long long kSparksRendererLocalID = 403;
constexpr long long kEmbersObjectLocalID = 404;
constexpr long long kEmbersTransformLocalID = 405;
constexpr long long kEmbersSystemLocalID = 406;
constexpr long long kEmbersRendererLocalID = 407;
constexpr long long kCubesObjectLocalID = 408;
constexpr long long kCubesTransformLocalID = 409;
constexpr long long kCubesSystemLocalID = 410;
constexpr long long kCubesRendererLocalID = 411;

// The comet with trails and the legacy puffs (ids 14200 to 14299, written after every other
// object of the first scene).
constexpr long long kCometObjectLocalID = 14200;
constexpr long long kCometTransformLocalID = 14201;
constexpr long long kCometSystemLocalID = 14202;
constexpr long long kCometRendererLocalID = 14203;
constexpr long long kPuffsObjectLocalID = 14204;
constexpr long long kPuffsTransformLocalID = 14205;
constexpr long long kPuffsEmitterLocalID = 14206;
constexpr long long kPuffsAnimatorLocalID = 14207;
constexpr long long kPuffsRendererLocalID = 14208;

constexpr const char* kSampleParticlesFile = "sampleparticles.assets";
constexpr long long kSampleSoftDotTextureLocalID = 1;
constexpr long long kSampleSparksMaterialLocalID = 2;

// The sheet's texel value (grey level and alpha alike) at (x, y) of 32 x 32: in each 16 x 16 cell
// 255 in the middle, 0 at and beyond a circle of the cell's radius (frame 0, the top left, fills
// the cell; frames 1 to 3 shrink to 80, 60 and 40 percent).
uint8_t SampleSoftDotTexel(int32_t x, int32_t y);

// Writes <dataFolder>/sampleparticles.assets; needs the texture and material classes, the
// persistent manager and the property names running. False when it cannot be written.
bool WriteSampleParticleAssets(const std::string& dataFolder);

// Adds the object, its transform, its system and (when the class can be made) its renderer to
// the scene. False when a required class is missing.
bool AddSampleParticles(MadeObjects& level, SerializedFileWriter& writer);
// "Sample Comet", a system whose particles leave trails (the sparks material in both slots), and
// "Sample Legacy Puffs", a legacy ellipsoid emitter with an animator and a legacy renderer.
bool AddSampleTrailsAndLegacyParticles(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
