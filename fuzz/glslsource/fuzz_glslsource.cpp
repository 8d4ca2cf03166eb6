// Every text step must stay inside the text it is given and keep what it does not patch: the
// prologue and body rejoin to the input, the Adreno define and precision line only add.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "engine/graphics/device/opengles/GlslSourceGLES.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that any read past the text is caught.
    std::vector<char> bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    core::string stages[glslsource::kGlslStageCount];
    glslsource::CutStages(bytes.data(), bytes.size(), stages);
    const core::string whole(bytes.data(), bytes.size(), kMemString);
    (void)glslsource::ScanClipDistances(whole);
    (void)glslsource::UsesVertexTextures(whole);

    if (glslsource::PrologueLength(bytes.data(), bytes.size()) > bytes.size())
        __builtin_trap();
    core::string prologue, body;
    glslsource::SplitShaderPrologue(whole, prologue, body);
    if (prologue.size() + body.size() != whole.size() ||
        (prologue.size() && std::memcmp(prologue.c_str(), whole.c_str(), prologue.size()) != 0) ||
        (body.size() && std::memcmp(body.c_str(), whole.c_str() + prologue.size(), body.size()) != 0))
        __builtin_trap();
    if (glslsource::AddAdrenoDefine(whole).size() != whole.size() + 27)
        __builtin_trap();
    const size_t withPrecision = glslsource::AddFragmentPrecision(whole, size & 1).size();
    if (withPrecision != whole.size() && withPrecision != whole.size() + ((size & 1) ? 23 : 25))
        __builtin_trap();
    core::string stripped = whole;
    glslsource::StripExternalImageExtension(stripped);
    if (stripped.size() > whole.size())
        __builtin_trap();
    for (const core::string& stage : stages)
    {
        (void)glslsource::ScanClipDistances(stage);
        (void)glslsource::AddFragmentPrecision(stage, true);
    }
    int32_t rows = 0, columns = 0;
    for (size_t n = 0; n <= bytes.size() && n < 16; ++n)
        (void)glslsource::ReadMatrixMarker(bytes.data(), n, rows, columns);
    return 0;
}
