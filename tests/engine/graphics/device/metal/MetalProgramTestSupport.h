#pragma once
// Metal program blobs, hand-written value blobs and a device fixture that owns the programs and
// parameter records it makes.
#include <cstring>
#include <string>
#include <vector>
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/metal/GpuProgramMetal.h"
#include "tests/engine/graphics/device/metal/MetalTestSupport.h"

namespace metal_program_tests
{
inline const char* const kVertexSource =
    "#include <metal_stdlib>\nvertex float4 vmain(uint v [[vertex_id]]) { return 0; }\n";
inline const char* const kFragmentSource = "fragment half4 fmain() { return 0; }\n";

inline std::vector<uint8_t> MakeBlob(const std::string& entry, const std::string& source)
{
    std::vector<uint8_t> blob(4);
    blob.insert(blob.end(), entry.begin(), entry.end());
    blob.push_back(0);
    const uint32_t offset = uint32_t(blob.size());
    std::memcpy(blob.data(), &offset, 4);
    blob.insert(blob.end(), source.begin(), source.end());
    return blob;
}

// A value blob written by hand: one section per list, then textures and buffers.
struct BlobWriter
{
    std::vector<uint8_t> bytes;
    void Word(uint32_t v)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
    }
    void Floats(std::initializer_list<float> values)
    {
        for (float f : values)
        {
            uint32_t w;
            std::memcpy(&w, &f, 4);
            Word(w);
        }
    }
    void Entry(uint32_t position, uint32_t count) { Word(count << 16 | position); }
    void End() { Word(0xFFFF); }
    void NoTexturesNoBuffers()
    {
        Word(0);
        Word(0xFFFFFFFFu);
        Word(0);
    }
};

// The position of the value parameter at `offset` in a sorted list.
inline uint32_t PositionOf(const dynamic_array<GpuProgramValueParam>& list, int32_t offset)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].index == offset)
            return uint32_t(i);
    ADD_FAILURE() << "no parameter at offset " << offset;
    return 0;
}

class GpuProgramMetalTest : public metal_tests::MetalDeviceTest
{
protected:
    void TearDown() override
    {
        for (GpuProgram* p : m_Created)
            m_Device->DestroyGpuProgram(p);
        for (GpuProgramParameters* p : m_ParamsCreated)
            DestroyGpuProgramParameters(p);
        MetalDeviceTest::TearDown();
    }
    GpuProgramMetal* Make(int32_t type, const std::vector<uint8_t>& blob)
    {
        GpuProgramMetal* p = CreateGpuProgramMetal(type, blob.data(), blob.size());
        m_Created.push_back(p);
        return p;
    }
    GpuProgramParameters* NewParams()
    {
        GpuProgramCreateOutput output;
        GpuProgramParameters* p = CreateGpuProgramParameters(output);
        m_ParamsCreated.push_back(p);
        return p;
    }
    // Sets a pass with a vertex (and optionally fragment) program.
    void SetPass(GpuProgramMetal* vs, const GpuProgramParameters* vp, const uint8_t* vb, GpuProgramMetal* fs = nullptr,
                 const GpuProgramParameters* fp = nullptr, const uint8_t* fb = nullptr)
    {
        GpuProgram* programs[kShaderStageCount] = {nullptr, vs, fs, nullptr, nullptr, nullptr};
        const GpuProgramParameters* params[kShaderStageCount] = {nullptr, vp, fp, nullptr, nullptr, nullptr};
        const uint8_t* blobs[kShaderStageCount] = {nullptr, vb, fb, nullptr, nullptr, nullptr};
        m_Device->SetGpuProgramsForPass(programs, params, blobs);
    }
    std::vector<mtl::RecordedCall> Calls(const std::string& name)
    {
        std::vector<mtl::RecordedCall> out;
        mtl::RenderCommandEncoder* e = m_Device->GetCommandState().renderEncoder;
        if (e != nullptr)
            for (const mtl::RecordedCall& c : e->calls())
                if (c.name == name)
                    out.push_back(c);
        return out;
    }
    uint8_t* ChunkAt(uint64_t bufferOffset)
    {
        return static_cast<uint8_t*>(m_Device->GetConstantMemory().GetChunk().buffer->contents()) + bufferOffset;
    }

    std::vector<GpuProgram*> m_Created;
    std::vector<GpuProgramParameters*> m_ParamsCreated;
};

} // namespace metal_program_tests
