// Process entry: `--hook` as the exact first argument is the hook client; anything else the desktop,
// which lives in a library beside the executable so that a hook start loads none of it.
#include "platform/folders.hpp"
#include "sessions/hook_client.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

int run_desktop_library(int argc, char** argv) {
    std::string library = (executable_path().parent_path() / "libtallowbrook-desktop.so").string();
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "tallowbrook: cannot load the desktop: %s\n", ::dlerror());
        return 101;
    }
    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, "tb_run_desktop"));
    if (!entry) {
        std::fprintf(stderr, "tallowbrook: the desktop library has no entry: %s\n", ::dlerror());
        return 101;
    }
    return entry(argc, argv);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--hook") == 0) {
        hook_client_main();
        std::_Exit(0);
    }
    return run_desktop_library(argc, argv);
}
