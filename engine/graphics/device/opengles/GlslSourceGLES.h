#pragma once
// Text steps applied to a combined GLSL program text before the driver sees it: cutting it
// into stages, finding clip-distance markers, the prologue split, the Adreno define and the
// fragment precision line. The texts come from asset bundles, so every step stays inside the
// text it is given, whatever it holds.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/String.h"

namespace glslsource
{
enum GlslStage
{
    kGlslVertex = 0,
    kGlslFragment = 1,
    kGlslGeometry = 2,
    kGlslHull = 3,
    kGlslDomain = 4,
    kGlslStageCount = 5,
};

// The five stage texts (shared text plus the stage's section, trimmed); geometry, hull and
// domain stay empty unless their section is longer than 2 characters.
void CutStages(const char* source, size_t length, core::string stages[kGlslStageCount]);
// Trims blanks, line feeds and tabs at both ends.
core::string TrimStageText(const core::string& text);
// ORs in the number after every "HLSLcc_ClipDistances_" marker (numbers of 32 and more add nothing).
uint32_t ScanClipDistances(const core::string& text);
// "texture2D" or "tex2D" anywhere in the text.
bool UsesVertexTextures(const core::string& text);
// Length of the leading white space, "#"/"//" lines and block comments.
size_t PrologueLength(const char* text, size_t length);
void SplitShaderPrologue(const core::string& text, core::string& prologue, core::string& body);
core::string AddAdrenoDefine(const core::string& text);
// Inserts "precision highp float;\n" (or mediump) after the prologue when the text states
// neither; otherwise the text is returned unchanged.
core::string AddFragmentPrecision(const core::string& text, bool highp);
// Erases the last "#extension" line before "GL_OES_EGL_image_external" (the line feed stays).
void StripExternalImageExtension(core::string& text);
// "hlslcc_mtx" names: the digits at the 11th and 13th characters when the name is long enough
// to hold them (a shorter name is an ordinary name).
bool ReadMatrixMarker(const char* name, size_t length, int32_t& rows, int32_t& columns);
} // namespace glslsource
