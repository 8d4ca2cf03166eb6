#include "tools/sample/SampleCompute.h"

#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/graphics/compute/ComputeShader.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "tools/content/SerializedFileWriter.h"

namespace samplecompute_detail
{
const char* const kFillSource = "#version 310 es\n"
                                "layout(local_size_x = 4) in;\n"
                                "layout(std430, binding = 0) buffer Data { uint values[]; };\n"
                                "uniform uint base;\n"
                                "uniform uint step;\n"
                                "void main() { values[gl_GlobalInvocationID.x] = base + gl_GlobalInvocationID.x * step; }\n";

int32_t Name(const char* text)
{
    int32_t id = -1;
    FastPropertyName::Init(id, text);
    return id;
}

std::string Join(const std::string& folder, const char* file)
{
    return folder.empty() ? std::string(file) : folder + "/" + file;
}
} // namespace samplecompute_detail

namespace samplecontent
{
const char* SampleFillKernelSource()
{
    return samplecompute_detail::kFillSource;
}

bool WriteSampleComputeShaders(const std::string& dataFolder)
{
    namespace d = samplecompute_detail;
    if (!FastPropertyName::IsInitialized())
        return false;
    PersistentManager& pm = GetPersistentManager();
    const int32_t shaderID = pm.GetInstanceIDFromPathAndLocalID(kSampleComputeFile, kSampleFillShaderLocalID);
    Object* object = Object::Produce(&TypeStorage::ComputeShader, shaderID, kMemBaseObject, kCreateObjectDefault);
    bool ok = object != nullptr;
    if (ok)
    {
        ComputeShader* shader = static_cast<ComputeShader*>(object);
        shader->SetName(kSampleFillShaderName);
        ComputeShaderVariant variant;
        variant.targetRenderer = 11; // OpenGL ES 3
        variant.targetLevel = 3;     // ES 3.1
        variant.resourcesResolved = true;
        ComputeShaderKernel kernel;
        kernel.name = d::Name(kSampleFillKernel);
        const size_t length = std::strlen(d::kFillSource);
        kernel.code.assign(reinterpret_cast<const uint8_t*>(d::kFillSource),
                           reinterpret_cast<const uint8_t*>(d::kFillSource) + length);
        ComputeShaderResource data;
        data.name = d::Name("Data");
        data.bindPoint = 0;
        data.counter = {-1, 0};
        kernel.outBuffers.push_back(data);
        kernel.threadGroupSize[0] = kSampleFillGroupSize;
        kernel.threadGroupSize[1] = 1;
        kernel.threadGroupSize[2] = 1;
        variant.kernels.push_back(kernel);
        shader->GetVariants().push_back(variant);
        SerializedFileWriter writer;
        writer.SetStreamPathName(kSampleComputeFile);
        writer.AddObject(kSampleFillShaderLocalID, *object);
        ok = writer.WriteToFile(d::Join(dataFolder, kSampleComputeFile).c_str());
    }
    if (!ok)
        WriteLogEntry("The sample compute shader cannot be written", 0, __FILE__, __LINE__, kLogModeError, 0);
    if (object != nullptr)
        DeleteObject(object);
    pm.UnloadStream(kSampleComputeFile);
    return ok;
}
} // namespace samplecontent
