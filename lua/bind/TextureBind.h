#pragma once
// QuarnEngine.Texture2D.GenerateAtlas for scripts: the engine's call fills a list of rectangles;
// scripts get them as an array (nil when the sizes do not fit one page of the atlas size).
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class Array;
}

namespace VelmoraLua
{
struct TextureBind
{
    static managed::Ref<managed::Array> GenerateAtlas(managed::Array* sizes, int32_t padding, int32_t atlasSize);
};
} // namespace VelmoraLua
