// Process entry: `--hook` as the exact first argument is the hook client; anything else the desktop.
#include "app/desktop.hpp"
#include "sessions/hook_client.hpp"

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--hook") == 0) {
        hook_client_main();
        std::_Exit(0);
    }
    return run_desktop(argc, argv);
}
