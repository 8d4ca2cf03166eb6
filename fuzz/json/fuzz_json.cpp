// Parses the bytes as JSON in both modes, reads every supported type from the result with
// and without the transfer options, and writes what was read (and the document) back, on a
// thread with the smallest stack the engine parses JSON on (its 32 KiB workers).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/AnimationCurve.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Gradient.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/threads/Thread.h"
#include "engine/json/JSONReadTransfer.h"
#include "engine/json/JSONWriteTransfer.h"
#include "engine/object/Object.h"

namespace fuzzjson
{
struct Everything
{
    bool flag = false;
    int8_t s8 = 0;
    uint8_t u8 = 0;
    uint8_t b8 = 0;
    int16_t s16 = 0;
    uint16_t u16 = 0;
    int32_t s32 = 0;
    uint32_t u32 = 0;
    int64_t s64 = 0;
    uint64_t u64 = 0;
    uint64_t hex = 0;
    int64_t shex = 0;
    float f = 0;
    double d = 0;
    core::string text;
    Vector2f v2;
    Vector3f v3;
    Vector4f v4;
    Quaternionf q;
    ColorRGBAf color;
    ColorRGBA32 color32;
    Rectf rect;
    AABB box;
    Matrix4x4f matrix;
    BitField mask;
    PropertyName property;
    Keyframe key;
    AnimationCurve curve;
    Gradient gradient;
    RectOffset offset;
    PPtr<Object> reference;
    dynamic_array<int32_t> ints = dynamic_array<int32_t>(kMemTempAlloc);
    dynamic_array<uint8_t> bytes = dynamic_array<uint8_t>(kMemTempAlloc);
    dynamic_array<double> doubles = dynamic_array<double>(kMemTempAlloc);
    dynamic_array<Vector2f> v2s = dynamic_array<Vector2f>(kMemTempAlloc);
    dynamic_array<Vector3f> v3s = dynamic_array<Vector3f>(kMemTempAlloc);
    dynamic_array<Vector4f> v4s = dynamic_array<Vector4f>(kMemTempAlloc);
    dynamic_array<Quaternionf> qs = dynamic_array<Quaternionf>(kMemTempAlloc);
    dynamic_array<ColorRGBAf> colors = dynamic_array<ColorRGBAf>(kMemTempAlloc);
    dynamic_array<ColorRGBA32> colors32 = dynamic_array<ColorRGBA32>(kMemTempAlloc);
    dynamic_array<Rectf> rects = dynamic_array<Rectf>(kMemTempAlloc);
    dynamic_array<AABB> boxes = dynamic_array<AABB>(kMemTempAlloc);
    dynamic_array<Matrix4x4f> matrices = dynamic_array<Matrix4x4f>(kMemTempAlloc);
    dynamic_array<BitField> masks = dynamic_array<BitField>(kMemTempAlloc);
    dynamic_array<PropertyName> properties = dynamic_array<PropertyName>(kMemTempAlloc);
    dynamic_array<Keyframe> keys = dynamic_array<Keyframe>(kMemTempAlloc);
    std::vector<AnimationCurve> curves;
    std::vector<Gradient> gradients;
    std::vector<RectOffset> offsets;
    std::vector<PPtr<Object>> references;
    std::vector<core::string> texts;
    std::vector<int64_t> longs;

    template <typename TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(flag, "flag");
        t.Transfer(s8, "s8");
        t.Transfer(u8, "u8");
        t.Transfer(b8, "b8", kJSONMetaBoolean);
        t.Transfer(s16, "s16");
        t.Transfer(u16, "u16");
        t.Transfer(s32, "s32");
        t.Transfer(u32, "u32");
        t.Transfer(s64, "s64");
        t.Transfer(u64, "u64");
        t.Transfer(hex, "hex", kJSONMetaHexInt64);
        t.Transfer(shex, "shex", kJSONMetaHexInt64 | kJSONMetaSkippable);
        t.Transfer(f, "f");
        t.Transfer(d, "d");
        t.Transfer(text, "text");
        t.Transfer(v2, "v2");
        t.Transfer(v3, "v3");
        t.Transfer(v4, "v4");
        t.Transfer(q, "q");
        t.Transfer(color, "color");
        t.Transfer(color32, "color32");
        t.Transfer(rect, "rect");
        t.Transfer(box, "box");
        t.Transfer(matrix, "matrix");
        t.Transfer(mask, "mask");
        t.Transfer(property, "property");
        t.Transfer(key, "key");
        t.Transfer(curve, "curve");
        t.Transfer(gradient, "gradient");
        t.Transfer(offset, "offset");
        t.Transfer(reference, "reference");
        t.TransferSTLStyleArray(ints, "ints");
        t.TransferSTLStyleArray(bytes, "bytes", kJSONMetaBoolean);
        t.TransferSTLStyleArray(doubles, "doubles");
        t.TransferSTLStyleArray(v2s, "v2s");
        t.TransferSTLStyleArray(v3s, "v3s");
        t.TransferSTLStyleArray(v4s, "v4s");
        t.TransferSTLStyleArray(qs, "qs");
        t.TransferSTLStyleArray(colors, "colors");
        t.TransferSTLStyleArray(colors32, "colors32");
        t.TransferSTLStyleArray(rects, "rects");
        t.TransferSTLStyleArray(boxes, "boxes");
        t.TransferSTLStyleArray(matrices, "matrices");
        t.TransferSTLStyleArray(masks, "masks");
        t.TransferSTLStyleArray(properties, "properties");
        t.TransferSTLStyleArray(keys, "keys");
        t.TransferSTLStyleArray(curves, "curves");
        t.TransferSTLStyleArray(gradients, "gradients");
        t.TransferSTLStyleArray(offsets, "offsets");
        t.TransferSTLStyleArray(references, "references");
        t.TransferSTLStyleArray(texts, "texts");
        t.TransferSTLStyleArray(longs, "longs", kJSONMetaHexInt64);
    }
};

void ReadAndWriteBack(const std::string& text, uint32_t options, bool inSitu)
{
    std::string buffer = text;
    JSONReadTransfer reader(buffer.data(), options, kMemTempAlloc, inSitu);
    Everything value;
    value.Transfer(reader);
    // The same readers once more, from the root's first member, whatever it holds.
    if (reader.GetCurrentNode()->IsObject() && reader.GetCurrentNode()->MemberCount() > 0)
    {
        reader.SetCurrentNode(&reader.GetCurrentNode()->MemberBegin()->value);
        value.Transfer(reader);
        reader.SetCurrentNode(&reader.GetDocument());
    }
    reader.GetVersion();

    core::string document;
    WriteJSONText(reader.GetDocument(), false, document);
    WriteJSONText(reader.GetDocument(), true, document);

    JSONWriteTransfer writer(options);
    value.Transfer(writer);
    core::string out;
    writer.OutputToString(out, (options & 1) != 0);
    JSONDocument check;
    check.ParseCopy(out.c_str());
}

const uint32_t kSmallestParseStack = 0x8000;

void* ReadAndWriteBackEntry(void* text)
{
    const std::string& input = *static_cast<const std::string*>(text);
    ReadAndWriteBack(input, 0, false);
    ReadAndWriteBack(input, kJSONOptionFileIdentifiers | kJSONOptionSkipFlagged, true);
    return nullptr;
}
} // namespace fuzzjson

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // No clamp: the document readers take a text of any length (libFuzzer's -max_len bounds a run).
    std::string text(reinterpret_cast<const char*>(data), size);
    Thread worker;
    worker.Run(&fuzzjson::ReadAndWriteBackEntry, &text, fuzzjson::kSmallestParseStack);
    worker.WaitForExit(false);
    return 0;
}
