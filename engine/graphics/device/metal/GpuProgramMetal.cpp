#include "engine/graphics/device/metal/GpuProgramMetal.h"
#include <cstring>
#include <string>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/HalfFloat.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/metal/GfxDeviceMetal.h"
#include "engine/graphics/device/metal/MetalGlobals.h"
#include "platform/metal/MtlDevice.h"
#include "platform/metal/MtlStates.h"

namespace gpuprogrammetal_detail
{
enum ValueType : int32_t
{
    kTypeFloat = 0,
    kTypeInt = 1,
    kTypeBool = 2,
    kTypeHalf = 3,
    kTypeShort = 4,
};

// Bytes one converted value takes.
size_t ValueBytes(int32_t type)
{
    switch (type)
    {
    case kTypeBool:
        return 1;
    case kTypeHalf:
    case kTypeShort:
        return 2;
    default:
        return 4;
    }
}

int32_t FloatToIntTruncated(float f)
{
    // Out-of-range and NaN inputs would be undefined in a plain conversion.
    if (!(f == f))
        return 0;
    if (f >= 2147483648.0f)
        return INT32_MAX;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(f);
}

void ConvertValues(int32_t type, const float* values, size_t count, uint8_t* out)
{
    for (size_t i = 0; i < count; ++i)
    {
        const float f = values[i];
        switch (type)
        {
        case kTypeFloat:
            std::memcpy(out + i * 4, &f, 4);
            break;
        case kTypeBool:
            out[i] = f != 0.0f ? 1 : 0;
            break;
        case kTypeHalf:
        {
            const uint16_t h = FloatToHalf(f);
            std::memcpy(out + i * 2, &h, 2);
            break;
        }
        case kTypeShort:
        {
            const int16_t s = int16_t(uint16_t(uint32_t(FloatToIntTruncated(f))));
            std::memcpy(out + i * 2, &s, 2);
            break;
        }
        default:
        {
            const int32_t v = FloatToIntTruncated(f);
            std::memcpy(out + i * 4, &v, 4);
            break;
        }
        }
    }
}

const uint8_t* ReadWord(const uint8_t* cursor, const uint8_t* end, uint32_t& v)
{
    if (cursor == nullptr || end - cursor < 4)
        return nullptr;
    std::memcpy(&v, cursor, 4);
    return cursor + 4;
}

// Walks one value section; with a destination, converts and writes each entry at its
// parameter's offset when it fits in `capacity` bytes.
const uint8_t* WalkSection(GpuProgramMetal& program, const uint8_t* cursor, const uint8_t* end,
                           const dynamic_array<GpuProgramValueParam>& list, uint8_t* destination, size_t capacity)
{
    for (;;)
    {
        uint32_t header;
        cursor = ReadWord(cursor, end, header);
        if (cursor == nullptr)
            return nullptr;
        if ((header & 0xFFFF) == 0xFFFF)
            return cursor;
        const uint32_t position = header & 0xFFFF;
        const uint32_t n = header >> 16;
        if (position >= list.size())
            return nullptr;
        const GpuProgramValueParam& q = list[position];
        size_t dataBytes, valueCount;
        if (q.flags & kGpuParamMatrix)
        {
            dataBytes = size_t(n) * 64;
            valueCount = size_t(n) * 16;
        }
        else if (q.columns == 1)
        {
            dataBytes = size_t(n) * 4;
            valueCount = n;
        }
        else
        {
            dataBytes = size_t(n) * 16;
            valueCount = size_t(q.columns == 2 ? 2 : 4) * n;
        }
        if (size_t(end - cursor) < dataBytes)
            return nullptr;
        if (destination != nullptr && valueCount != 0)
        {
            const size_t bytes = valueCount * ValueBytes(q.type);
            if (q.index < 0 || size_t(q.index) > capacity || capacity - size_t(q.index) < bytes)
            {
                if (!program.m_ReportedOverflow)
                {
                    program.m_ReportedOverflow = true;
                    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                                        "Metal: shader parameter at offset %d (%u bytes) does not fit its constant "
                                        "buffer of %u bytes\n",
                                        int(q.index), unsigned(bytes), unsigned(capacity));
                }
            }
            else
            {
                // The values are the consecutive floats at the start of the data.
                dynamic_array<float> floats(kMemTempAlloc);
                floats.resize_uninitialized(valueCount);
                std::memcpy(floats.data(), cursor, valueCount * 4);
                ConvertValues(q.type, floats.data(), valueCount, destination + q.index);
            }
        }
        cursor += dataBytes;
    }
}

void LogSourceLines(const char* source, size_t length)
{
    size_t start = 0;
    while (start < length)
    {
        size_t stop = start;
        while (stop < length && source[stop] != '\n')
            ++stop;
        std::string line(source + start, stop - start);
        WriteLogEntry(line.c_str(), 0, __FILE__, __LINE__, kLogModeLog | kLogModeNoStackTrace, 0);
        start = stop + 1;
    }
}

GpuProgram* FactoryCreate(int32_t programType, const char* source, GpuProgramCreateOutput&)
{
    if (source == nullptr)
        return CreateGpuProgramMetal(programType, nullptr, 0);
    // Only a pointer comes through the slot: the blob ends where the source text's terminator is.
    uint32_t offset;
    std::memcpy(&offset, source, 4);
    const char* name = source + 4;
    const size_t nameLength = std::strlen(name);
    size_t length = 4 + nameLength + 1;
    if (offset >= length)
        length = size_t(offset) + std::strlen(source + offset);
    return CreateGpuProgramMetal(programType, reinterpret_cast<const uint8_t*>(source), length);
}
} // namespace gpuprogrammetal_detail

GpuProgramMetal::GpuProgramMetal()
{
    m_Value = 2;
}

GpuProgramMetal::~GpuProgramMetal()
{
    mtl::Release(m_Function);
    m_Function = nullptr;
}

void GpuProgramMetal::SetName(const char* name)
{
    m_HasName = name != nullptr;
    m_Name = name != nullptr ? name : "";
}

bool GpuProgramMetal::CreateFromShaderKitSource(int32_t programType, const char* entryName, const char* source,
                                                size_t length)
{
    m_Stage = programType == kGpuProgramMetalVS ? 1 : 2;
    const bool ok = CreateFunction(source, length, entryName);
    if (!ok)
        m_NotSupported = true;
    return ok;
}

bool GpuProgramMetal::CreateFromSource(int32_t stage, const char* source, size_t length, const char* entryName)
{
    m_Stage = stage;
    return CreateFunction(source, length, entryName);
}

bool GpuProgramMetal::CreateFunction(const char* source, size_t length, const char* entryName)
{
    mtl::Library* library = CompileMetalLibrary(source, length, true);
    if (library != nullptr)
    {
        mtl::Release(m_Function);
        m_Function = library->newFunctionWithName(entryName);
        if (m_Function == nullptr)
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                                "Metal: Failed to get shader entry point '%s'\n",
                                entryName != nullptr ? entryName : "");
        mtl::Release(library);
    }
    return m_Function != nullptr;
}

mtl::Library* CompileMetalLibrary(const char* source, size_t length, bool fastMath)
{
    mtl::Device* device = GetMetalDeviceObject();
    if (device == nullptr)
        return nullptr;
    mtl::CompileOptions* options = new mtl::CompileOptions();
    options->fastMathEnabled = fastMath;
    // The text is not terminated in the blob.
    std::string text(source != nullptr ? source : "", source != nullptr ? length : 0);
    mtl::Error* error = nullptr;
    mtl::Library* library = device->newLibraryWithSource(text.c_str(), options, &error);
    mtl::Release(options);
    if (error != nullptr)
    {
        const std::string& description = error->localizedDescription();
        WriteLogEntryFormat(0, __FILE__, __LINE__, library != nullptr ? kLogModeWarning : kLogModeError, 0,
                            "%s\n%s\n\n", description.empty() ? "<unknown>" : description.c_str(),
                            error->localizedFailureReason().c_str());
        gpuprogrammetal_detail::LogSourceLines(text.c_str(), text.size());
    }
    return library;
}

GpuProgramMetal* CreateGpuProgramMetal(int32_t programType, const uint8_t* blob, size_t length)
{
    GpuProgramMetal* program = QUARN_NEW(GpuProgramMetal, kMemGfxDevice)();
    if (blob == nullptr || length < 4)
    {
        program->m_NotSupported = true;
        return program;
    }
    uint32_t offset;
    std::memcpy(&offset, blob, 4);
    if (offset >= length)
        return program;
    // The entry name must end before the source starts.
    const size_t nameEnd = offset > 4 ? size_t(offset) : 4;
    const void* terminator = nameEnd > 4 ? std::memchr(blob + 4, 0, nameEnd - 4) : nullptr;
    if (terminator == nullptr)
    {
        program->m_NotSupported = true;
        return program;
    }
    program->CreateFromShaderKitSource(programType, reinterpret_cast<const char*>(blob + 4),
                                       reinterpret_cast<const char*>(blob + offset), length - offset);
    return program;
}

int32_t MetalConstantBufferBindIndex(const GpuProgramParameters& params, size_t index)
{
    const dynamic_array<int32_t>& binds = const_cast<GpuProgramParameters&>(params).GetBackEndArray(0);
    return index < binds.size() ? binds[index] : int32_t(index);
}

const uint8_t* ApplyMetalProgramParameters(GfxDeviceMetal& device, GpuProgramMetal& program,
                                           const GpuProgramParameters& params, const uint8_t* cursor,
                                           const uint8_t* end)
{
    namespace d = gpuprogrammetal_detail;
    const int32_t stage = program.GetStage();
    cursor = d::WalkSection(program, cursor, end, params.GetValueParams(), nullptr, 0);
    const dynamic_array<GpuProgramConstantBuffer>& buffers = params.GetConstantBuffers();
    for (size_t i = 0; i < buffers.size() && cursor != nullptr; ++i)
    {
        const int32_t bind = MetalConstantBufferBindIndex(params, i);
        uint8_t* destination = device.GetConstantMemory().ConstantBufferAddress(stage, bind);
        const size_t capacity = buffers[i].size > 0 ? size_t(buffers[i].size) : 0;
        cursor = d::WalkSection(program, cursor, end, buffers[i].values, destination, capacity);
    }
    // Textures: count, then {id, unit, sampler} records.
    uint32_t count;
    cursor = d::ReadWord(cursor, end, count);
    if (cursor == nullptr || size_t(end - cursor) / sizeof(GfxTextureParam) < count)
        return nullptr;
    if (count != 0)
    {
        dynamic_array<GfxTextureParam> records(kMemTempAlloc);
        records.resize_uninitialized(count);
        std::memcpy(records.data(), cursor, count * sizeof(GfxTextureParam));
        device.SetTextures(ShaderStage(stage), int(count), records.data());
        cursor += count * sizeof(GfxTextureParam);
    }
    const dynamic_array<GpuProgramBufferParam>& bufferParams = params.GetBufferParams();
    for (;;)
    {
        uint32_t position, id;
        cursor = d::ReadWord(cursor, end, position);
        cursor = d::ReadWord(cursor, end, id);
        if (cursor == nullptr)
            return nullptr;
        if (position == 0xFFFFFFFFu)
            return cursor;
        if (id != 0 && position < bufferParams.size())
            device.BindComputeBufferToStage(ShaderStage(stage), bufferParams[position].index, ComputeBufferID(id),
                                            false);
    }
}

void RegisterGpuProgramMetalFactory()
{
    GpuProgramFactories factories = GetGpuProgramFactories();
    factories.createMetal = gpuprogrammetal_detail::FactoryCreate;
    SetGpuProgramFactories(factories);
}
