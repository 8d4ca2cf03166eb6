#include "tests/framework/ui/UIBindTestSupport.h"

#include <cstdarg>
#include <cstdio>
#include "engine/core/log/Log.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/ui/effects/MeshEffects.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/input/Dropdown.h"
#include "engine/ui/input/InputField.h"
#include "engine/ui/text/UIText.h"
#include "framework/logging/LogChannel.h"
#include "framework/pools/SpriteCache.h"
#include "framework/ui/EventBinds.h"
#include "framework/ui/ImageBinds.h"
#include "framework/ui/UIBindRegistration.h"
#include "framework/ui/UIBindTables.h"
#include "framework/ui/UIVariable.h"
#include "framework/ui/VariableBinds.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "framework/ui/components/ExpandableToggle.h"
#include "framework/ui/components/FlowLayoutGroup.h"
#include "framework/ui/components/RawImageAssetLoader.h"
#include "framework/ui/components/PooledListAdapter.h"
#include "framework/ui/components/ScrollList.h"
#include "framework/ui/components/TextI18N.h"
#include "framework/ui/components/RichTextGroup.h"
#include "framework/ui/components/UIControlHelpers.h"
#include "framework/ui/components/UIGraphics.h"
#include "framework/ui/effects/CopyEffects.h"
#include "framework/ui/effects/GeometryEffects.h"
#include "framework/ui/effects/ImageMirror.h"
#include "framework/ui/effects/TextSpacingEffects.h"
#include "framework/ui/effects/UIEffectMaterial.h"
#include "framework/ui/effects/UIGradient.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "tests/engine/ui/text/UITextTestSupport.h"

namespace uibindtest
{
void LogCollector::OnLog(VelmoraRuntime::LogItem item)
{
    lines.push_back(item.Message ? managed::Utf8Of(managed::ViewOf(item.Message.Get())) : std::string());
    levels.push_back(item.Level);
}

int LogCollector::Count(VelmoraRuntime::LogLevel level, const std::string& text) const
{
    int n = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (levels[i] == level && lines[i].find(text) != std::string::npos)
            ++n;
    return n;
}

std::vector<std::string>& ConsoleLines()
{
    static std::vector<std::string> lines;
    return lines;
}

int ConsoleCount(const std::string& text)
{
    int n = 0;
    for (const std::string& line : ConsoleLines())
        if (line.find(text) != std::string::npos)
            ++n;
    return n;
}

namespace support_detail
{
bool Capture(int, const char* format, va_list args)
{
    char buffer[2048];
    vsnprintf(buffer, sizeof(buffer), format, args);
    ConsoleLines().push_back(buffer);
    return true;
}
} // namespace support_detail

void EnsureBindStarted()
{
    static bool started = [] {
        RegisterTextureClasses();
        TextRendering::RegisterFontClass();
        controlstest::EnsureControlsStarted();
    static bool bindScripts = [] {
            VelmoraRuntime::RegisterUIBindClasses();
            managed::ClassBuilder<LogCollector>(*managed::GetOrCreateImage("UIBindTests.dll"), "UIBindTests", "LogCollector");
            using namespace VelmoraRuntime;
            for (managed::Class* klass :
                 {UIVariableTable::StaticClass(), UINameTable::StaticClass(), UIEventTable::StaticClass(),
                  EventBindClick::StaticClass(), EventBindPressDown::StaticClass(), EventBindPressUp::StaticClass(),
                  EventBindTouch::StaticClass(), EventBindDropdown::StaticClass(), EventBindInputField::StaticClass(),
                  EventBindInputFieldKey::StaticClass(), EventBindSlider::StaticClass(), EventBindToggle::StaticClass(),
                  VariableBindActive::StaticClass(), VariableBindColor::StaticClass(), VariableBindGray::StaticClass(),
                  VariableBindImageBool::StaticClass(), VariableBindInteractable::StaticClass(),
                  VariableBindToggle::StaticClass(), VariableBindAttach::StaticClass(), VariableBindDropdown::StaticClass(),
                  VariableBindSlider::StaticClass(), VariableBindText::StaticClass(),
                  VariableBindRawImageURL::StaticClass(), VariableBindImage::StaticClass(),
                  VariableBindRawImage::StaticClass(), SpriteKeeper::StaticClass(), UICore::Image::StaticClass(),
                  UICore::Shadow::StaticClass(), UICore::Outline::StaticClass(), UICore::RawImage::StaticClass(),
                  UICore::Dropdown::StaticClass(), UICore::InputField::StaticClass(),
                  CurvedText::StaticClass(), CylinderText::StaticClass(), Skew::StaticClass(),
                  Flippable::StaticClass(), LetterSpacing::StaticClass(), TextExpand::StaticClass(),
                  ImageMirror::StaticClass(), UIGradient::StaticClass(), DepthEffect::StaticClass(),
                  OuterBevel::StaticClass(), UIEffectMaterial::StaticClass(), UIBlur::StaticClass(),
                  GrayScale::StaticClass(), InnerBevel::StaticClass(), OverlayTexture::StaticClass(),
                  UICore::LayoutElement::StaticClass(), FlowLayoutGroup::StaticClass(),
                  RadialLayoutGroup::StaticClass(), RadarChartLine::StaticClass(), RadarChartPolygon::StaticClass(),
                  CircleImage::StaticClass(), CircleRawImage::StaticClass(), EventListener::StaticClass(),
                  ClickPassThrough::StaticClass(), PointerDownPassThrough::StaticClass(),
                  PointerUpPassThrough::StaticClass(), IntegerStateLook::StaticClass(), ButtonActivator::StaticClass(),
                  StateEventButton::StaticClass(), ButtonTransition::StaticClass(), RichTextGroup::StaticClass(),
                  ExpandSettings::StaticClass(), ExpandableToggle::StaticClass(), RawImageAssetLoader::StaticClass(),
                  TextI18N::StaticClass(), GridScrollList::StaticClass(), VariableScrollList::StaticClass(), PageView::StaticClass(), PooledListAdapter::StaticClass(),
                  UICore::ContentSizeFitter::StaticClass(), UICore::VerticalLayoutGroup::StaticClass()})
                CreateManagedScriptForClass(klass);
            return true;
        }();
        (void)bindScripts;
            return true;
    }();
    (void)started;
}

BindWorld::BindWorld()
{
    static bool text = (uitexttest::EnsureTextScripting(), true);
    (void)text;
    canvas = controls.MakeOverlayCanvas();
    canvas->Activate();
    log = managed::New<LogCollector>();
    VelmoraRuntime::LogChannel::AddListener(log.Get());
    ConsoleLines().clear();
    SetConsoleHook(&support_detail::Capture);
}

BindWorld::~BindWorld()
{
    SetConsoleHook(nullptr);
    VelmoraRuntime::LogChannel::RemoveListener(log.Get());
}

GameObject* BindWorld::Object(const char* name, GameObject* parent)
{
    return controls.ui.MakeUIObject(name, parent != nullptr ? parent : canvas, true);
}
} // namespace uibindtest
