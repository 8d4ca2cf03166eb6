#include "engine/graphics/device/GpuProgram.h"
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/shaders/GraphicsCaps.h"

namespace gpuprogram_detail
{
GpuProgramFactories g_Factories;

bool IsGLESRenderer(int32_t renderer)
{
    return renderer == kGfxRendererGLES2 || renderer == kGfxRendererGLES3 || renderer == kGfxRendererGLCore;
}

// The caps list the GLSL types the context runs (filled by the OpenGL ES caps set-up).
bool IsSupportedGLSLType(int32_t programType)
{
    const GLESCapsData& gles = GetGLESCapsData(GetGraphicsCaps());
    int32_t count = gles.supportedGpuProgramTypeCount;
    const int32_t capacity = int32_t(sizeof(gles.supportedGpuProgramTypes) / sizeof(gles.supportedGpuProgramTypes[0]));
    if (count > capacity)
        count = capacity;
    for (int32_t i = 0; i < count; ++i)
        if (gles.supportedGpuProgramTypes[i] == programType)
            return true;
    return false;
}

int32_t CurrentRenderer()
{
    const GfxDevice* device = GetGfxDevice();
    return device != nullptr ? device->GetRenderer() : int32_t(kGfxRendererNone);
}

bool IsShaderSpace(char c)
{
    return c == 32 || (c >= 9 && c <= 13);
}

// The first occurrence of `needle` in [from, length), or length when there is none.
size_t FindBounded(const char* text, size_t length, size_t from, const char* needle, size_t needleLength)
{
    if (needleLength == 0 || from > length || length - from < needleLength)
        return length;
    const size_t last = length - needleLength;
    for (size_t i = from; i <= last; ++i)
        if (text[i] == needle[0] && std::memcmp(text + i, needle, needleLength) == 0)
            return i;
    return length;
}
} // namespace gpuprogram_detail

void SetGpuProgramFactories(const GpuProgramFactories& factories)
{
    gpuprogram_detail::g_Factories = factories;
}

const GpuProgramFactories& GetGpuProgramFactories()
{
    return gpuprogram_detail::g_Factories;
}

GpuProgram* CreateGpuProgramForRenderer(int32_t renderer, int32_t programType, const char* source,
                                        GpuProgramCreateOutput* output)
{
    namespace d = gpuprogram_detail;
    GpuProgramCreateOutput scratch;
    GpuProgramCreateOutput& out = output != nullptr ? *output : scratch;
    if (programType == kGpuProgramNone)
        return nullptr;
    if (programType >= kGpuProgramGLSLFirst && programType <= kGpuProgramGLSLLast)
    {
        if (!d::IsGLESRenderer(renderer) || !d::IsSupportedGLSLType(programType) ||
            d::g_Factories.createGlsl == nullptr)
            return nullptr;
        return d::g_Factories.createGlsl(programType, source, out);
    }
    if ((programType >= kGpuProgramOtherAPIFirst && programType <= kGpuProgramOtherAPILast) ||
        programType == kGpuProgramOtherAPI25)
        return nullptr;
    if (programType == kGpuProgramMetalVS || programType == kGpuProgramMetalFS)
    {
        if (renderer != kGfxRendererMetal || d::g_Factories.createMetal == nullptr)
            return nullptr;
        GpuProgram* program = d::g_Factories.createMetal(programType, source, out);
        if (program != nullptr)
            std::memcpy(program->m_BindingGroups, out.bindingGroups, sizeof(program->m_BindingGroups));
        return program;
    }
    WriteLogEntry("GpuProgram creation error: shader program type is unrecognised. You might have a precompiled "
                  "shader asset from an old Quarn version.",
                  0, __FILE__, __LINE__, kLogModeWarning, 0);
    return nullptr;
}

bool IsGpuProgramTypeSkippedOnRenderer(int32_t renderer, int32_t programType)
{
    namespace d = gpuprogram_detail;
    if (renderer == kGfxRendererNone)
        return false;
    if (programType == kGpuProgramNone)
        return true;
    if (programType >= kGpuProgramGLSLFirst && programType <= kGpuProgramGLSLLast)
        return !(d::IsGLESRenderer(renderer) && d::IsSupportedGLSLType(programType));
    if (programType >= kGpuProgramOtherAPIFirst && programType <= kGpuProgramOtherAPILast)
        return true;
    if (programType == kGpuProgramMetalVS || programType == kGpuProgramMetalFS)
        return renderer != kGfxRendererMetal;
    if (programType == kGpuProgramOtherAPI25)
        return true;
    return false;
}

bool IsGpuProgramTypeSkipped(int32_t programType)
{
    return IsGpuProgramTypeSkippedOnRenderer(gpuprogram_detail::CurrentRenderer(), programType);
}

core::string ExtractShaderSection(const char* name, const char* source, size_t length, core::string* rest)
{
    namespace d = gpuprogram_detail;
    core::string result;
    if (rest != nullptr)
        rest->clear();
    if (source == nullptr)
        length = 0;
    core::string marker("#ifdef ");
    if (name != nullptr)
        marker += name;
    const size_t markerLength = marker.size();
    static const char kEndif[] = "#endif";
    static const char kIf[] = "#if";
    const size_t endifLength = 6;

    bool found = false;
    size_t restStart = 0; // where the text kept in `rest` resumes
    size_t searchFrom = 0;
    for (;;)
    {
        const size_t open = d::FindBounded(source, length, searchFrom, marker.c_str(), markerLength);
        if (open >= length)
            break;
        const size_t body = open + markerLength;
        // A longer name sharing the prefix (VERTEXLIGHT for VERTEX) is not this section.
        if (body >= length || !d::IsShaderSpace(source[body]))
        {
            searchFrom = body;
            continue;
        }
        int depth = 1;
        size_t cursor = body;
        size_t close = length;
        bool terminated = false;
        for (;;)
        {
            const size_t endif = d::FindBounded(source, length, cursor, kEndif, endifLength);
            if (endif >= length)
                break;
            const size_t nestedIf = d::FindBounded(source, length, cursor, kIf, 3);
            if (nestedIf < endif)
            {
                ++depth;
                cursor = nestedIf + 1;
            }
            else
            {
                --depth;
                cursor = endif + 1;
            }
            if (depth == 0)
            {
                close = endif;
                terminated = true;
                break;
            }
        }
        if (!terminated)
            break;
        result.append(source + body, close - body);
        if (rest != nullptr && open > restStart)
            rest->append(source + restStart, open - restStart);
        found = true;
        // The character right after "#endif" (normally the line end) goes with the section.
        restStart = close + endifLength + 1;
        searchFrom = close + endifLength;
    }
    if (rest != nullptr)
    {
        if (!found)
            rest->assign(source != nullptr ? source : "", length);
        else if (restStart < length)
            rest->append(source + restStart, length - restStart);
    }
    return result;
}

core::string ExtractShaderSection(const char* name, const core::string& source, core::string* rest)
{
    return ExtractShaderSection(name, source.c_str(), source.size(), rest);
}

bool IsArrayParameterName(const char* name, size_t length, int arraySize, bool* endsWithIndex)
{
    const bool ends = name != nullptr && length >= 4 && std::memcmp(name + length - 3, "[0]", 3) == 0;
    if (endsWithIndex != nullptr)
        *endsWithIndex = ends;
    return ends || arraySize > 1;
}
