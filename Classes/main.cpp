// Process entry of the client: the application shell (QuarnAppController.h) runs the engine
// from the application folder's player data under the platform layer's application.
#include "Classes/QuarnAppController.h"
#include "engine/web/scripting/WebRequestScripting.h"

int main(int argc, const char** argv)
{
    // Modules that register themselves when the runtime starts are only linked when the program
    // names them: the scripting side of web requests (its calls now, its classes when the
    // engine assembly opens).
    RegisterWebRequestScriptingCalls();
    return QuarnMain(argc, argv);
}
