#pragma once

#include <dlfcn.h>

// GIO, opened once on first use so that the `--hook` start never loads it; null where it is missing.
void* gio_library();

// Looks up one of GIO's functions by name into `function`; false where GIO or the name is missing.
template <typename Function>
bool find_gio_entry(const char* name, Function& function) {
    void* library = gio_library();
    function = library ? reinterpret_cast<Function>(::dlsym(library, name)) : nullptr;
    return function != nullptr;
}
