#include "engine/scripting/api/Color32.h"
#include <cstddef>
#include "engine/core/math/ColorRGBA.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
static_assert(sizeof(Color32) == 4, "Color32 is 4 bytes");
static_assert(sizeof(Color32) == sizeof(ColorRGBA32), "Color32 and ColorRGBA32 share a layout");
static_assert(offsetof(Color32, r) == offsetof(ColorRGBA32, r) && offsetof(Color32, g) == offsetof(ColorRGBA32, g) &&
                  offsetof(Color32, b) == offsetof(ColorRGBA32, b) && offsetof(Color32, a) == offsetof(ColorRGBA32, a),
              "Color32 and ColorRGBA32 share a layout");

uint8_t Color32::ChannelToByte(float c)
{
    float v = Mathf::Clamp01(c) * 255.0f;
    // A float-to-byte conversion of NaN is undefined in C++; NaN gives 0 here.
    if (!(v >= 0.0f))
        return 0;
    return uint8_t(v);
}

Color32 Color32::FromColor(const Color& c)
{
    return Color32(ChannelToByte(c.r), ChannelToByte(c.g), ChannelToByte(c.b), ChannelToByte(c.a));
}

Color Color32::ToColor(Color32 c)
{
    return Color(float(c.r) / 255.0f, float(c.g) / 255.0f, float(c.b) / 255.0f, float(c.a) / 255.0f);
}

managed::Ref<managed::String> Color32::ToString() const
{
    return FormatBytes(u"RGBA({0}, {1}, {2}, {3})", &r, 4);
}

namespace color32_detail
{
managed::Ref<managed::String> ToStringOf(const Color32* self) { return self->ToString(); }
Color32 FromColor(Color c) { return Color32::FromColor(c); }
Color ToColor(Color32 c) { return Color32::ToColor(c); }
} // namespace color32_detail

void RegisterColor32(managed::Image& image)
{
    managed::ClassBuilder<Color32>(image, "QuarnEngine", "Color32")
        .Field("r", &Color32::r)
        .Field("g", &Color32::g)
        .Field("b", &Color32::b)
        .Field("a", &Color32::a)
        .Constructor<uint8_t, uint8_t, uint8_t, uint8_t>()
        .SelfMethod("ToString", &color32_detail::ToStringOf)
        .Method("op_Implicit", &color32_detail::FromColor)
        .Method("op_Implicit", &color32_detail::ToColor);
}
} // namespace QuarnEngine
