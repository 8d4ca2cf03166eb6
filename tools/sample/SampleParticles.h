#pragma once
// The sample project's particle effect: the "Sample Sparks" object in the first scene, a looping
// particle system that plays on awake and emits by rate and by bursts. Its renderer component
// joins when the particle renderer class exists.
class SerializedFileWriter;
namespace samplecontent
{
class MadeObjects;

// Local identifiers in the first scene (after the canvas's range).
constexpr long long kSparksObjectLocalID = 400;
constexpr long long kSparksTransformLocalID = 401;
constexpr long long kSparksSystemLocalID = 402;
constexpr long long kSparksRendererLocalID = 403;

// Adds the object, its transform, its system and (when the class can be made) its renderer to
// the scene. False when a required class is missing.
bool AddSampleParticles(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
