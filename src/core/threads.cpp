#include "core/threads.hpp"

#include <pthread.h>

void set_thread_name(const std::string& name) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}
