#pragma once
// The sample's reflections and probe volume: "samplereflection.assets" holds the shaders
// "Sample/Reflective" (the first reflection probe's cube seen along the view ray mirrored about
// the surface normal), "Sample/Flat Color" (the material's "_Color", unlit) and "Sample/Probe
// Volume" (the material's colour lit by the object's light probe proxy volume, or by its blended
// probe values without one), with one material each (the flat colour twice: a red and a blue
// wall). The first scene holds the "Shiny Sphere" between the "Red Wall" (+x side) and the
// "Blue Wall" (-x side) with the "Realtime Reflection Probe" at its centre (refreshed every
// frame, one face per frame), and the "Probe Volume Cubes": four small cubes whose parent carries
// a light probe proxy volume over the scene's light probes.
#include <string>

class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

constexpr const char* kSampleReflectionFile = "samplereflection.assets";
constexpr long long kSampleReflectiveShaderLocalID = 1;
constexpr long long kSampleFlatColorShaderLocalID = 2;
constexpr long long kSampleProbeVolumeShaderLocalID = 3;
constexpr long long kSampleReflectiveMaterialLocalID = 11;
constexpr long long kSampleRedWallMaterialLocalID = 12;
constexpr long long kSampleBlueWallMaterialLocalID = 13;
constexpr long long kSampleVolumeCubeMaterialLocalID = 14;

// level0 local ids 770 to 805 (after the skinned bar's 760-766, before the audio effects' 2000).
constexpr long long kShinySphereFirstLocalID = 770;  // 770-773
constexpr long long kRedWallFirstLocalID = 774;      // 774-777
constexpr long long kBlueWallFirstLocalID = 778;     // 778-781
constexpr long long kReflectionProbeObjectLocalID = 782;
constexpr long long kReflectionProbeTransformLocalID = 783;
constexpr long long kReflectionProbeLocalID = 784;
constexpr long long kVolumeCubesObjectLocalID = 785;
constexpr long long kVolumeCubesTransformLocalID = 786;
constexpr long long kVolumeCubesVolumeLocalID = 787;
constexpr long long kVolumeCubeFirstLocalID = 788;   // four cubes of four ids each: 788-803
constexpr const char* kShinySphereObjectName = "Shiny Sphere";
constexpr const char* kRedWallObjectName = "Red Wall";
constexpr const char* kBlueWallObjectName = "Blue Wall";
constexpr const char* kReflectionProbeObjectName = "Realtime Reflection Probe";
constexpr const char* kVolumeCubesObjectName = "Probe Volume Cubes";

// The sphere's centre (low on the left, below the billboard and left of the shadow plane); the
// walls stand kWallDistance to either side of it, the probe at the centre captures them.
constexpr float kShinySphereCentre[3] = {-2.8f, -1.9f, -4.0f};
constexpr float kShinySphereScale = 0.8f; // of the sample sphere mesh (radius 0.6)
constexpr float kWallDistance = 0.9f;
constexpr float kRedWallColor[4] = {0.9f, 0.1f, 0.1f, 1.0f};
constexpr float kBlueWallColor[4] = {0.1f, 0.2f, 0.9f, 1.0f};
constexpr int kSampleReflectionProbeResolution = 32;
// The cubes' parent, near the light probes' tetrahedron (SampleLightProbes.h), and the cubes'
// side.
constexpr float kVolumeCubesCentre[3] = {-2.0f, 0.1f, 0.0f};
constexpr float kVolumeCubeSide = 0.35f;
constexpr float kVolumeCubeColor[4] = {0.9f, 0.9f, 0.9f, 1.0f};

// Writes <dataFolder>/samplereflection.assets; needs the engine's classes numbered, the
// persistent manager and the property names running. False when it cannot be written.
bool WriteSampleReflectionAssets(const std::string& dataFolder);
// The sphere, the walls, the probe and the volume cubes in the first scene; nothing when this
// program has no reflection probe class.
bool AddSampleReflections(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
