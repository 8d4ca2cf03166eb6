#pragma once
// The threaded device tests' pieces: a recording device that also keeps a digest of every
// payload it receives (so call logs compare data as well as arguments), registered as the
// Metal factory so that clients for renderer 16 are put in front of it, and a fixture.
#include <gtest/gtest.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/device/threaded/GfxDeviceClient.h"
#include "engine/graphics/device/threaded/GfxDeviceWorker.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace threaded_tests
{
// Ends the process with a message when its scope is not left within the limit: a call that
// waits forever cannot be failed any other way (the blocked thread cannot be joined).
class HangWatchdog
{
public:
    HangWatchdog(const char* what, int seconds) : m_What(what)
    {
        m_Thread = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(m_Mutex);
            if (!m_Done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_Finished; }))
            {
                std::fprintf(stderr, "HANG: %s did not return\n", m_What);
                std::fflush(stderr);
                std::_Exit(3);
            }
        });
    }
    ~HangWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Finished = true;
        }
        m_Done.notify_all();
        m_Thread.join();
    }
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

private:
    const char* m_What;
    std::mutex m_Mutex;
    std::condition_variable m_Done;
    bool m_Finished = false;
    std::thread m_Thread;
};

inline uint64_t Digest(const void* data, size_t size)
{
    // FNV-1a: enough to tell payloads apart in a test.
    uint64_t h = 1469598103934665603ull;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; p != nullptr && i < size; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

class DataRecordingDevice : public RecordingGfxDevice
{
public:
    DataRecordingDevice() : RecordingGfxDevice(kGfxRendererMetal) {}

    std::vector<std::string> DataLog() const
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Data;
    }
    std::vector<std::string> CallLog() const
    {
        std::vector<std::string> calls;
        for (size_t i = 0; i < GetCallCount(); ++i)
            calls.push_back(GetCall(i).c_str());
        return calls;
    }
    void ClearLogs()
    {
        ClearCalls();
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Data.clear();
    }
    void Note(const char* what, const void* data, size_t size)
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Data.push_back(std::string(what) + ":" + std::to_string(size) + ":" + std::to_string(Digest(data, size)));
    }

    void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width,
                         int height, TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) override
    {
        Note("UploadTexture2D", data, data ? size_t(dataSize) : 0);
        RecordingGfxDevice::UploadTexture2D(texture, dim, data, dataSize, width, height, format, mipCount, uploadFlags,
                                            colorSpace);
    }
    void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int dataSize, int mipLevel, int x, int y,
                                int width, int height, TextureFormat format) override
    {
        Note("UploadTextureSubData2D", data, data ? size_t(dataSize) : 0);
        RecordingGfxDevice::UploadTextureSubData2D(texture, data, dataSize, mipLevel, x, y, width, height, format);
    }
    void UploadTextureCube(TextureID texture, const uint8_t* data, int dataSize, int faceDataSize, int size,
                           TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) override
    {
        Note("UploadTextureCube", data, data ? size_t(dataSize) : 0);
        RecordingGfxDevice::UploadTextureCube(texture, data, dataSize, faceDataSize, size, format, mipCount,
                                              uploadFlags, colorSpace);
    }
    void UploadTexture3D(TextureID texture, const uint8_t* data, int dataSize, int width, int height, int depth,
                         TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) override
    {
        Note("UploadTexture3D", data, data ? size_t(dataSize) : 0);
        RecordingGfxDevice::UploadTexture3D(texture, data, dataSize, width, height, depth, format, mipCount,
                                            uploadFlags, colorSpace);
    }
    void UploadTexture2DArray(TextureID texture, const uint8_t* data, uint64_t bytesPerSlice, int width, int height,
                              int sliceCount, TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) override
    {
        Note("UploadTexture2DArray", data, data ? size_t(bytesPerSlice * uint64_t(sliceCount)) : 0);
        RecordingGfxDevice::UploadTexture2DArray(texture, data, bytesPerSlice, width, height, sliceCount, format,
                                                 mipCount, uploadFlags, colorSpace);
    }
    void UploadTextureCubeArray(TextureID texture, const uint8_t* data, uint64_t bytesPerFace, int size, int cubeCount,
                                TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) override
    {
        Note("UploadTextureCubeArray", data, data ? size_t(bytesPerFace * uint64_t(cubeCount) * 6) : 0);
        RecordingGfxDevice::UploadTextureCubeArray(texture, data, bytesPerFace, size, cubeCount, format, mipCount,
                                                   uploadFlags, colorSpace);
    }
    void UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data, int dataSize,
                                 int pitch) override
    {
        Note("UploadSparseTextureTile", data, data ? size_t(dataSize) : 0);
        RecordingGfxDevice::UploadSparseTextureTile(texture, tileX, tileY, mip, data, dataSize, pitch);
    }
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initialData, uint32_t flags) override
    {
        Note("CreateBuffer", initialData, initialData ? size_t(desc.size) : 0);
        return RecordingGfxDevice::CreateBuffer(desc, initialData, flags);
    }
    void UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t flags) override
    {
        Note("UpdateBuffer", data, data && buffer ? size_t(buffer->GetDesc().size) : 0);
        RecordingGfxDevice::UpdateBuffer(buffer, data, flags);
    }
    void EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten) override
    {
        RecordingGfxDevice::EndBufferWrite(buffer, bytesWritten);
        CpuGfxBuffer* cpu = static_cast<CpuGfxBuffer*>(buffer);
        Note("BufferContents", cpu->GetData(), size_t(buffer->GetDesc().size));
    }
    void UpdateConstantBuffer(int id, size_t size, const void* data) override
    {
        Note("UpdateConstantBuffer", data, data ? size : 0);
        RecordingGfxDevice::UpdateConstantBuffer(id, size, data);
    }
    void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) override;
    void SetComputeBufferData(ComputeBufferID buffer, const void* data, size_t size, size_t offset) override
    {
        Note("SetComputeBufferData", data, data ? size : 0);
        RecordingGfxDevice::SetComputeBufferData(buffer, data, size, offset);
    }
    void UpdateComputeConstantBuffers(int count, const ComputeBufferID* buffers, uint32_t dirtyMask,
                                      const uint8_t* data, const uint32_t* sizes, const uint32_t* offsets,
                                      const int* bindPoints) override
    {
        std::string ids;
        for (int i = 0; i < count; ++i)
            ids += std::to_string(buffers[i]) + "/" + std::to_string(sizes[i]) + "/" + std::to_string(offsets[i]) +
                   "/" + std::to_string(bindPoints[i]) + ",";
        Note(("UpdateComputeConstantBuffers " + ids).c_str(), data, data ? 64 : 0);
        RecordingGfxDevice::UpdateComputeConstantBuffers(count, buffers, dirtyMask, data, sizes, offsets, bindPoints);
    }
    ComputeProgramHandle CreateComputeProgram(const uint8_t* code, size_t codeSize) override
    {
        Note("CreateComputeProgram", code, codeSize);
        RecordingGfxDevice::CreateComputeProgram(code, codeSize);
        ComputeProgramHandle h;
        h.object = &m_FakeProgram;
        return h;
    }
    void CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeBufferID* outBuffers) override
    {
        RecordingGfxDevice::CreateComputeConstantBuffers(count, sizes, outBuffers);
        for (int i = 0; i < count; ++i)
            outBuffers[i] = ComputeBufferID(100 + i);
    }
    void DestroyComputeConstantBuffers(int count, ComputeBufferID* buffers) override
    {
        std::string ids;
        for (int i = 0; i < count; ++i)
            ids += std::to_string(buffers[i]) + ",";
        Note(("DestroyComputeConstantBuffers " + ids).c_str(), nullptr, 0);
        RecordingGfxDevice::DestroyComputeConstantBuffers(count, buffers);
    }
    void SetTextureName(TextureID texture, const char* name) override
    {
        Note((std::string("SetTextureName ") + name).c_str(), nullptr, 0);
        RecordingGfxDevice::SetTextureName(texture, name);
    }
    void SetTextures(ShaderStage stage, int count, const GfxTextureParam* textures) override
    {
        Note("SetTextures", textures, size_t(count) * sizeof(GfxTextureParam));
        RecordingGfxDevice::SetTextures(stage, count, textures);
    }
    void DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams, int streamCount,
                     const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* vertexDecl,
                     uint32_t channelMask) override
    {
        if (noteDrawnGeometry)
            NoteDrawnGeometry(indexBuffer, vertexStreams, streamCount, ranges, rangeCount);
        else
            Note("DrawBuffersRanges", ranges, size_t(rangeCount) * sizeof(DrawBuffersRange));
        RecordingGfxDevice::DrawBuffers(indexBuffer, vertexStreams, streamCount, ranges, rangeCount, vertexDecl,
                                        channelMask);
    }
    GPUSkinPoseBuffer* CreateGPUSkinPoseBuffer() override
    {
        RecordingGfxDevice::CreateGPUSkinPoseBuffer();
        return reinterpret_cast<GPUSkinPoseBuffer*>(&m_FakePose);
    }
    VertexDeclaration* GetVertexDeclaration(const ChannelInfo* channels) override
    {
        ++declarationRequests;
        RecordingGfxDevice::GetVertexDeclaration(channels);
        return reinterpret_cast<VertexDeclaration*>(&m_FakeDeclaration);
    }

    // What a draw reads, wherever it lies in the buffers: per range, each index with the vertex
    // it names (indexed draws) or the vertices in order.
    void NoteDrawnGeometry(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                           const DrawBuffersRange* ranges, int rangeCount)
    {
        if (streamCount < 1 || streams[0].buffer == nullptr)
            return;
        const CpuGfxBuffer* vb = static_cast<const CpuGfxBuffer*>(streams[0].buffer);
        const CpuGfxBuffer* ib = static_cast<const CpuGfxBuffer*>(indexBuffer);
        const size_t stride = streams[0].stride;
        const size_t vbSize = size_t(vb->GetDesc().size);
        for (int r = 0; r < rangeCount; ++r)
        {
            const DrawBuffersRange& range = ranges[r];
            std::vector<uint8_t> bytes;
            const auto addVertex = [&](size_t v) {
                if ((v + 1) * stride <= vbSize)
                    bytes.insert(bytes.end(), vb->GetData() + v * stride, vb->GetData() + (v + 1) * stride);
            };
            if (ib != nullptr && range.indexCount != 0)
            {
                for (uint32_t i = 0; i < range.indexCount; ++i)
                {
                    uint16_t index = 0;
                    const size_t at = range.firstIndexByte + size_t(i) * 2;
                    if (at + 2 <= size_t(ib->GetDesc().size))
                        std::memcpy(&index, ib->GetData() + at, 2);
                    bytes.push_back(uint8_t(index));
                    bytes.push_back(uint8_t(index >> 8));
                    addVertex(size_t(int64_t(range.baseVertex) + index));
                }
            }
            else
                for (uint32_t v = 0; v < range.vertexCount; ++v)
                    addVertex(size_t(range.firstVertex) + v);
            Note("Drawn", bytes.data(), bytes.size());
        }
    }
    bool IsValidState() override { return !Lost().load(); }
    static std::atomic<bool>& Lost()
    {
        static std::atomic<bool> lost{false};
        return lost;
    }

    std::atomic<int> declarationRequests{0};
    bool noteDrawnGeometry = false;

private:
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Data;
    int m_FakeProgram = 0;
    int m_FakePose = 0;
    int m_FakeDeclaration = 0;
};

inline void DataRecordingDevice::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    std::vector<uint8_t> flat(properties.GetFlatSize());
    properties.WriteFlat(flat.data());
    Note("SetShaderPropertiesCopied", flat.data(), flat.size());
    RecordingGfxDevice::SetShaderPropertiesCopied(properties);
}

class ThreadedDeviceTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        RegisterMetalDeviceFactory([](int32_t) -> GfxDevice* { return QUARN_NEW(DataRecordingDevice, kMemGfxDevice)(); });
        graphics_tests::GfxLogCapture::Clear();
    }
    void TearDown() override
    {
        DestroyClient();
        GfxTest::TearDown();
    }
    GfxDeviceClient* MakeClient(uint32_t flags, uint32_t streamSize = kGfxClientStreamSize)
    {
        DestroyClient();
        GfxDevice* device = GfxDeviceClient::Create(kGfxRendererMetal, flags, streamSize);
        m_Client = static_cast<GfxDeviceClient*>(device);
        return m_Client;
    }
    void DestroyClient()
    {
        if (m_Client != nullptr)
            QuarnDeleteObject(m_Client, kMemGfxDevice);
        m_Client = nullptr;
    }
    DataRecordingDevice* Real() const
    {
        return m_Client != nullptr ? static_cast<DataRecordingDevice*>(m_Client->GetRealDevice()) : nullptr;
    }

    GfxDeviceClient* m_Client = nullptr;
    graphics_tests::GfxLogCapture m_Log;
};
} // namespace threaded_tests
