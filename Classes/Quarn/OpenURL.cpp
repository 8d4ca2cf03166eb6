#include "Classes/Quarn/OpenURL.h"

#include "platform/pal/UrlOpener.h"

void QuarnOpenURL(const core::string& url)
{
    pal::OpenUrlWithSystem(std::string(url.c_str(), url.size()));
}
