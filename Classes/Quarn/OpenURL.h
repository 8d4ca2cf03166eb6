#pragma once
// Opening a URL in the desktop's application for it (scripts' Application.OpenURL).
#include "engine/core/containers/String.h"

// Opens nothing for a text that is not a URL or whose scheme is not http, https, mailto or one
// of the application's own; whether the desktop could open it is not reported.
void QuarnOpenURL(const core::string& url);
