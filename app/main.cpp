// Process entry of the show. It takes no command-line arguments.
#include "app/Shell.h"

int main()
{
    return RunShell();
}
