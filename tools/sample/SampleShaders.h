#pragma once
// The sample's shader assets, written into Data/sampleshaders.assets: "Sample/Unlit Texture"
// (local identifier 1), "Sample/Vertex Color" (2), the lit "Standard" (3, a colour lit by
// one light along the view axis) and "Sample/Projector Multiply" (4, a projector's pass: the
// texture at the projector's coordinates multiplies what is drawn, no depth written). The built-in resources file ("quarn default resources")
// holds the error shader (17, magenta) and the clear shader (68, the vertex colour); the
// materials file one material on "Standard" with a colour of its own. "Standard" also has a
// shadow-caster pass (entries 2 and 3) and reads the main light's shadow map in its forward pass.
// Each has one subshader with one pass
// whose vertex and fragment programs come as one variant per GLSL ES flavour: program data for
// compiler platforms 5 (GLSL ES 1.00), 9 (3.00) and 15 (3.10), each an LZ4 block whose entries
// 0 (vertex) and 1 (fragment) carry the combined GLSL text the OpenGL ES device compiles.
// Needs the engine's classes numbered (the file records the shader class).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Object;
struct SerializedShader;

namespace samplecontent
{
extern const char kSampleShadersFile[];
extern const char kSampleBuiltinResourcesFile[];
extern const char kSampleMaterialsFile[];
extern const float kSampleMaterialColor[4];
const long long kSampleErrorShaderLocalID = 17;
const long long kSampleClearShaderLocalID = 68;
const long long kSampleUnlitTextureLocalID = 1;
const long long kSampleStandardLocalID = 3;
const long long kSampleStandardMaterialLocalID = 1;
// The variant collection "Sample Warm-up" beside the material: the base pass (pass type 0, no
// keywords) of every sample shader; the graphics settings preload it.
const long long kSampleWarmupCollectionLocalID = 2;
// "Sample Effect Fade" beside them: the framework's effect shader ("Velmora/UI/Effect") with the
// partial fade keyword and its property for a fade of 128.
const long long kSampleEffectMaterialLocalID = 3;
constexpr const char* kSampleEffectMaterialName = "Sample Effect Fade";
const long long kSampleProjectorShaderLocalID = 4;
// "Sample/Particle Additive": the vertex colour times "_MainTex", added onto what is behind.
const long long kSampleParticleShaderLocalID = 5;
// The built-in text shader "Text/Glyphs": the vertex colour times the glyph texture's alpha.
const long long kSampleTextShaderLocalID = 10101;
// The built-in screen-space shadow shader "Hidden/Internal-ScreenSpaceShadows" that the graphics
// settings name: the camera's depth through the view rays to world space, compared with the main
// light's shadow map; passes tagged "ShadowmapFilter" (none, "HardShadow_FORCE_INV_PROJECTION_IN_PS",
// "PCF_SOFT").
const long long kSampleScreenSpaceShadowsLocalID = 10104;
extern const char kSampleScreenSpaceShadowsName[];

struct SampleShader
{
    const char* name;
    long long localID;
};
// The sample's shaders, in file order; the built-in resources' shaders.
const std::vector<SampleShader>& SampleShaders();
const std::vector<SampleShader>& SampleBuiltinShaders();

// The GLSL text of a sample shader for a compiler platform (5, 9 or 15); empty for others.
std::string SampleShaderSource(long long localID, uint32_t compilerPlatform);
// The program type of that platform's variants (5, 4 or 3); 0 for others.
int32_t SampleShaderProgramType(uint32_t compilerPlatform);

// Writes <dataFolder>/sampleshaders.assets. False when the file cannot be written.
bool WriteSampleShaders(const std::string& dataFolder);
// Writes shaders of another sample file whose forms and program data come from the caller,
// with the file's other objects (made by addObjects, deleted afterwards), all in ascending local
// identifier order. False when the file cannot be written.
using SampleShaderFormFiller = void (*)(SerializedShader& form, long long localID, const char* name);
using SampleProgramDataMaker = std::vector<uint8_t> (*)(long long localID, uint32_t compilerPlatform);
bool WriteSampleShaderFile(const std::string& path, const char* streamPath, const std::vector<SampleShader>& list,
                           SampleShaderFormFiller fillForm, SampleProgramDataMaker makeProgramData,
                           bool (*addObjects)(const char*, std::vector<std::pair<long long, Object*>>&));
// Writes <dataFolder>/quarn default resources (the error, clear and text shaders, and the
// built-in font of SampleFonts.h).
bool WriteSampleBuiltinResources(const std::string& dataFolder);
// More objects for that file after the font (the generator adds the primitive meshes); null: none.
void SetSampleBuiltinResourceExtras(bool (*addObjects)(const char*, std::vector<std::pair<long long, Object*>>&));
// Writes <dataFolder>/samplematerials.assets (the materials and the variant collection); needs
// the object model, the persistent manager and the property names running.
bool WriteSampleMaterials(const std::string& dataFolder);
} // namespace samplecontent
