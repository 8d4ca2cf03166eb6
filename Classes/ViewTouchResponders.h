#pragma once
// Views over the main view that answer touches themselves: pal hands every touch to the main
// view's handler with the view its hit test found, so the handler first gives the touches that
// began in (or inside) a registered view to that view's responder; the engine sees the rest.
// Main thread only.
#include "platform/pal/Touches.h"

namespace pal
{
class View;
}

class ViewTouchResponder
{
public:
    virtual ~ViewTouchResponder() = default;
    virtual void touchesBegan(const pal::TouchSet& touches, const pal::TouchSet& allTouches) = 0;
    virtual void touchesMoved(const pal::TouchSet& touches, const pal::TouchSet& allTouches) = 0;
    virtual void touchesEnded(const pal::TouchSet& touches, const pal::TouchSet& allTouches) = 0;
    virtual void touchesCancelled(const pal::TouchSet& touches, const pal::TouchSet& allTouches) = 0;
};

// One responder per view; null removes it.
void SetViewTouchResponder(pal::View* view, ViewTouchResponder* responder);
// Delivers the touches that belong to registered views; *rest gets the others.
void RouteTouchesToViewResponders(pal::TouchEventKind kind, const pal::TouchSet& touches,
                                  const pal::TouchSet& allTouches, pal::TouchSet* rest);
