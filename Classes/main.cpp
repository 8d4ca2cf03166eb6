// Process entry of the client: the application shell (QuarnAppController.h) runs the engine
// from the application folder's player data under the platform layer's application.
#include "Classes/QuarnAppController.h"
#include "engine/json/managed/JSONSerializeModule.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/web/scripting/WebRequestScripting.h"
#include "engine/webrequest/QuarnWebRequestManager.h"

// The engine modules linked into the client, in the order their start-up and clean-up run.
static const ModuleRegistrationFunction kClientModules[] = {
    &RegisterJSONSerializeModule,
    &RegisterWebRequestModule,
};

int main(int argc, const char** argv)
{
    SetModuleRegistrationList(kClientModules, int(sizeof(kClientModules) / sizeof(kClientModules[0])));
    // Modules that register themselves when the runtime starts are only linked when the program
    // names them: the scripting side of web requests (its calls now, its classes when the
    // engine assembly opens).
    RegisterWebRequestScriptingCalls();
    return QuarnMain(argc, argv);
}
