// The door of libtallowbrook-desktop.so: the executable looks this name up in desktop mode.
#include "app/desktop.hpp"

extern "C" __attribute__((visibility("default"))) int tb_run_desktop(int argc, char** argv) {
    return run_desktop(argc, argv);
}
