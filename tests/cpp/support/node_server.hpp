#pragma once

#include "core/child_process.hpp"
#include "core/json.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A server of the tests written for node (a script under tests/fixtures): it prints one JSON line
// once it listens, then a line for each thing it was asked to report; it ends when its standard
// input closes.
class NodeServer {
public:
    NodeServer(const std::filesystem::path& script, const std::vector<std::string>& args);
    ~NodeServer();
    NodeServer(const NodeServer&) = delete;
    NodeServer& operator=(const NodeServer&) = delete;

    // Its first line; none when it did not start, which has failed the test already.
    const std::optional<Json>& ready() const { return ready_; }
    // Its next line; none when it printed none for 10 s or ended first.
    std::optional<Json> next_line();

private:
    ChildProcess child_;
    std::string pending_;
    std::optional<Json> ready_;
};
