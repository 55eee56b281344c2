/*
 * Each change first records the variable's old value, which the destructor puts back.
 */
#include "support/scoped_env.hpp"

#include <cstdlib>

ScopedEnv::~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

void ScopedEnv::remember(const std::string& name) {
    // A second change must not replace the record with the first change's value.
    if (saved_.contains(name))
        return;
    const char* old = std::getenv(name.c_str());
    // Copied because setenv may invalidate getenv's pointer; nullopt means unset, distinct from
    // empty.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
}
