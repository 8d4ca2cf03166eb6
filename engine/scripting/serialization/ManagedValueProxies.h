#pragma once
// Native stream forms of the built-in values a script field can hold. The blittable records
// share the managed value's memory layout, so a command transfers the field's memory in place
// through them; the wrapper records hold the native value a managed wrapper owns. Included
// only by this folder's command sources (it pulls in the transfer templates).
#include <cmath>
#include <cstdint>
#include "engine/core/math/AnimationCurve.h"
#include "engine/core/math/Gradient.h"
#include "engine/json/JSONTransferTypes.h"
#include "engine/scripting/serialization/GUIStyleRecord.h"
#include "engine/object/serialize/ByteSwap.h"
#include "engine/object/serialize/SerializeTraits.h"

namespace managedser
{
// Node meta flag of the small float vectors and colours.
const uint32_t kVectorNodeMetaFlag = 0x200000;

struct Vector2Value
{
    float x, y;
    static const char* GetTypeString() { return "Vector2f"; }
    static const uint32_t kNodeMetaFlag = kVectorNodeMetaFlag;
    template <class TF>
    void Transfer(TF& t)
    {
        t.Transfer(x, "x");
        t.Transfer(y, "y");
    }
};

struct Vector3Value
{
    float x, y, z;
    static const char* GetTypeString() { return "Vector3f"; }
    static const uint32_t kNodeMetaFlag = kVectorNodeMetaFlag;
    template <class TF>
    void Transfer(TF& t)
    {
        t.Transfer(x, "x");
        t.Transfer(y, "y");
        t.Transfer(z, "z");
    }
};

struct Vector4Value
{
    float x, y, z, w;
    static const char* GetTypeString() { return "Vector4f"; }
    static const uint32_t kNodeMetaFlag = kVectorNodeMetaFlag;
    template <class TF>
    void Transfer(TF& t)
    {
        t.Transfer(x, "x");
        t.Transfer(y, "y");
        t.Transfer(z, "z");
        t.Transfer(w, "w");
    }
};

struct QuaternionValue
{
    float x, y, z, w;
    static const char* GetTypeString() { return "Quaternionf"; }
    static const uint32_t kNodeMetaFlag = kVectorNodeMetaFlag;
    template <class TF>
    void Transfer(TF& t)
    {
        t.Transfer(x, "x");
        t.Transfer(y, "y");
        t.Transfer(z, "z");
        t.Transfer(w, "w");
    }
};

struct ColorValue
{
    float r, g, b, a;
    static const char* GetTypeString() { return "ColorRGBA"; }
    static const uint32_t kNodeMetaFlag = kVectorNodeMetaFlag;
    template <class TF>
    void Transfer(TF& t)
    {
        t.Transfer(r, "r");
        t.Transfer(g, "g");
        t.Transfer(b, "b");
        t.Transfer(a, "a");
    }
};

struct BoundsValue
{
    Vector3Value m_Center, m_Extent;
    static const char* GetTypeString() { return "AABB"; }
    static const uint32_t kNodeMetaFlag = 0;
    template <class TF>
    void Transfer(TF& t)
    {
        t.Transfer(m_Center, "m_Center", kVectorNodeMetaFlag);
        t.Transfer(m_Extent, "m_Extent", kVectorNodeMetaFlag);
    }
};

struct RectValue
{
    float x, y, width, height;
    static const char* GetTypeString() { return "Rectf"; }
    static const uint32_t kNodeMetaFlag = 0;
    template <class TF>
    void Transfer(TF& t)
    {
        t.SetVersion(2);
        t.Transfer(x, "x");
        t.Transfer(y, "y");
        t.Transfer(width, "width");
        t.Transfer(height, "height");
    }
};

// Column-major in memory (element (row, column) at column * 4 + row); the stream holds the
// rows in order, e00 e01 e02 e03 e10 ...
struct MatrixValue
{
    float m[16];
    static const char* GetTypeString() { return "Matrix4x4f"; }
    static const uint32_t kNodeMetaFlag = 0;
    template <class TF>
    void Transfer(TF& t)
    {
        static const char* const kNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
                                               "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                t.Transfer(m[column * 4 + row], kNames[row * 4 + column]);
    }
};

// Four bytes r, g, b, a in stream order: other-endian readers swap the word, so it is swapped
// back to keep the byte order.
struct Color32Value
{
    uint32_t rgba;
    static const char* GetTypeString() { return "ColorRGBA"; }
    static const uint32_t kNodeMetaFlag = 0;
    template <class TF>
    void Transfer(TF& t)
    {
        t.SetVersion(2);
        t.Transfer(rgba, "rgba", 1);
        if (t.IsReading() && t.ConvertEndianess())
            SwapEndianBytes(rgba);
    }
};

struct LayerMaskValue
{
    uint32_t m_Bits;
    static const char* GetTypeString() { return "BitField"; }
    static const uint32_t kNodeMetaFlag = 0;
    template <class TF>
    void Transfer(TF& t)
    {
        t.SetVersion(2);
        t.Transfer(m_Bits, "m_Bits", 0x400001);
    }
};

struct PropertyNameValue
{
    int32_t id;
    static const char* GetTypeString() { return "string"; }
    static const uint32_t kNodeMetaFlag = 0;
    template <class TF>
    void Transfer(TF& t)
    {
        t.Transfer(id, "id");
        t.Align();
    }
};

struct KeyframeValue
{
    float time = 0, value = 0, inSlope = 0, outSlope = 0;
    static const char* GetTypeString() { return "Keyframe"; }
    template <class TF>
    void Transfer(TF& t)
    {
        t.Transfer(time, "time");
        t.Transfer(value, "value");
        t.Transfer(inSlope, "inSlope");
        t.Transfer(outSlope, "outSlope");
    }
};

// The native animation curve's stream form.
struct CurveValue
{
    ::AnimationCurve value;
    // Key count and the three integers.
    static const uint32_t kMinStreamBytes = 16;
    static const char* GetTypeString() { return "AnimationCurve"; }
    static const uint32_t kNodeMetaFlag = 0;
    template <class TF>
    void Transfer(TF& t)
    {
        t.SetVersion(2);
        dynamic_array<KeyframeValue> keys(kMemTempAlloc);
        if (!t.IsReading())
        {
            keys.resize(value.m_Curve.size());
            for (size_t i = 0; i < keys.size(); ++i)
                keys[i] = {value.m_Curve[i].time, value.m_Curve[i].value, value.m_Curve[i].inSlope,
                           value.m_Curve[i].outSlope};
        }
        t.Transfer(keys, "m_Curve");
        if (t.IsReading() && t.DidReadLastProperty())
        {
            value.m_Curve.resize(keys.size());
            for (size_t i = 0; i < keys.size(); ++i)
            {
                ::Keyframe& k = value.m_Curve[i];
                k.time = keys[i].time;
                k.value = keys[i].value;
                k.inSlope = keys[i].inSlope;
                k.outSlope = keys[i].outSlope;
            }
        }
        t.Transfer(value.m_PreInfinity, "m_PreInfinity");
        t.Transfer(value.m_PostInfinity, "m_PostInfinity");
        t.Transfer(value.m_RotationOrder, "m_RotationOrder");
        if (t.IsReading())
            value.InvalidateCache();
    }
};

// The native gradient's stream form; stored key counts past the eight slots are cut to eight.
struct GradientValue
{
    ::Gradient value;
    static const uint32_t kMinStreamBytes = 168;
    static const char* GetTypeString() { return "Gradient"; }
    static const uint32_t kNodeMetaFlag = 0;
    template <class TF>
    void Transfer(TF& t)
    {
        static const char* const kKeys[8] = {"key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7"};
        static const char* const kColorTimes[8] = {"ctime0", "ctime1", "ctime2", "ctime3",
                                                   "ctime4", "ctime5", "ctime6", "ctime7"};
        static const char* const kAlphaTimes[8] = {"atime0", "atime1", "atime2", "atime3",
                                                   "atime4", "atime5", "atime6", "atime7"};
        t.SetVersion(2);
        for (int i = 0; i < 8; ++i)
        {
            ColorValue key = {value.m_Key[i].r, value.m_Key[i].g, value.m_Key[i].b, value.m_Key[i].a};
            t.Transfer(key, kKeys[i]);
            if (t.IsReading())
                value.m_Key[i] = ColorRGBAf(key.r, key.g, key.b, key.a);
        }
        for (int i = 0; i < 8; ++i)
            t.Transfer(value.m_ColorTime[i], kColorTimes[i]);
        for (int i = 0; i < 8; ++i)
            t.Transfer(value.m_AlphaTime[i], kAlphaTimes[i]);
        t.Transfer(value.m_Mode, "m_Mode");
        t.Transfer(value.m_NumColorKeys, "m_NumColorKeys");
        t.Transfer(value.m_NumAlphaKeys, "m_NumAlphaKeys");
        t.Align();
        if (t.IsReading())
        {
            if (value.m_NumColorKeys > ::Gradient::kMaxKeys)
                value.m_NumColorKeys = ::Gradient::kMaxKeys;
            if (value.m_NumAlphaKeys > ::Gradient::kMaxKeys)
                value.m_NumAlphaKeys = ::Gradient::kMaxKeys;
        }
    }
};

struct RectOffsetValue
{
    ::RectOffset value;
    static const uint32_t kMinStreamBytes = 16;
    static const char* GetTypeString() { return "RectOffset"; }
    static const uint32_t kNodeMetaFlag = 0;
    template <class TF>
    void Transfer(TF& t)
    {
        t.Transfer(value.left, "m_Left");
        t.Transfer(value.right, "m_Right");
        t.Transfer(value.top, "m_Top");
        t.Transfer(value.bottom, "m_Bottom");
    }
};

// An element of a stored reference array, matched by name whatever its stored type.
struct ReferenceValue
{
    int32_t instanceID = 0;
};

// One state of a GUI style: its background texture and text colour.
struct GUIStyleStateValue
{
    ::GUIStyleState value;
    static const char* GetTypeString() { return "GUIStyleState"; }
    template <class TF>
    void Transfer(TF& t)
    {
        ReferenceValue background{value.background};
        t.Transfer(background, "m_Background");
        ColorValue color = {value.textColor.r, value.textColor.g, value.textColor.b, value.textColor.a};
        t.Transfer(color, "m_TextColor");
        if (t.IsReading())
        {
            value.background = background.instanceID;
            value.textColor = ColorRGBAf(color.r, color.g, color.b, color.a);
        }
    }
};

// The stored form of the GUI style a script field holds (its managed handle owns the record).
struct GUIStyleValue
{
    ::GUIStyleRecordData value;
    // Name length, eight states of a reference and a colour, four offsets, the scalars.
    static const uint32_t kMinStreamBytes = 4 + 8 * 28 + 4 * 16 + 60;
    static const char* GetTypeString() { return "GUIStyle"; }
    static const uint32_t kNodeMetaFlag = 0;
    template <class TF>
    void Transfer(TF& t)
    {
        static const char* const kStates[8] = {"m_Normal",   "m_Hover",   "m_Active",   "m_Focused",
                                               "m_OnNormal", "m_OnHover", "m_OnActive", "m_OnFocused"};
        t.Transfer(value.name, "m_Name");
        for (int i = 0; i < 8; ++i)
        {
            GUIStyleStateValue state{value.states[i]};
            t.Transfer(state, kStates[i]);
            if (t.IsReading())
                value.states[i] = state.value;
        }
        RectOffset* offsets[4] = {&value.border, &value.margin, &value.padding, &value.overflow};
        static const char* const kOffsets[4] = {"m_Border", "m_Margin", "m_Padding", "m_Overflow"};
        for (int i = 0; i < 4; ++i)
        {
            RectOffsetValue offset{*offsets[i]};
            t.Transfer(offset, kOffsets[i]);
            if (t.IsReading())
                *offsets[i] = offset.value;
        }
        ReferenceValue font{value.font};
        t.Transfer(font, "m_Font");
        if (t.IsReading())
            value.font = font.instanceID;
        t.Transfer(value.fontSize, "m_FontSize");
        t.Transfer(value.fontStyle, "m_FontStyle");
        t.Transfer(value.alignment, "m_Alignment");
        t.Transfer(value.wordWrap, "m_WordWrap");
        t.Transfer(value.richText, "m_RichText");
        t.Align();
        t.Transfer(value.clipping, "m_TextClipping");
        t.Transfer(value.imagePosition, "m_ImagePosition");
        Vector2Value contentOffset{value.contentOffset.x, value.contentOffset.y};
        t.Transfer(contentOffset, "m_ContentOffset", kVectorNodeMetaFlag);
        if (t.IsReading())
            value.contentOffset = Vector2f(contentOffset.x, contentOffset.y);
        t.Transfer(value.fixedWidth, "m_FixedWidth");
        t.Transfer(value.fixedHeight, "m_FixedHeight");
        // As the setters: a stored fixed size of no finite number is none.
        if (t.IsReading())
        {
            if (!std::isfinite(value.fixedWidth))
                value.fixedWidth = 0.0f;
            if (!std::isfinite(value.fixedHeight))
                value.fixedHeight = 0.0f;
        }
        t.Transfer(value.stretchWidth, "m_StretchWidth");
        t.Transfer(value.stretchHeight, "m_StretchHeight");
        t.Align();
    }
};
} // namespace managedser

// Stored data of another struct type is read field by field by name (begin flag 1).
#define QUARN_MANAGED_VALUE_TRAITS(TYPE)                                                                               \
    template <>                                                                                                        \
    struct SerializeTraits<managedser::TYPE>                                                                           \
    {                                                                                                                  \
        static const bool kIsBasic = false;                                                                            \
        static const int kBeginFlags = 1;                                                                              \
        static const char* GetTypeString() { return managedser::TYPE::GetTypeString(); }                               \
        template <typename TransferFunction>                                                                           \
        static void Transfer(managedser::TYPE& data, TransferFunction& transfer)                                       \
        {                                                                                                              \
            data.Transfer(transfer);                                                                                   \
        }                                                                                                              \
    };
QUARN_MANAGED_VALUE_TRAITS(Vector2Value)
QUARN_MANAGED_VALUE_TRAITS(Vector3Value)
QUARN_MANAGED_VALUE_TRAITS(Vector4Value)
QUARN_MANAGED_VALUE_TRAITS(QuaternionValue)
QUARN_MANAGED_VALUE_TRAITS(ColorValue)
QUARN_MANAGED_VALUE_TRAITS(BoundsValue)
QUARN_MANAGED_VALUE_TRAITS(RectValue)
QUARN_MANAGED_VALUE_TRAITS(MatrixValue)
QUARN_MANAGED_VALUE_TRAITS(Color32Value)
QUARN_MANAGED_VALUE_TRAITS(LayerMaskValue)
QUARN_MANAGED_VALUE_TRAITS(PropertyNameValue)
QUARN_MANAGED_VALUE_TRAITS(KeyframeValue)
QUARN_MANAGED_VALUE_TRAITS(CurveValue)
QUARN_MANAGED_VALUE_TRAITS(GradientValue)
QUARN_MANAGED_VALUE_TRAITS(RectOffsetValue)
QUARN_MANAGED_VALUE_TRAITS(GUIStyleStateValue)
QUARN_MANAGED_VALUE_TRAITS(GUIStyleValue)
#undef QUARN_MANAGED_VALUE_TRAITS

template <>
struct SerializeTraits<managedser::ReferenceValue>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 1;
    static const char* GetTypeString() { return "PPtr<$>"; }
    template <typename TransferFunction>
    static void Transfer(managedser::ReferenceValue& data, TransferFunction& transfer)
    {
        transfer.TransferPPtr(data.instanceID);
    }
};
