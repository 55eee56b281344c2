#pragma once

#include <map>
#include <optional>
#include <string>

// Changes to this process's environment, undone when the object goes: each variable gets back the
// value it had before its first change here.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    void remember(const std::string& name);

    std::map<std::string, std::optional<std::string>> saved_;
};
