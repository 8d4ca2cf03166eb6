#pragma once
// The GLSL text of the sample's two world shaders that SampleBlitShaders.h lists in the shaders
// file. "Sample/Vertical Fog": the
// world objects' surface, "_MainTex" times "_Color", with the game's height fog mixed in under
// its global keyword. The fog's weight at a surface point at height y and distance d from the
// camera ("_WorldSpaceCameraPos"), with the published parameters (density, start, end):
//   h = clamp((y - start) / (end - start), 0, 1)   (start equal to end: 1 at or below it, else 0)
//   weight = h * (1 - exp2(-density * d / 10))
// so the fog thickens from the start height towards the end height and with distance, and a
// density of 0 shows no fog at all.
// "Sample/Gradient Sky": the game's gradient sky on the engine's sky sphere: the baked gradient
// lookup "_SkyGradientTex" (1 x n, its first row at the horizon) read by the view direction's
// height, the gradient's start colour below the horizon.
// Header only: every target that compiles the blit shaders' source gets it without a list change.
#include <cstdint>
#include <string>
#include "game/GameNames.h"

namespace samplecontent
{
// The surface colour property of the fog shader.
inline constexpr char kSampleFogSurfaceColorName[] = "_Color";
// Both stages for a compiler platform (5, 9 or 15; empty for others), with or without the fog.
inline std::string SampleVerticalFogSource(uint32_t platform, bool fogOn)
{
    if (platform != 5 && platform != 9 && platform != 15)
        return std::string();
    const bool es2 = platform == 5;
    const std::string version = es2 ? "#version 100\n" : platform == 9 ? "#version 300 es\n" : "#version 310 es\n";
    const std::string in = es2 ? "attribute" : "in";
    const std::string vout = es2 ? "varying" : "out";
    const std::string fin = es2 ? "varying" : "in";
    const std::string target = es2 ? "gl_FragColor" : "SV_Target0";
    const std::string tex = es2 ? "texture2D" : "texture";
    std::string s = "#ifdef VERTEX\n" + version;
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\n";
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n";
    s += in + " highp vec4 in_POSITION0;\n" + in + " highp vec2 in_TEXCOORD0;\n";
    s += vout + " highp vec2 vs_TEXCOORD0;\n" + vout + " highp vec3 vs_WORLD;\n";
    s += "void main()\n{\n"
         "    highp vec4 world = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.xxxx + "
         "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.yyyy + hlslcc_mtx4x4quarn_ObjectToWorld[2] * "
         "in_POSITION0.zzzz + hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
         "    gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * world.xxxx + hlslcc_mtx4x4quarn_MatrixVP[1] * world.yyyy + "
         "hlslcc_mtx4x4quarn_MatrixVP[2] * world.zzzz + hlslcc_mtx4x4quarn_MatrixVP[3] * world.wwww;\n"
         "    vs_TEXCOORD0 = in_TEXCOORD0;\n"
         "    vs_WORLD = world.xyz;\n"
         "}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + version + "precision highp float;\n";
    s += "uniform highp sampler2D _MainTex;\nuniform highp vec4 _MainTex_ST;\n";
    s += std::string("uniform mediump vec4 ") + kSampleFogSurfaceColorName + ";\n";
    s += "uniform highp vec4 _WorldSpaceCameraPos;\n";
    if (fogOn)
        s += std::string("uniform mediump vec4 ") + gamenames::kVerticalFogColorName + ";\nuniform highp vec4 " +
             gamenames::kVerticalFogParamsName + ";\n";
    s += fin + " highp vec2 vs_TEXCOORD0;\n" + fin + " highp vec3 vs_WORLD;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n";
    s += "    mediump vec4 c = " + tex + "(_MainTex, vs_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw) * " +
         kSampleFogSurfaceColorName + ";\n";
    if (fogOn)
    {
        const std::string params = gamenames::kVerticalFogParamsName;
        s += "    highp float span = " + params + ".z - " + params + ".y;\n"
             "    highp float h = abs(span) < 0.0001 ? (vs_WORLD.y <= " + params + ".y ? 1.0 : 0.0)\n"
             "                                        : clamp((vs_WORLD.y - " + params + ".y) / span, 0.0, 1.0);\n"
             "    highp float d = length(vs_WORLD - _WorldSpaceCameraPos.xyz);\n"
             "    mediump float weight = h * (1.0 - exp2(-max(" + params + ".x, 0.0) * d * 0.1));\n"
             "    c.rgb = mix(c.rgb, " + gamenames::kVerticalFogColorName + ".rgb, weight);\n";
    }
    s += "    " + target + " = c;\n}\n#endif\n";
    return s;
}

// The sky's gradient lookup property (the game's sky names it the same).
inline constexpr char kSampleSkyGradientName[] = "_SkyGradientTex";
// Both stages of the sky shader for a compiler platform (5, 9 or 15; empty for others).
inline std::string SampleGradientSkySource(uint32_t platform)
{
    if (platform != 5 && platform != 9 && platform != 15)
        return std::string();
    const bool es2 = platform == 5;
    const std::string version = es2 ? "#version 100\n" : platform == 9 ? "#version 300 es\n" : "#version 310 es\n";
    const std::string in = es2 ? "attribute" : "in";
    const std::string vout = es2 ? "varying" : "out";
    const std::string fin = es2 ? "varying" : "in";
    const std::string target = es2 ? "gl_FragColor" : "SV_Target0";
    const std::string tex = es2 ? "texture2D" : "texture";
    std::string s = "#ifdef VERTEX\n" + version;
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\n";
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n";
    s += in + " highp vec4 in_POSITION0;\n" + vout + " highp vec3 vs_DIRECTION;\n";
    s += "void main()\n{\n"
         "    highp vec4 world = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.xxxx + "
         "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.yyyy + hlslcc_mtx4x4quarn_ObjectToWorld[2] * "
         "in_POSITION0.zzzz + hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
         "    gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * world.xxxx + hlslcc_mtx4x4quarn_MatrixVP[1] * world.yyyy + "
         "hlslcc_mtx4x4quarn_MatrixVP[2] * world.zzzz + hlslcc_mtx4x4quarn_MatrixVP[3] * world.wwww;\n"
         "    vs_DIRECTION = in_POSITION0.xyz;\n"
         "}\n#endif\n";
    s += "#ifdef FRAGMENT\n" + version + "precision highp float;\n";
    s += std::string("uniform highp sampler2D ") + kSampleSkyGradientName + ";\n";
    s += fin + " highp vec3 vs_DIRECTION;\n";
    if (!es2)
        s += "layout(location = 0) out mediump vec4 SV_Target0;\n";
    s += "void main()\n{\n"
         "    highp float up = clamp(normalize(vs_DIRECTION).y, 0.0, 1.0);\n"
         "    " + target + " = vec4(" + tex + "(" + kSampleSkyGradientName + ", vec2(0.5, up)).rgb, 1.0);\n"
         "}\n#endif\n";
    return s;
}
} // namespace samplecontent
