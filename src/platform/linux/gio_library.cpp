/*
 * Opens GIO on the first call and keeps that result, even null.
 */
#include "platform/linux/gio_library.hpp"

void* gio_library() {
    static void* const library = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    return library;
}
