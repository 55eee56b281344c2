#pragma once

#include "support/temp.hpp"

#include <filesystem>
#include <string>
#include <vector>

// A private home for git: its own global config, the C locale (git's messages in English), no
// system config. The variables are set in this test process too, so scripts and direct calls agree.
class GitSandbox {
public:
    GitSandbox();

    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

    // "NAME=value" entries for a tb-driver that runs git the same way.
    std::vector<std::string> env() const;

    // Makes folder `name` and runs `script` in it with /bin/sh -e; the test fails when it fails.
    std::filesystem::path script(const std::string& name, const std::string& script) const;

    // The standard output of `command` run with /bin/sh in `folder`, trimmed at its end.
    std::string output(const std::filesystem::path& folder, const std::string& command) const;

    // The lines of the application log that a tb-driver of this sandbox wrote.
    std::vector<std::string> log_lines() const;

private:
    TempDir dir_;
    std::vector<std::string> env_;
};
