#include "platform/pal/Toolbar.h"

namespace pal
{
bool operator==(const Color& l, const Color& r)
{
    return l.red == r.red && l.green == r.green && l.blue == r.blue && l.alpha == r.alpha;
}

BarButtonItem::BarButtonItem(std::string title, BarButtonItemStyle style, std::function<void(BarButtonItem&)> action)
    : m_Title(std::move(title)), m_Style(style), m_Action(std::move(action))
{
}

void BarButtonItem::Press()
{
    // A copy: the action may drop the toolbar holding this item.
    std::function<void(BarButtonItem&)> action = m_Action;
    if (action)
        action(*this);
}

Toolbar::Toolbar(const Rect& frame) : View(frame)
{
}

void Toolbar::SetItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool)
{
    m_Items = std::move(items);
}

BarButtonItem* Toolbar::ItemTitled(const std::string& title) const
{
    for (const auto& item : m_Items)
        if (item && item->Title() == title)
            return item.get();
    return nullptr;
}
} // namespace pal
