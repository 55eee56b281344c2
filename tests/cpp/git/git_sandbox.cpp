#include "git_sandbox.hpp"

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
    int code = run_shell("/bin/sh '" + (dir_ / (name + ".sh")).string() + "' >/dev/null 2>&1");
    EXPECT_EQ(code, 0) << "set-up script of " << name << " failed:\n" << script;
    return folder;
}
