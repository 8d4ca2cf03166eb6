#pragma once
// Toolbars and their bar buttons: state only (nothing is drawn on Linux); a test or the window
// system presses a button through Press. Main thread only.
#include "platform/pal/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pal
{
enum class BarStyle
{
    kDefault,
    kBlack,
};

enum class BarButtonItemStyle
{
    kPlain,
    kBordered,
    kDone,
};

// RGBA, each 0..1.
struct Color
{
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 0.0;

    static Color Black() { return Color{0.0, 0.0, 0.0, 1.0}; }
    static Color Clear() { return Color{}; }
};
bool operator==(const Color& l, const Color& r);

class BarButtonItem
{
public:
    // action gets the item as its sender.
    BarButtonItem(std::string title, BarButtonItemStyle style, std::function<void(BarButtonItem&)> action);
    const std::string& Title() const { return m_Title; }
    BarButtonItemStyle Style() const { return m_Style; }
    // Runs the action once; a button without one does nothing.
    void Press();

private:
    std::string m_Title;
    BarButtonItemStyle m_Style;
    std::function<void(BarButtonItem&)> m_Action;
};

class Toolbar : public View
{
public:
    explicit Toolbar(const Rect& frame);
    BarStyle GetBarStyle() const { return m_BarStyle; }
    void SetBarStyle(BarStyle style) { m_BarStyle = style; }
    Color BackgroundColor() const { return m_Background; }
    void SetBackgroundColor(const Color& color) { m_Background = color; }
    // Items are shared: the toolbar keeps them, so may their maker.
    const std::vector<std::shared_ptr<BarButtonItem>>& Items() const { return m_Items; }
    void SetItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated);
    // The first item titled so; null when there is none.
    BarButtonItem* ItemTitled(const std::string& title) const;

private:
    BarStyle m_BarStyle = BarStyle::kDefault;
    Color m_Background;
    std::vector<std::shared_ptr<BarButtonItem>> m_Items;
};
} // namespace pal
