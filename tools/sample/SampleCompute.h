#pragma once
// The sample's compute shader: "samplecompute.assets" holds "Sample/Fill", one OpenGL ES 3.1
// variant (renderer 11, level 3) of the kernel "FillMain", which writes
// values[i] = base + i * step into the storage buffer "Data" (binding 0), four invocations
// per group.
#include <string>

namespace samplecontent
{
constexpr const char* kSampleComputeFile = "samplecompute.assets";
constexpr long long kSampleFillShaderLocalID = 1;
constexpr const char* kSampleFillShaderName = "Sample/Fill";
constexpr const char* kSampleFillKernel = "FillMain";
constexpr int kSampleFillGroupSize = 4;

// The kernel's GLSL ES source.
const char* SampleFillKernelSource();
// Writes <dataFolder>/samplecompute.assets; needs the compute shader class, the persistent
// manager and the property names running. False when it cannot be written.
bool WriteSampleComputeShaders(const std::string& dataFolder);
} // namespace samplecontent
