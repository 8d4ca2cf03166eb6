#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"

#include <cstring>
#include <string_view>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GLApiGLES.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/device/opengles/GLIncludesGLES.h"
#include "engine/graphics/device/opengles/GLTranslationGLES.h"
#include "engine/graphics/device/opengles/GlslSourceGLES.h"
#include "engine/graphics/device/opengles/UniformBufferCacheGLES.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsCaps.h"

namespace glslprogram_detail
{
struct AttributeRow
{
    const char* name;
    int32_t channel;
};
const AttributeRow kAttributes[kGlslVertexAttributeRows] = {
    {"_glesVertex", 0},         {"in_POSITION0", 0}, {"_glesInternalTessPos", 0}, {"in_INTERNALTESSPOS0", 0},
    {"_glesNormal", 1},         {"in_NORMAL0", 1},   {"_glesColor", 2},           {"in_COLOR0", 2},
    {"_glesMultiTexCoord0", 3}, {"in_TEXCOORD0", 3}, {"_glesMultiTexCoord1", 4},  {"in_TEXCOORD1", 4},
    {"_glesMultiTexCoord2", 5}, {"in_TEXCOORD2", 5}, {"_glesMultiTexCoord3", 6},  {"in_TEXCOORD3", 6},
    {"_glesTANGENT", 7},        {"in_TANGENT0", 7},
};

const uint32_t kNaNWord = 0x7FC00000u;
const size_t kNameCapacity = 1024;
const size_t kStackBytes = 2048;
// Storage-block bindings beyond this are not real bindings; the table does not grow for them.
const int32_t kMaxStorageBinding = 4096;

const char* ShaderNameFor(const GpuProgramCreateOutput& output)
{
    return output.shaderName != nullptr ? output.shaderName : "<unknown>";
}

int32_t ResolveId(const char* name)
{
    int32_t id = -1;
    if (FastPropertyName::IsInitialized())
        FastPropertyName::Init(id, name);
    return id;
}

bool IsImageType(uint32_t type, bool& isBuffer)
{
    isBuffer = type == GL_IMAGE_BUFFER || type == GL_INT_IMAGE_BUFFER || type == GL_UNSIGNED_INT_IMAGE_BUFFER;
    switch (type)
    {
    case GL_IMAGE_2D: case GL_IMAGE_3D: case GL_IMAGE_CUBE: case GL_IMAGE_BUFFER: case GL_IMAGE_2D_ARRAY:
    case GL_INT_IMAGE_2D: case GL_INT_IMAGE_3D: case GL_INT_IMAGE_CUBE: case GL_INT_IMAGE_BUFFER:
    case GL_INT_IMAGE_2D_ARRAY: case GL_UNSIGNED_INT_IMAGE_2D: case GL_UNSIGNED_INT_IMAGE_3D:
    case GL_UNSIGNED_INT_IMAGE_CUBE: case GL_UNSIGNED_INT_IMAGE_BUFFER: case GL_UNSIGNED_INT_IMAGE_2D_ARRAY:
        return true;
    default: return false;
    }
}

// Scalar and vector types: value type and column count; false for anything else.
bool ValueTypeOf(uint32_t type, int32_t& valueType, int32_t& columns)
{
    static const uint32_t kTypes[4][4] = {
        {GL_FLOAT, GL_FLOAT_VEC2, GL_FLOAT_VEC3, GL_FLOAT_VEC4},
        {GL_INT, GL_INT_VEC2, GL_INT_VEC3, GL_INT_VEC4},
        {GL_BOOL, GL_BOOL_VEC2, GL_BOOL_VEC3, GL_BOOL_VEC4},
        {GL_UNSIGNED_INT, GL_UNSIGNED_INT_VEC2, GL_UNSIGNED_INT_VEC3, GL_UNSIGNED_INT_VEC4},
    };
    static const int32_t kValueTypes[4] = {0, 1, 2, 5};
    for (int t = 0; t < 4; ++t)
        for (int c = 0; c < 4; ++c)
            if (kTypes[t][c] == type)
            {
                valueType = kValueTypes[t];
                columns = c + 1;
                return true;
            }
    return false;
}

// The nine float matrix types by columns then rows (2-4 each).
const uint32_t kMatrixTypes[3][3] = {
    {GL_FLOAT_MAT2, GL_FLOAT_MAT2x3, GL_FLOAT_MAT2x4},
    {GL_FLOAT_MAT3x2, GL_FLOAT_MAT3, GL_FLOAT_MAT3x4},
    {GL_FLOAT_MAT4x2, GL_FLOAT_MAT4x3, GL_FLOAT_MAT4},
};

bool MatrixShapeOf(uint32_t type, int32_t& rows, int32_t& columns)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            if (kMatrixTypes[c][r] == type)
            {
                columns = c + 2;
                rows = r + 2;
                return true;
            }
    return false;
}

struct CounterRecord
{
    int32_t nameId;
    int32_t binding;
    int32_t offset;
    core::string name;
};

// Stack space for ordinary sizes; the temporary allocator above that.
class ScratchBytes
{
public:
    explicit ScratchBytes(size_t size) : m_Heap(kMemTempAlloc)
    {
        if (size <= kStackBytes)
            m_Data = m_Stack;
        else
        {
            m_Heap.resize_uninitialized(size);
            m_Data = m_Heap.data();
        }
    }
    uint8_t* Data() { return m_Data; }
    template <typename T>
    T* As() { return reinterpret_cast<T*>(m_Data); }

private:
    alignas(16) uint8_t m_Stack[kStackBytes];
    dynamic_array<uint8_t> m_Heap;
    uint8_t* m_Data;
};

// The 16-byte input elements packed to `columns` words each.
void PackVectors(const uint8_t* data, uint32_t count, int32_t columns, uint32_t* out)
{
    for (uint32_t e = 0; e < count; ++e)
        std::memcpy(out + size_t(e) * size_t(columns), data + size_t(e) * 16, size_t(columns) * 4);
}

// Input words are floats; integer parameters take their converted values.
void ConvertToInts(const uint32_t* words, size_t count, bool isUnsigned, uint32_t* out)
{
    for (size_t i = 0; i < count; ++i)
    {
        float f;
        std::memcpy(&f, &words[i], 4);
        if (isUnsigned)
            out[i] = f <= 0.0f ? 0u : (f >= 4294967040.0f ? 0xFFFFFF00u : uint32_t(f));
        else
        {
            const int32_t v = f <= -2147483648.0f ? INT32_MIN : (f >= 2147483520.0f ? 2147483520 : int32_t(f));
            std::memcpy(&out[i], &v, 4);
        }
    }
}

// 3x3 matrices cut from 4x4 input elements (the first three of the first three columns).
void CutMatrices3x3(const uint8_t* data, uint32_t count, float* out)
{
    for (uint32_t e = 0; e < count; ++e)
        for (int c = 0; c < 3; ++c)
            std::memcpy(out + e * 9 + c * 3, data + e * 64 + c * 16, 12);
}
} // namespace glslprogram_detail

GlslGpuProgramGLES::GlslGpuProgramGLES(int32_t programType, const char* source, size_t length,
                                       GpuProgramCreateOutput& output)
    : m_UniformCacheOffsets(kMemGfxDevice)
    , m_UniformCacheValues(kMemGfxDevice)
    , m_Shaders{0, 0, 0, 0, 0, 0}
    , m_HasStage{false, false, false, false, false, false}
    , m_Program(0)
    , m_GeometryInputPrimitive(0)
    , m_PatchVertices(0)
    , m_ClipDistanceMask(0)
    , m_TextureUnitCount(0)
    , m_Images(kMemGfxDevice)
    , m_InstancingBlocks(kMemGfxDevice)
    , m_RowVectorKeys(kMemGfxDevice)
{
    namespace d = glslprogram_detail;
    (void)programType;
    m_Value = 6;
    m_NotSupported = true;
    GLApiGLES* api = GetCurrentGLApi();
    if (source == nullptr || length == 0 || api == nullptr)
        return;
    uint32_t channelMask = 0xFFFFFFFFu;
    if (!CreateStagesAndLink(*api, source, length, channelMask))
    {
        ConsolePrintf("Note: Creation of internal variant of shader '%s' failed.\n", d::ShaderNameFor(output));
        return;
    }
    output.channelMask = channelMask;
    GpuProgramParameters* params = CreateGpuProgramParameters(output);
    if (params != nullptr)
    {
        ApplyProgramState(*api);
        ReflectProgram(*api, *params, output.usedNames);
        if (GfxDevice* device = GetRealGfxDevice())
            for (const GpuProgramConstantBuffer& cb : params->GetConstantBuffers())
                device->UpdateConstantBuffer(cb.nameId, size_t(cb.size), nullptr);
        LayoutUniformCache(*params, m_UniformCacheOffsets, m_UniformCacheValues);
    }
    if (m_TextureUnitCount > api->GetCaps().maxTexUnits)
    {
        ConsolePrintf("Warning: Shader '%s' exceeds the number of texture image units, marking as unsupported.\n",
                      d::ShaderNameFor(output));
        return;
    }
    m_NotSupported = false;
}

GlslGpuProgramGLES::GlslGpuProgramGLES(uint32_t linkedProgram)
    : m_UniformCacheOffsets(kMemGfxDevice)
    , m_UniformCacheValues(kMemGfxDevice)
    , m_Shaders{0, 0, 0, 0, 0, 0}
    , m_HasStage{false, false, false, false, false, false}
    , m_Program(linkedProgram)
    , m_GeometryInputPrimitive(0)
    , m_PatchVertices(0)
    , m_ClipDistanceMask(0)
    , m_TextureUnitCount(0)
    , m_Images(kMemGfxDevice)
    , m_InstancingBlocks(kMemGfxDevice)
    , m_RowVectorKeys(kMemGfxDevice)
{
    m_Value = 6;
    m_NotSupported = linkedProgram == 0;
}

GlslGpuProgramGLES::~GlslGpuProgramGLES()
{
    GLApiGLES* api = GetCurrentGLApi();
    if (api == nullptr)
        return;
    for (uint32_t& shader : m_Shaders)
        api->DeleteShader(shader);
    api->DeleteProgram(m_Program);
}

const char* GlslGpuProgramGLES::GetVertexAttributeName(int row)
{
    return row >= 0 && row < kGlslVertexAttributeRows ? glslprogram_detail::kAttributes[row].name : nullptr;
}

bool GlslGpuProgramGLES::IsRowVectorMatrix(int32_t constantBuffer, int32_t location) const
{
    const int64_t key = int64_t(uint64_t(uint32_t(constantBuffer + 1)) << 32 | uint32_t(location));
    for (int64_t k : m_RowVectorKeys)
        if (k == key)
            return true;
    return false;
}

uint32_t GlslGpuProgramGLES::BindVertexAttributes(GLApiGLES& api, const char* vertexText, size_t length,
                                                 uint32_t program)
{
    namespace d = glslprogram_detail;
    const std::string_view text(vertexText ? vertexText : "", vertexText ? length : 0);
    const int32_t limit = GetGLESCapsData(api.GetCaps()).maxVertexAttributes;
    uint32_t mask = 0;
    int32_t location = 0;
    for (const d::AttributeRow& row : d::kAttributes)
    {
        if (text.find(row.name) == std::string_view::npos)
            continue;
        if (location >= limit)
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                                "Shader uses too many vertex attributes for this platform (max is %i)", limit);
            return 0xFFFFFFFFu;
        }
        api.gl.glBindAttribLocation(program, GLuint(location), row.name);
        ++location;
        mask |= 1u << row.channel;
    }
    return mask;
}

uint32_t GlslGpuProgramGLES::PrepareFragmentShader(GLApiGLES& api, const core::string& text)
{
    const GLESCapsData& caps = GetGLESCapsData(api.GetCaps());
    core::string patched = text;
    const int32_t level = api.GetLevel();
    if (level >= kGLLevelES20 && level <= kGLLevelES31AEP)
        patched = glslsource::AddFragmentPrecision(patched, caps.hasHighpFragment != 0);
    if (caps.isAdreno)
        patched = glslsource::AddAdrenoDefine(patched);
    return api.CreateShader(4, patched.c_str());
}

bool GlslGpuProgramGLES::CreateStagesAndLink(GLApiGLES& api, const char* source, size_t length,
                                            uint32_t& channelMask)
{
    namespace s = glslsource;
    const GraphicsCaps& caps = api.GetCaps();
    const GLESCapsData& gles = GetGLESCapsData(caps);
    core::string stages[s::kGlslStageCount];
    s::CutStages(source, length, stages);

    m_ClipDistanceMask = gles.hasClipDistance ? s::ScanClipDistances(stages[s::kGlslVertex]) : 0;

    if (!stages[s::kGlslGeometry].empty() && (caps.shaderCaps & 0x1000u) == 0)
        return false;
    if ((!stages[s::kGlslHull].empty() || !stages[s::kGlslDomain].empty()) &&
        (caps.shaderCaps & kShaderCapsTessellation) == 0)
        return false;

    core::string& vertex = stages[s::kGlslVertex];
    if (!vertex.empty())
    {
        if (!gles.hasVertexTextures && s::UsesVertexTextures(vertex))
            WriteLogEntry("GLES20: vprog textures are used, but not supported.\n", 0, __FILE__, __LINE__,
                          kLogModeError, 0);
        else
        {
            if (gles.isAdreno)
                vertex = s::AddAdrenoDefine(vertex);
            if (gles.isNVIDIA && !gles.hasVertexTextures)
                s::StripExternalImageExtension(vertex);
            m_Shaders[1] = api.CreateShader(0, vertex.c_str());
        }
    }
    if (!stages[s::kGlslFragment].empty())
        m_Shaders[2] = PrepareFragmentShader(api, stages[s::kGlslFragment]);
    if (!stages[s::kGlslGeometry].empty())
        m_Shaders[3] = api.CreateShader(3, stages[s::kGlslGeometry].c_str());
    if (!stages[s::kGlslHull].empty())
        m_Shaders[4] = api.CreateShader(1, stages[s::kGlslHull].c_str());
    if (!stages[s::kGlslDomain].empty())
        m_Shaders[5] = api.CreateShader(2, stages[s::kGlslDomain].c_str());

    bool compiled = true;
    for (int slot = 1; slot < 6; ++slot)
        if (m_Shaders[slot] != 0 && !api.CheckShader(m_Shaders[slot]))
            compiled = false;
    if (!compiled)
        return false;

    m_Program = api.CreateProgram(m_Shaders[1], m_Shaders[4], m_Shaders[5], m_Shaders[3], m_Shaders[2]);
    channelMask = BindVertexAttributes(api, vertex.c_str(), vertex.size(), m_Program);
    api.LinkProgram(m_Program);
    if (!api.CheckProgram(m_Program))
        return false;

    for (int slot = 1; slot < 6; ++slot)
        m_HasStage[slot] = m_Shaders[slot] != 0;
    if (m_HasStage[4])
    {
        GLint vertices = 0;
        api.gl.glGetProgramiv(m_Program, GL_TESS_CONTROL_OUTPUT_VERTICES, &vertices);
        m_PatchVertices = vertices;
    }
    if (m_HasStage[3])
    {
        GLint input = 0;
        api.gl.glGetProgramiv(m_Program, GL_GEOMETRY_INPUT_TYPE, &input);
        switch (input)
        {
        case GL_POINTS: m_GeometryInputPrimitive = 5; break;
        case GL_LINES: m_GeometryInputPrimitive = 3; break;
        case GL_LINE_STRIP: m_GeometryInputPrimitive = 4; break;
        case GL_TRIANGLES: m_GeometryInputPrimitive = 0; break;
        case GL_TRIANGLE_STRIP: m_GeometryInputPrimitive = 1; break;
        default:
            WriteLogEntry("GLSL shader program has a geometry shader with unsupported primitive input type", 0,
                          __FILE__, __LINE__, kLogModeError, 0);
            api.DeleteProgram(m_Program);
            m_Program = 0;
            return false;
        }
    }
    return true;
}

void GlslGpuProgramGLES::ApplyProgramState(GLApiGLES& api) const
{
    api.UseProgram(m_Program, HasTessellation());
    if (HasTessellation())
        api.SetPatchVertices(m_PatchVertices);
    api.SetClipDistances(m_ClipDistanceMask);
}

void GlslGpuProgramGLES::ReflectProgram(GLApiGLES& api, GpuProgramParameters& params, GpuProgramUsedNames* usedNames)
{
    namespace d = glslprogram_detail;
    const GLESCapsData& gles = GetGLESCapsData(api.GetCaps());
    const bool compute = (api.GetCaps().shaderCaps & kShaderCapsCompute) != 0 && api.gl.glGetProgramInterfaceiv;
    const GLuint program = m_Program;
    char name[d::kNameCapacity + 1];
    // A program reflected again (compute resources resolved anew) starts from nothing.
    m_Images.clear();
    m_RowVectorKeys.clear();

    // 1. Uniform blocks; each binds at its own index.
    if (gles.hasUniformBuffers)
    {
        GLint blocks = 0;
        api.gl.glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
        params.GetConstantBuffersForWrite().clear();
        m_InstancingBlocks.clear();
        for (GLint i = 0; i < blocks; ++i)
        {
            GLsizei length = 0;
            name[0] = '\0';
            api.gl.glGetActiveUniformBlockName(program, GLuint(i), GLsizei(d::kNameCapacity), &length, name);
            name[length < 0 ? 0 : std::min<size_t>(size_t(length), d::kNameCapacity)] = '\0';
            GLint size = 0;
            api.gl.glGetActiveUniformBlockiv(program, GLuint(i), GL_UNIFORM_BLOCK_DATA_SIZE, &size);
            if (std::strncmp(name, "QuarnInstancing", 15) == 0)
                m_InstancingBlocks.push_back(i);
            api.gl.glUniformBlockBinding(program, GLuint(i), GLuint(i));
            AddConstantBuffer(params, name, size, 0, usedNames);
        }
    }

    // 2. Atomic counter buffer bindings.
    dynamic_array<int32_t> counterBindings(kMemTempAlloc);
    if (compute)
    {
        GLint buffers = 0;
        api.gl.glGetProgramInterfaceiv(program, GL_ATOMIC_COUNTER_BUFFER, GL_ACTIVE_RESOURCES, &buffers);
        for (GLint i = 0; i < buffers; ++i)
        {
            const GLenum prop = GL_BUFFER_BINDING;
            GLint binding = -1;
            api.gl.glGetProgramResourceiv(program, GL_ATOMIC_COUNTER_BUFFER, GLuint(i), 1, &prop, 1, nullptr, &binding);
            counterBindings.push_back(binding);
        }
    }

    // 3. Uniforms, in GL's order; texture units follow it.
    dynamic_array<d::CounterRecord> counters(kMemTempAlloc);
    GLint uniforms = 0;
    api.gl.glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniforms);
    int32_t unit = 0;
    for (GLint i = 0; i < uniforms; ++i)
    {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        name[0] = '\0';
        api.gl.glGetActiveUniform(program, GLuint(i), GLsizei(d::kNameCapacity), &length, &size, &type, name);
        size_t nameLength = length < 0 ? 0 : std::min<size_t>(size_t(length), d::kNameCapacity);
        name[nameLength] = '\0';
        if (std::strncmp(name, "gl_", 3) == 0)
            continue;
        GLint location = api.gl.glGetUniformLocation(program, name);
        GLint block = -1;
        if (location == -1 && gles.hasUniformBuffers)
        {
            const GLuint index = GLuint(i);
            api.gl.glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &location);
            api.gl.glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block);
            if (block < 0 && compute)
                api.gl.glGetActiveUniformsiv(program, 1, &index, 0x92DA /* GL_UNIFORM_ATOMIC_COUNTER_BUFFER_INDEX */, &block);
        }

        char* shown = name;
        bool rowVectors = false;
        int32_t markerRows = 0, markerColumns = 0;
        if (glslsource::ReadMatrixMarker(name, nameLength, markerRows, markerColumns) && markerRows >= 2 &&
            markerRows <= 4 && markerColumns >= 2 && markerColumns <= 4)
        {
            type = d::kMatrixTypes[markerColumns - 2][markerRows - 2];
            size /= markerColumns;
            shown += 13;
            nameLength -= 13;
            if (size == 1 && nameLength >= 3 && shown[nameLength - 3] == '[')
            {
                nameLength -= 3;
                shown[nameLength] = '\0';
            }
            rowVectors = true;
        }
        bool endsWithIndex = false;
        if (IsArrayParameterName(shown, nameLength, size, &endsWithIndex))
        {
            if (!endsWithIndex)
            {
                WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, "GLSL: unsupported array parameter '%s'",
                                    shown);
                continue;
            }
            if (nameLength >= 3 && shown[nameLength - 3] == '[')
            {
                nameLength -= 3;
                shown[nameLength] = '\0';
            }
        }
        else
        {
            size = 0;
            // Only a name longer than the marker loses it.
            if (nameLength > 11 && std::strncmp(shown, "hlslcc_zcmp", 11) == 0)
            {
                shown += 11;
                nameLength -= 11;
            }
        }

        int32_t valueType = 0, columns = 0, rows = 0;
        if (d::ValueTypeOf(type, valueType, columns))
        {
            AddVectorParam(params, shown, location, size, valueType, columns, block, usedNames);
            continue;
        }
        if (d::MatrixShapeOf(type, rows, columns))
        {
            if (rowVectors)
                m_RowVectorKeys.push_back(int64_t(uint64_t(uint32_t(block + 1)) << 32 | uint32_t(location)));
            AddMatrixParam(params, shown, location, size, 0, rows, columns, block, kGpuParamMatrix, usedNames);
            continue;
        }
        if (type == GL_UNSIGNED_INT_ATOMIC_COUNTER)
        {
            if (!compute || nameLength < 9 || std::strcmp(shown + nameLength - 8, "_counter") != 0)
                continue;
            shown[nameLength - 8] = '\0';
            d::CounterRecord record;
            record.name.assign(shown);
            record.nameId = d::ResolveId(shown);
            record.binding = block >= 0 && size_t(block) < counterBindings.size() ? counterBindings[size_t(block)] : -1;
            record.offset = location;
            counters.push_back(record);
            continue;
        }
        const int32_t dimension = api.GetTranslation().SamplerTypeToDimension(type);
        if (dimension >= 0)
        {
            api.gl.glUniform1i(location, unit);
            if (dimension == 7)
                AddBufferParam(params, shown, int32_t(uint32_t(unit) | 0x80000000u), -1, 0, usedNames);
            else
                AddTextureParam(params, shown, unit, unit, usedNames, dimension);
            ++unit;
            continue;
        }
        bool isBuffer = false;
        if (d::IsImageType(type, isBuffer))
        {
            GLint imageUnit = 0;
            api.gl.glGetUniformiv(program, location, &imageUnit);
            const int32_t id = d::ResolveId(shown);
            if (usedNames != nullptr)
                usedNames->Insert(id);
            m_Images.push_back(GlslImageRecordGLES{id, isBuffer ? (imageUnit | kGlslImageBufferBit) : imageUnit});
        }
    }
    m_TextureUnitCount = unit;

    // 4. Storage blocks by binding, each with the counter of the same name.
    if (compute)
    {
        struct StorageSlot
        {
            int32_t binding;
            int32_t counterBinding;
            int32_t counterOffset;
            core::string name;
        };
        dynamic_array<StorageSlot> table(kMemTempAlloc);
        GLint blocks = 0;
        api.gl.glGetProgramInterfaceiv(program, GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES, &blocks);
        for (GLint i = 0; i < blocks; ++i)
        {
            GLsizei length = 0;
            name[0] = '\0';
            api.gl.glGetProgramResourceName(program, GL_SHADER_STORAGE_BLOCK, GLuint(i), GLsizei(d::kNameCapacity),
                                            &length, name);
            name[length < 0 ? 0 : std::min<size_t>(size_t(length), d::kNameCapacity)] = '\0';
            const GLenum prop = GL_BUFFER_BINDING;
            GLint binding = -1;
            api.gl.glGetProgramResourceiv(program, GL_SHADER_STORAGE_BLOCK, GLuint(i), 1, &prop, 1, nullptr, &binding);
            if (binding < 0 || binding >= d::kMaxStorageBinding)
                continue;
            const int32_t id = d::ResolveId(name);
            StorageSlot slot{binding, -1, 0, core::string(name)};
            for (size_t c = 0; c < counters.size(); ++c)
                if (counters[c].nameId == id && counters[c].name == slot.name)
                {
                    slot.counterBinding = counters[c].binding;
                    slot.counterOffset = counters[c].offset;
                    counters.erase(counters.begin() + c);
                    break;
                }
            while (table.size() <= size_t(binding))
                table.push_back(StorageSlot{-1, -1, 0, core::string()});
            table[size_t(binding)] = slot;
        }
        for (const StorageSlot& slot : table)
            if (slot.binding >= 0)
                AddBufferParam(params, slot.name.c_str(), slot.binding, slot.counterBinding, slot.counterOffset,
                               usedNames);
        for (const d::CounterRecord& c : counters)
            AddBufferParam(params, c.name.c_str(), -1, c.binding, c.offset, usedNames);
    }
    FinishParams(params);
}

void GlslGpuProgramGLES::UploadPlain(GLApiGLES& api, const GpuProgramValueParam& p, int32_t cacheOffset,
                                     uint32_t count, const uint8_t* data, bool rowVectors)
{
    namespace d = glslprogram_detail;
    const int32_t columns = p.columns;
    const bool isMatrix = (p.flags & kGpuParamMatrix) != 0;
    const bool isFloat = p.type == 0;
    const bool isUnsigned = p.type == 5;
    uint32_t words;
    int32_t kind; // 0 scalar, 1 vector, 2 matrix 3x3, 3 matrix 4x4
    if (isMatrix)
    {
        if (p.rows == 3 && columns == 3)
            kind = 2, words = 9 * count;
        else if (p.rows == 4 && columns == 4)
            kind = 3, words = 16 * count;
        else
            return; // other shapes are never uploaded
    }
    else if (columns <= 1)
        kind = 0, words = count;
    else
        kind = 1, words = uint32_t(columns) * count;

    d::ScratchBytes packed(size_t(words) * 4);
    uint32_t* packedWords = packed.As<uint32_t>();
    if (kind == 0)
        std::memcpy(packedWords, data, size_t(count) * 4);
    else if (kind == 1)
        d::PackVectors(data, count, columns, packedWords);
    else if (kind == 2)
        d::CutMatrices3x3(data, count, packed.As<float>());
    else
        std::memcpy(packedWords, data, size_t(count) * 64);

    // Short values are compared with what GL last received; longer arrays always go.
    if (count * uint32_t(columns) <= 64 && cacheOffset >= 0 &&
        size_t(cacheOffset) + words <= m_UniformCacheValues.size())
    {
        uint32_t* cached = m_UniformCacheValues.data() + cacheOffset;
        if (std::memcmp(cached, packedWords, size_t(words) * 4) == 0)
            return;
        std::memcpy(cached, packedWords, size_t(words) * 4);
    }

    const GLint location = p.index;
    const GLsizei n = GLsizei(count);
    if (kind == 2)
    {
        if (rowVectors)
            api.gl.glUniform3fv(location, n * 3, packed.As<float>());
        else
            api.gl.glUniformMatrix3fv(location, n, GL_FALSE, packed.As<float>());
        return;
    }
    if (kind == 3)
    {
        if (rowVectors)
            api.gl.glUniform4fv(location, n * 4, packed.As<float>());
        else
            api.gl.glUniformMatrix4fv(location, n, GL_FALSE, packed.As<float>());
        return;
    }
    if (kind == 0)
    {
        if (isFloat)
            api.gl.glUniform1fv(location, n, packed.As<float>());
        else if (isUnsigned)
            api.gl.glUniform1uiv(location, n, packedWords);
        else
        {
            d::ScratchBytes ints(size_t(words) * 4);
            d::ConvertToInts(packedWords, words, false, ints.As<uint32_t>());
            api.gl.glUniform1iv(location, n, ints.As<GLint>());
        }
        return;
    }
    if (isFloat)
    {
        if (columns == 4)
            api.gl.glUniform4fv(location, n, reinterpret_cast<const float*>(data));
        else if (columns == 3)
            api.gl.glUniform3fv(location, n, packed.As<float>());
        else
            api.gl.glUniform2fv(location, n, packed.As<float>());
        return;
    }
    d::ScratchBytes ints(size_t(words) * 4);
    d::ConvertToInts(packedWords, words, isUnsigned, ints.As<uint32_t>());
    if (isUnsigned)
    {
        const GLuint* v = ints.As<GLuint>();
        columns == 4 ? api.gl.glUniform4uiv(location, n, v)
                     : (columns == 3 ? api.gl.glUniform3uiv(location, n, v) : api.gl.glUniform2uiv(location, n, v));
    }
    else
    {
        const GLint* v = ints.As<GLint>();
        columns == 4 ? api.gl.glUniform4iv(location, n, v)
                     : (columns == 3 ? api.gl.glUniform3iv(location, n, v) : api.gl.glUniform2iv(location, n, v));
    }
}

void GlslGpuProgramGLES::WriteToBuffer(const GpuProgramValueParam& p, uint32_t count, const uint8_t* data,
                                       bool rowVectors, UniformBufferCacheGLES& cache, int32_t entry)
{
    namespace d = glslprogram_detail;
    (void)rowVectors;
    const uint32_t offset = uint32_t(p.index);
    const int32_t columns = p.columns;
    const bool isInt = p.type == 1 || p.type == 2 || p.type == 5;
    const bool isUnsigned = p.type == 5;
    if ((p.flags & kGpuParamMatrix) != 0)
    {
        if (p.rows == 3 && columns == 3)
        {
            d::ScratchBytes m(size_t(count) * 36);
            d::CutMatrices3x3(data, count, m.As<float>());
            cache.Write(entry, offset, m.Data(), count * 36);
        }
        else if (p.rows == 4 && columns == 4)
            cache.Write(entry, offset, data, count * 64);
        return;
    }
    if (columns <= 1)
    {
        // A single scalar is 4 bytes; arrays keep a 16-byte stride.
        const bool array = p.arraySize > 0;
        const uint32_t stride = array ? 16 : 4;
        d::ScratchBytes out(size_t(count) * stride);
        std::memset(out.Data(), 0, size_t(count) * stride);
        for (uint32_t e = 0; e < count; ++e)
        {
            uint32_t w;
            std::memcpy(&w, data + e * 4, 4);
            if (isInt)
                d::ConvertToInts(&w, 1, isUnsigned, &w);
            std::memcpy(out.Data() + e * stride, &w, 4);
        }
        cache.Write(entry, offset, out.Data(), array ? count * stride : 4);
        return;
    }
    const bool array = p.arraySize > 0;
    const uint32_t stride = array ? 16 : uint32_t(columns) * 4;
    d::ScratchBytes out(size_t(count) * 16);
    std::memset(out.Data(), 0, size_t(count) * 16);
    for (uint32_t e = 0; e < count; ++e)
    {
        uint32_t* to = reinterpret_cast<uint32_t*>(out.Data() + e * stride);
        std::memcpy(to, data + e * 16, size_t(columns) * 4);
        if (isInt)
            d::ConvertToInts(to, size_t(columns), isUnsigned, to);
    }
    cache.Write(entry, offset, out.Data(), array ? count * 16 : uint32_t(columns) * 4);
}

void GlslGpuProgramGLES::UploadValues(GLApiGLES& api, const dynamic_array<GpuProgramValueParam>& list,
                                      int32_t cacheBase, int32_t bufferIndex, int32_t cacheEntry,
                                      const uint8_t*& cursor, const uint8_t* end, UniformBufferCacheGLES* cache)
{
    static const uint32_t kBytes[kGpuParamKindCount] = {4, 16, 64};
    for (;;)
    {
        uint32_t header;
        if (cursor == nullptr || end - cursor < 4)
        {
            cursor = nullptr;
            return;
        }
        std::memcpy(&header, cursor, 4);
        cursor += 4;
        if (header == kGpuBlobTerminator)
            return;
        const uint32_t position = header & 0xFFFF;
        if (position >= list.size())
        {
            cursor = nullptr;
            return;
        }
        const GpuProgramValueParam& p = list[position];
        const uint32_t count = header >> 16;
        const size_t bytes = size_t(count) * kBytes[p.GetKind()];
        if (size_t(end - cursor) < bytes)
        {
            cursor = nullptr;
            return;
        }
        // Never more elements than the parameter (and its cache space) holds.
        const uint32_t used = std::min<uint32_t>(count, uint32_t(p.GetElementCount()));
        const bool rowVectors = IsRowVectorMatrix(bufferIndex, p.index);
        if (bufferIndex < 0)
        {
            const size_t slot = size_t(cacheBase) + position;
            const int32_t cacheOffset = slot < m_UniformCacheOffsets.size() ? m_UniformCacheOffsets[slot] : -1;
            if (used != 0)
                UploadPlain(api, p, cacheOffset, used, cursor, rowVectors);
        }
        else if (cache != nullptr && used != 0)
            WriteToBuffer(p, used, cursor, rowVectors, *cache, cacheEntry);
        cursor += bytes;
    }
}

void GlslGpuProgramGLES::ApplyGpuProgram(GLApiGLES& api, const GpuProgramParameters& params, const uint8_t* blob,
                                         size_t blobSize, UniformBufferCacheGLES* cache, GfxDevice* device)
{
    if (m_Program == 0)
        return;
    ApplyProgramState(api);
    if (cache != nullptr)
        cache->ClearBindings();
    if (blob == nullptr)
        return;
    const uint8_t* cursor = blob;
    const uint8_t* end = blob + blobSize;
    UploadValues(api, params.GetValueParams(), 0, -1, -1, cursor, end, cache);
    int32_t cacheBase = int32_t(params.GetValueParams().size());
    const dynamic_array<GpuProgramConstantBuffer>& buffers = params.GetConstantBuffers();
    for (size_t i = 0; i < buffers.size() && cursor != nullptr; ++i)
    {
        const GpuProgramConstantBuffer& cb = buffers[i];
        if (cb.boundBuffer != 0)
        {
            // A bound compute buffer stands in for the values: only the marker is there.
            cursor = end - cursor >= 4 ? cursor + 4 : nullptr;
        }
        else
        {
            int32_t entry = -1;
            if (cache != nullptr)
            {
                entry = cache->FindOrCreate(cb.nameId, uint32_t(cb.size), nullptr);
                cache->SetBinding(cb.nameId, int32_t(i), uint32_t(cb.size));
            }
            UploadValues(api, cb.values, cacheBase, int32_t(i), entry, cursor, end, cache);
        }
        cacheBase += int32_t(cb.values.size());
    }
    if (cursor == nullptr || device == nullptr)
        return;
    cursor = ApplyBlobTextures(cursor, end, *device, kProgramStageVertex);
    // Compute-buffer bindings arrive with the compute work; skip their pairs here.
    cursor = SkipBlobBuffers(cursor, end);
    if (cursor != nullptr)
        ApplyBlobSlotParams(cursor, end, *device, kProgramStageVertex);
}

GpuProgram* CreateGlslGpuProgramGLES(int32_t programType, const char* source, GpuProgramCreateOutput& output)
{
    const size_t length = source != nullptr ? std::strlen(source) : 0;
    return QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(programType, source, length, output);
}

void RegisterGlslGpuProgramFactory()
{
    GpuProgramFactories factories = GetGpuProgramFactories();
    factories.createGlsl = &CreateGlslGpuProgramGLES;
    SetGpuProgramFactories(factories);
}
