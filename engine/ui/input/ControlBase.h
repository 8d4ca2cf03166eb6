#pragma once
// The base the input field and the drop-down build on: the interactive controls' Selectable.
#include "engine/ui/controls/Selectable.h"

namespace UICore
{
typedef UIControls::Selectable ControlBase;
} // namespace UICore
