#pragma once
// The first scene's precomputed real-time GI data, in the scene's "GI" folder
// (Data/Assets/Scenes/GI/Start, beside the scene's path in the build settings): one system of two
// facing quads (the lit "floor" and the "ceiling" above it) and one probe set of two probes
// between them, every kind of file the run time reads.
#include <string>
#include "engine/core/utility/Hash128.h"

namespace samplecontent
{
// The system's radiosity hash, its kit GUID (input system hash), and the probe set's hash.
Hash128 SampleGISystemHash();
Hash128 SampleGIInputSystemHash();
Hash128 SampleGIProbeSetHash();
// The folder below the data folder that holds the files.
extern const char kSampleGIFolder[];
// Writes every file under data/kSampleGIFolder; false when a file cannot be written.
bool WriteSampleGIData(const std::string& data);
} // namespace samplecontent
