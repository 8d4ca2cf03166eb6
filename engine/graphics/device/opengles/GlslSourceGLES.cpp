#include "engine/graphics/device/opengles/GlslSourceGLES.h"

#include <string_view>
#include "engine/graphics/device/GpuProgram.h"

namespace glslsource
{

static std::string_view GlslView(const core::string& text)
{
    return std::string_view(text.c_str(), text.size());
}

core::string TrimStageText(const core::string& text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t'; };
    size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return core::string(text.c_str() + begin, end - begin, kMemString);
}

void CutStages(const char* source, size_t length, core::string stages[kGlslStageCount])
{
    static const char* const kNames[] = {"VERTEX", "FRAGMENT", "GEOMETRY", "DOMAIN", "HULL"};
    core::string sections[5];
    core::string rest(source ? source : "", source ? length : 0, kMemString);
    for (int i = 0; i < 5; ++i)
    {
        core::string left;
        sections[i] = ExtractShaderSection(kNames[i], rest, &left);
        rest = left;
    }
    const auto stage = [&](const core::string& section, bool always)
    {
        if (!always && section.size() <= 2)
            return core::string();
        core::string text = rest;
        text += section;
        return TrimStageText(text);
    };
    stages[kGlslVertex] = stage(sections[0], true);
    stages[kGlslFragment] = stage(sections[1], true);
    stages[kGlslGeometry] = stage(sections[2], false);
    stages[kGlslDomain] = stage(sections[3], false);
    stages[kGlslHull] = stage(sections[4], false);
}

uint32_t ScanClipDistances(const core::string& text)
{
    static const std::string_view kMarker = "HLSLcc_ClipDistances_";
    const std::string_view view = GlslView(text);
    uint32_t mask = 0;
    for (size_t at = view.find(kMarker); at != std::string_view::npos; at = view.find(kMarker, at + 1))
    {
        uint32_t number = 0;
        bool overflow = false;
        for (size_t i = at + kMarker.size(); i < view.size() && view[i] >= '0' && view[i] <= '9'; ++i)
        {
            number = number * 10 + uint32_t(view[i] - '0');
            if (number >= 32)
                overflow = true;
        }
        // The marker names a distance index (0-7 on every driver); a wild number adds nothing.
        if (!overflow)
            mask |= number;
    }
    return mask;
}

bool UsesVertexTextures(const core::string& text)
{
    const std::string_view view = GlslView(text);
    return view.find("texture2D") != std::string_view::npos || view.find("tex2D") != std::string_view::npos;
}

size_t PrologueLength(const char* text, size_t length)
{
    size_t i = 0;
    const auto startsWith = [&](size_t at, const char* two) { return at + 1 < length && text[at] == two[0] && text[at + 1] == two[1]; };
    const auto skipBlock = [&](size_t at) // at points at "/*"
    {
        at += 2;
        while (at < length && !(at + 1 < length && text[at] == '*' && text[at + 1] == '/'))
            ++at;
        return at < length ? at + 2 : length;
    };
    while (i < length)
    {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
            ++i;
        else if (c == '#' || startsWith(i, "//"))
        {
            while (i < length && text[i] != '\n' && text[i] != '\r')
            {
                // A block comment opened inside a directive line runs past the line.
                if (c == '#' && startsWith(i, "/*"))
                {
                    i = skipBlock(i);
                    break;
                }
                ++i;
            }
        }
        else if (startsWith(i, "/*"))
            i = skipBlock(i);
        else
            break;
    }
    return i;
}

void SplitShaderPrologue(const core::string& text, core::string& prologue, core::string& body)
{
    const size_t split = PrologueLength(text.c_str(), text.size());
    prologue.assign(text.c_str(), split);
    body.assign(text.c_str() + split, text.size() - split);
}

core::string AddAdrenoDefine(const core::string& text)
{
    core::string prologue, body;
    SplitShaderPrologue(text, prologue, body);
    prologue += "#define QUARN_ADRENO_ES3 1\n";
    prologue += body;
    return prologue;
}

core::string AddFragmentPrecision(const core::string& text, bool highp)
{
    const std::string_view view = GlslView(text);
    if (view.find("precision highp float") != std::string_view::npos ||
        view.find("precision mediump float") != std::string_view::npos)
        return text;
    core::string prologue, body;
    SplitShaderPrologue(text, prologue, body);
    prologue += highp ? "precision highp float" : "precision mediump float";
    prologue += ";\n";
    prologue += body;
    return prologue;
}

void StripExternalImageExtension(core::string& text)
{
    const std::string_view view = GlslView(text);
    const size_t use = view.find("GL_OES_EGL_image_external");
    if (use == std::string_view::npos)
        return;
    const size_t line = view.substr(0, use).rfind("#extension");
    if (line == std::string_view::npos)
        return;
    size_t end = view.find('\n', line);
    if (end == std::string_view::npos)
        end = view.size();
    core::string out(text.c_str(), line, kMemString);
    out.append(text.c_str() + end, text.size() - end);
    text = out;
}

bool ReadMatrixMarker(const char* name, size_t length, int32_t& rows, int32_t& columns)
{
    // "hlslcc_mtx" + A + "x" + B: the digits sit at the 11th and 13th characters.
    if (name == nullptr || length < 13 || std::string_view(name, 10) != "hlslcc_mtx")
        return false;
    rows = name[10] - '0';
    columns = name[12] - '0';
    return true;
}
} // namespace glslsource
