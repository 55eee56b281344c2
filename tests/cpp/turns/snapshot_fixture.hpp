#pragma once

#include "git_sandbox.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// A git sandbox whose temp folder (TMPDIR) is a folder of its own, checked to be empty at the end:
// the private index files must never stay behind.
class SnapshotFixture : public ::testing::Test {
protected:
    SnapshotFixture() {
        std::filesystem::create_directories(tmp);
        ::setenv("TMPDIR", tmp.c_str(), 1);
    }
    ~SnapshotFixture() override { ::unsetenv("TMPDIR"); }

    void TearDown() override {
        std::string left;
        for (const auto& entry : std::filesystem::directory_iterator(tmp))
            left += entry.path().filename().string() + " ";
        EXPECT_EQ(left, "") << "left in the temp folder";
    }

    std::vector<std::string> driver_env() const {
        auto env = git.env();
        env.push_back("TMPDIR=" + tmp.string());
        return env;
    }

    GitSandbox git;
    std::filesystem::path tmp = git / "tmp";
};
