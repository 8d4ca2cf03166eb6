// Process entry of the client: the application shell (QuarnAppController.h) runs the engine
// from the application folder's player data under the platform layer's application.
#include "Classes/QuarnAppController.h"

int main(int argc, const char** argv)
{
    return QuarnMain(argc, argv);
}
