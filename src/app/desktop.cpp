#include "app/desktop.hpp"

#include <cstdio>
#include <cstring>

bool minimized_flag(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (std::strcmp(argv[i], "--minimized") == 0)
            return true;
    return false;
}

int run_desktop(int, char**) {
    // The window library comes with its own change; until then the desktop cannot start.
    std::fprintf(stderr, "error while running Tallowbrook: the desktop window is not built yet\n");
    return 101;
}
