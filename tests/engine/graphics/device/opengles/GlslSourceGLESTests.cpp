// The text steps applied to combined GLSL program texts: stage cuts, clip-distance markers,
// the prologue split, the Adreno define, the fragment precision line and the matrix marker.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include "engine/graphics/device/opengles/GlslSourceGLES.h"

namespace glslsource_tests
{
std::string Str(const core::string& s)
{
    return std::string(s.c_str(), s.size());
}

TEST(GlslSourceGLES, CutsStagesAndKeepsOnlyRealOptionalSections)
{
    const char* text = "  // shared\n#ifdef VERTEX\nvoid v(){}\n#endif\n#ifdef FRAGMENT\nvoid f(){}\n#endif\n"
                       "#ifdef GEOMETRY\n#endif\n#ifdef HULL\nvoid h(){}\n#endif\n#ifdef DOMAIN\nd\n#endif\n";
    core::string stages[glslsource::kGlslStageCount];
    glslsource::CutStages(text, std::strlen(text), stages);
    EXPECT_EQ(Str(stages[glslsource::kGlslVertex]), "// shared\n\nvoid v(){}");
    EXPECT_EQ(Str(stages[glslsource::kGlslFragment]), "// shared\n\nvoid f(){}");
    // A section of 2 characters or fewer is no stage.
    EXPECT_TRUE(stages[glslsource::kGlslGeometry].empty());
    EXPECT_EQ(Str(stages[glslsource::kGlslHull]), "// shared\n\nvoid h(){}");
    // "\nd\n" is 3 characters: a stage.
    EXPECT_EQ(Str(stages[glslsource::kGlslDomain]), "// shared\n\nd");
}

TEST(GlslSourceGLES, ClipDistanceMarkersOrTheirNumbers)
{
    struct Case
    {
        const char* text;
        uint32_t mask;
    } cases[] = {
        {"out float HLSLcc_ClipDistances_1; out float HLSLcc_ClipDistances_2;", 3},
        {"HLSLcc_ClipDistances_", 0},          // marker at the very end
        {"HLSLcc_ClipDistances_4x", 4},
        {"HLSLcc_ClipDistances_99999999999", 0}, // a wild number adds nothing
        {"no markers", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(glslsource::ScanClipDistances(core::string(c.text)), c.mask) << c.text;
}

TEST(GlslSourceGLES, PrologueSplitAndAdrenoDefine)
{
    struct Case
    {
        const char* text;
        const char* prologue;
    } cases[] = {
        {"#version 300 es\n/* block\ncomment */\nin vec4 a;", "#version 300 es\n/* block\ncomment */\n"},
        {"// line\r\n#define X 1 /* opens\n a block */ uniform x;", "// line\r\n#define X 1 /* opens\n a block */ "},
        {"/* unterminated", "/* unterminated"},
        {"#", "#"},
        {"", ""},
        {"void main(){}", ""},
    };
    for (const Case& c : cases)
    {
        core::string prologue, body;
        glslsource::SplitShaderPrologue(core::string(c.text), prologue, body);
        EXPECT_EQ(Str(prologue), c.prologue) << c.text;
        EXPECT_EQ(Str(prologue) + Str(body), c.text);
    }
    EXPECT_EQ(Str(glslsource::AddAdrenoDefine(core::string("#version 300 es\n/* c */\nin vec4 a;"))),
              "#version 300 es\n/* c */\n#define QUARN_ADRENO_ES3 1\nin vec4 a;");
}

TEST(GlslSourceGLES, FragmentPrecisionOnlyWhenMissing)
{
    EXPECT_EQ(Str(glslsource::AddFragmentPrecision(core::string("#version 300 es\nout vec4 c;"), true)),
              "#version 300 es\nprecision highp float;\nout vec4 c;");
    EXPECT_EQ(Str(glslsource::AddFragmentPrecision(core::string("#version 300 es\nout vec4 c;"), false)),
              "#version 300 es\nprecision mediump float;\nout vec4 c;");
    const char* stated = "#version 300 es\nprecision mediump float;\nout vec4 c;";
    EXPECT_EQ(Str(glslsource::AddFragmentPrecision(core::string(stated), true)), stated);
}

TEST(GlslSourceGLES, ExternalImageExtensionLineIsErased)
{
    core::string text("#extension GL_A : enable\n#extension GL_OES_EGL_image_external : require\nuniform x;");
    glslsource::StripExternalImageExtension(text);
    EXPECT_EQ(Str(text), "#extension GL_A : enable\n\nuniform x;");
    core::string noExtension("uses GL_OES_EGL_image_external");
    glslsource::StripExternalImageExtension(noExtension);
    EXPECT_EQ(Str(noExtension), "uses GL_OES_EGL_image_external");
    core::string lastLine("#extension GL_OES_EGL_image_external");
    glslsource::StripExternalImageExtension(lastLine);
    EXPECT_EQ(Str(lastLine), "");
}

TEST(GlslSourceGLES, MatrixMarkerNeedsRoomForItsDigits)
{
    int32_t rows = 0, columns = 0;
    EXPECT_TRUE(glslsource::ReadMatrixMarker("hlslcc_mtx4x3_M", 15, rows, columns));
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(columns, 3);
    // Shorter names are ordinary names: nothing past their end is read.
    EXPECT_FALSE(glslsource::ReadMatrixMarker("hlslcc_mtx4x", 12, rows, columns));
    EXPECT_FALSE(glslsource::ReadMatrixMarker("hlslcc_mtx", 10, rows, columns));
    EXPECT_FALSE(glslsource::ReadMatrixMarker("other_name_4x4", 14, rows, columns));
}
} // namespace glslsource_tests
