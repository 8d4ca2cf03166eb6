#pragma once
// The first-launch extraction's loading view: under the scene's object of the fixed parent name
// a root stretched over it, a background raw image whose picture the framework's URL image
// loader reads from the streaming assets, and a percentage text (font size 24, centred, near the
// bottom) in the font of the fixed bundle file there. A missing parent shows nothing (progress
// then does nothing); a background or font that cannot be had is logged and the view goes on
// without it. Main thread only.
#include <cstdint>
#include <string>
#include "game/ResourceExtractor.h"
#include "platform/managed/Object.h"

namespace QuarnEngine
{
class GameObject;
}
namespace UICore
{
class Text;
}

namespace VelmoraGame
{
class ExtractionView : public ExtractionViewHooks
{
public:
    static const char kBackgroundError[];
    static const char kFontError[];
    // The text's form for the percentage.
    static std::string ProgressText(int32_t percent);

    void Show() override;
    void SetProgress(int32_t done, int32_t total) override;
    void Close() override;

    QuarnEngine::GameObject* GetRoot() const { return m_Root.Get(); }
    UICore::Text* GetText() const { return m_Text.Get(); }

private:
    managed::Ref<QuarnEngine::GameObject> m_Root;
    managed::Ref<UICore::Text> m_Text;
};

// The process's view, installed as the extractor's (done when the game's classes register).
void InstallExtractionView();
} // namespace VelmoraGame
