/*
 * Gives the git tests a temporary folder with its own home, git configuration and data folder. The
 * constructor puts these into the environment of the test process, so it has to run before any
 * script or git command. Shell scripts then build the repositories, commands read their state
 * back, and the log is read from the data folder.
 */
#include "git_sandbox.hpp"

#include "core/applog.hpp"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

GitSandbox::GitSandbox() {
    fs::path home = dir_ / "home";
    fs::create_directories(home);
    write_text(dir_ / "gitconfig", "[user]\n\tname = Test User\n\temail = test@example.invalid\n"
                                   "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n");
    env_ = {"HOME=" + home.string(), "TALLOWBROOK_DATA_DIR=" + (dir_ / "data").string(),
            "GIT_CONFIG_GLOBAL=" + (dir_ / "gitconfig").string(), "GIT_CONFIG_NOSYSTEM=1", "LC_ALL=C"};
    // Splits at the first "=", so a value may itself hold one.
    for (const auto& entry : env_) {
        auto equals = entry.find('=');
        ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
}

std::vector<std::string> GitSandbox::env() const { return env_; }

fs::path GitSandbox::script(const std::string& name, const std::string& script) const {
    fs::path folder = dir_ / name;
    fs::create_directories(folder);
    write_text(dir_ / (name + ".sh"), "set -e\ncd '" + folder.string() + "'\n" + script);
    // The script's own output is discarded; a failure is reported with the script's text, and the
    // folder is returned all the same.
    int code = run_shell("/bin/sh '" + (dir_ / (name + ".sh")).string() + "' >/dev/null 2>&1");
    EXPECT_EQ(code, 0) << "set-up script of " << name << " failed:\n" << script;
    return folder;
}

std::string GitSandbox::output(const fs::path& folder, const std::string& command) const {
    std::string text;
    FILE* pipe = ::popen(("cd '" + folder.string() + "' && " + command).c_str(), "r");
    if (!pipe)
        return text;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, got);
    ::pclose(pipe);
    // Strips line ends only, so trailing spaces stay.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::vector<std::string> GitSandbox::log_lines() const {
    return read_log_lines(dir_ / "data" / "logs" / "tallowbrook.log");
}
