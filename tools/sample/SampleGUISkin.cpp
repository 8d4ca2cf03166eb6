#include "tools/sample/SampleGUISkin.h"

#include <cstring>
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/json/JSONTransferTypes.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "tools/sample/SampleFonts.h"

namespace samplecontent
{
namespace sampleguiskin_detail
{
struct Background
{
    long long localID;
    const char* name;
    unsigned char frame[4];
    unsigned char fill[4];
};
// The resource names' textures, their frame and fill colours.
const Background kBackgrounds[] = {
    {11001, "box", {90, 90, 96, 255}, {40, 40, 44, 220}},
    {11002, "button active", {150, 150, 160, 255}, {30, 30, 34, 255}},
    {11003, "button hover", {170, 170, 180, 255}, {80, 80, 90, 255}},
    {11004, "button on hover", {190, 190, 120, 255}, {90, 90, 60, 255}},
    {11005, "button on", {180, 180, 110, 255}, {70, 70, 50, 255}},
    {11006, "button", {130, 130, 140, 255}, {60, 60, 66, 255}},
    {11007, "horizontal scrollbar thumb", {140, 140, 150, 255}, {100, 100, 110, 255}},
    {11008, "horizontal scrollbar", {60, 60, 66, 255}, {30, 30, 34, 255}},
    {11009, "horizontalslider", {60, 60, 66, 255}, {30, 30, 34, 255}},
    {11010, "slider thumb active", {200, 200, 210, 255}, {120, 120, 130, 255}},
    {11011, "slider thumb", {160, 160, 170, 255}, {100, 100, 110, 255}},
    {11012, "slidert humb hover", {180, 180, 190, 255}, {110, 110, 120, 255}},
    {11013, "toggle active", {150, 150, 160, 255}, {30, 30, 34, 255}},
    {11014, "toggle hover", {170, 170, 180, 255}, {80, 80, 90, 255}},
    {11015, "toggle on hover", {200, 200, 120, 255}, {150, 150, 70, 255}},
    {11016, "toggle on", {190, 190, 110, 255}, {130, 130, 60, 255}},
    {11017, "toggle on active", {210, 210, 130, 255}, {110, 110, 50, 255}},
    {11018, "toggle", {130, 130, 140, 255}, {60, 60, 66, 255}},
    {11019, "vertical scrollbar thumb", {140, 140, 150, 255}, {100, 100, 110, 255}},
    {11020, "vertical scrollbar", {60, 60, 66, 255}, {30, 30, 34, 255}},
    {11021, "verticalslider", {60, 60, 66, 255}, {30, 30, 34, 255}},
    {11022, "window on", {120, 120, 130, 255}, {50, 50, 56, 240}},
    {11023, "window", {100, 100, 110, 255}, {45, 45, 50, 240}},
    {11024, "textfield", {100, 100, 110, 255}, {20, 20, 22, 255}},
    {11025, "textfield on", {150, 150, 170, 255}, {20, 20, 22, 255}},
    {11026, "textfield hover", {120, 120, 130, 255}, {25, 25, 28, 255}},
};

QuarnEngine::Texture* Wrapper(Object* object)
{
    return static_cast<QuarnEngine::Texture*>(
        static_cast<QuarnEngine::Object*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(object))));
}

// Background textures per state: normal, hover, active, focused, on normal, on hover, on active,
// on focused (0: none).
struct StyleLook
{
    int32_t slot;
    long long states[8];
    bool text;
    int32_t alignment;
};
const StyleLook kLooks[] = {
    {QuarnEngine::GUISkin::kBox, {11001, 0, 0, 0, 0, 0, 0, 0}, true, 1},
    {QuarnEngine::GUISkin::kButton, {11006, 11003, 11002, 0, 11005, 11004, 11002, 0}, true, 4},
    {QuarnEngine::GUISkin::kToggle, {11018, 11014, 11013, 0, 11016, 11015, 11017, 0}, true, 3},
    {QuarnEngine::GUISkin::kLabel, {0, 0, 0, 0, 0, 0, 0, 0}, true, 0},
    {QuarnEngine::GUISkin::kTextField, {11024, 11026, 0, 11025, 0, 0, 0, 0}, true, 0},
    {QuarnEngine::GUISkin::kTextArea, {11024, 11026, 0, 11025, 0, 0, 0, 0}, true, 0},
    {QuarnEngine::GUISkin::kWindow, {11023, 0, 0, 0, 11022, 0, 0, 0}, true, 1},
    {QuarnEngine::GUISkin::kHorizontalSlider, {11009, 0, 0, 0, 0, 0, 0, 0}, false, 0},
    {QuarnEngine::GUISkin::kHorizontalSliderThumb, {11011, 11012, 11010, 0, 0, 0, 0, 0}, false, 0},
    {QuarnEngine::GUISkin::kVerticalSlider, {11021, 0, 0, 0, 0, 0, 0, 0}, false, 0},
    {QuarnEngine::GUISkin::kVerticalSliderThumb, {11011, 11012, 11010, 0, 0, 0, 0, 0}, false, 0},
    {QuarnEngine::GUISkin::kHorizontalScrollbar, {11008, 0, 0, 0, 0, 0, 0, 0}, false, 0},
    {QuarnEngine::GUISkin::kHorizontalScrollbarThumb, {11007, 0, 0, 0, 0, 0, 0, 0}, false, 0},
    {QuarnEngine::GUISkin::kHorizontalScrollbarLeftButton, {11006, 11003, 11002, 0, 0, 0, 0, 0}, false, 0},
    {QuarnEngine::GUISkin::kHorizontalScrollbarRightButton, {11006, 11003, 11002, 0, 0, 0, 0, 0}, false, 0},
    {QuarnEngine::GUISkin::kVerticalScrollbar, {11020, 0, 0, 0, 0, 0, 0, 0}, false, 0},
    {QuarnEngine::GUISkin::kVerticalScrollbarThumb, {11019, 0, 0, 0, 0, 0, 0, 0}, false, 0},
    {QuarnEngine::GUISkin::kVerticalScrollbarUpButton, {11006, 11003, 11002, 0, 0, 0, 0, 0}, false, 0},
    {QuarnEngine::GUISkin::kVerticalScrollbarDownButton, {11006, 11003, 11002, 0, 0, 0, 0, 0}, false, 0},
    {QuarnEngine::GUISkin::kScrollView, {0, 0, 0, 0, 0, 0, 0, 0}, false, 0},
};

// Frame, text colours and offsets of one style.
void Dress(QuarnEngine::GUIStyle& style, const long long (&states)[8], bool text, int32_t alignment,
           const std::vector<std::pair<long long, Object*>>& owned)
{
    for (int32_t i = 0; i < 8; ++i)
    {
        QuarnEngine::GUIStyleState* state = style.GetState(i);
        for (const auto& [local, object] : owned)
            if (states[i] != 0 && local == states[i])
                state->set_background(Wrapper(object));
        state->set_textColor(i == QuarnEngine::GUIStyle::kHover || i == QuarnEngine::GUIStyle::kOnHover
                                 ? QuarnEngine::Color(1, 1, 1, 1)
                                 : QuarnEngine::Color(0.9f, 0.9f, 0.9f, 1));
    }
    ::RectOffset& border = *static_cast<::RectOffset*>(style.get_border()->m_Ptr);
    border = states[0] != 0 ? ::RectOffset{4, 4, 4, 4} : ::RectOffset{};
    ::RectOffset& padding = *static_cast<::RectOffset*>(style.get_padding()->m_Ptr);
    padding = text ? ::RectOffset{6, 6, 3, 3} : ::RectOffset{};
    ::RectOffset& margin = *static_cast<::RectOffset*>(style.get_margin()->m_Ptr);
    margin = ::RectOffset{4, 4, 4, 4};
    style.set_alignment(alignment);
    style.set_fontSize(text ? 12 : 0);
}
} // namespace sampleguiskin_detail

void SampleGUISkinTexel(int x, int y, const unsigned char frame[4], const unsigned char fill[4], unsigned char out[4])
{
    const int n = kSampleGUISkinTextureSize;
    const bool edge = x < 3 || y < 3 || x >= n - 3 || y >= n - 3;
    std::memcpy(out, edge ? frame : fill, 4);
}

bool AddSampleGUISkin(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned)
{
    namespace d = sampleguiskin_detail;
    if (QuarnEngine::GUISkin::StaticClass() == nullptr)
        return true;
    PersistentManager& pm = GetPersistentManager();
    std::vector<std::pair<long long, Object*>> textures;
    for (const d::Background& b : d::kBackgrounds)
    {
        const int32_t id = pm.GetInstanceIDFromPathAndLocalID(streamPath, b.localID);
        auto* texture = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, id, kMemBaseObject, 0));
        if (texture == nullptr)
            return false;
        owned.emplace_back(b.localID, texture);
        textures.emplace_back(b.localID, texture);
        texture->Reset();
        texture->SetName(b.name);
        const int n = kSampleGUISkinTextureSize;
        if (!texture->InitTexture(n, n, kTexFormatRGBA32, 0, 1, -1, 0))
            return false;
        uint8_t* pixels = texture->GetImageData()->pixels;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                SampleGUISkinTexel(x, y, b.frame, b.fill, pixels + (size_t(y) * n + size_t(x)) * 4);
        texture->GetSettingsForWrite().m_WrapU = 1;
        texture->GetSettingsForWrite().m_WrapV = 1;
    }
    const int32_t scriptID = pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleGUISkinScriptLocalID);
    auto* script = static_cast<ManagedScript*>(Object::Produce(&TypeStorage::ManagedScript, scriptID, kMemBaseObject, 0));
    if (script == nullptr)
        return false;
    owned.emplace_back(kSampleGUISkinScriptLocalID, script);
    script->Reset();
    script->InitFromClass(QuarnEngine::GUISkin::StaticClass());
    script->SetName("GUISkin");
    script->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    const int32_t skinID = pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleGUISkinLocalID);
    auto* behaviour =
        static_cast<ManagedBehaviour*>(Object::Produce(&TypeStorage::ManagedBehaviour, skinID, kMemBaseObject, 0));
    if (behaviour == nullptr)
        return false;
    owned.emplace_back(kSampleGUISkinLocalID, behaviour);
    behaviour->Reset();
    behaviour->SetScript(script->GetInstanceID());
    behaviour->SetName("GameSkin");
    auto* skin = static_cast<QuarnEngine::GUISkin*>(static_cast<managed::Object*>(behaviour->GetInstance()));
    if (skin == nullptr)
        return false;
    skin->MakeStyleCache();
    for (const d::StyleLook& look : d::kLooks)
        d::Dress(*skin->GetSlot(look.slot), look.states, look.text, look.alignment, textures);
    const int32_t fontID = pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleFontLocalID);
    if (Object* font = FindObjectInInstanceIDMap(fontID))
        skin->m_Font = managed::Ref<QuarnEngine::Font>(static_cast<QuarnEngine::Font*>(
            static_cast<QuarnEngine::Object*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(font)))));
    const char* const segments[3] = {"buttonleft", "buttonmid", "buttonright"};
    managed::Ref<managed::Array> custom = managed::Array::New(QuarnEngine::GUIStyle::StaticClass(), 3);
    for (int i = 0; i < 3; ++i)
    {
        managed::Ref<QuarnEngine::GUIStyle> segment = QuarnEngine::GUIStyle::CopyOf(skin->get_button());
        segment->set_name(managed::String::NewUTF8(segments[i]).Get());
        custom->SetRef(i, segment.Get());
    }
    skin->m_CustomStyles = custom;
    return true;
}
} // namespace samplecontent
