#pragma once
// The material properties and keyword through which the UI's stencil variants reach the UI
// shaders' stencil state. The sample "UI/Default" shaders read the same names.
namespace UICore
{
namespace StencilProperties
{
constexpr const char* kStencilRef = "_Stencil";
constexpr const char* kStencilOp = "_StencilOp";
constexpr const char* kStencilComp = "_StencilComp";
constexpr const char* kStencilReadMask = "_StencilReadMask";
constexpr const char* kStencilWriteMask = "_StencilWriteMask";
constexpr const char* kColorMask = "_ColorMask";
// The integer alpha-clip toggle and the keyword switched with it.
constexpr const char* kAlphaClipToggle = "_UseUIAlphaClip";
constexpr const char* kAlphaClipKeyword = "QUARN_UI_ALPHACLIP";
} // namespace StencilProperties
} // namespace UICore
