/*
 * Runs a node script as a child process and turns its standard output into JSON values, one per
 * line. The constructor waits for the first line and keeps it apart; later lines are taken on
 * demand from the same buffer. A failed start is reported as a test failure and leaves no first
 * line. The destructor kills the child and reaps it.
 */
#include "support/node_server.hpp"

#include "core/process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <unistd.h>

NodeServer::NodeServer(const std::filesystem::path& script, const std::vector<std::string>& args) {
    auto node = find_executable("node");
    if (!node) {
        ADD_FAILURE() << "node is not on PATH";
        return;
    }
    SpawnOptions options;
    options.argv = {*node, script.string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.stdin_pipe = true;
    options.capture_stdout = true;
    auto child = spawn_process(options);
    if (!child) {
        ADD_FAILURE() << "cannot start " << script << ": " << child.error();
        return;
    }
    child_ = std::move(*child);
    ready_ = next_line();
    if (!ready_)
        ADD_FAILURE() << script << " did not start";
}

NodeServer::~NodeServer() {
    child_.close_pipes();
    // Still our unreaped child, so the pid cannot be another program's.
    if (child_.pid > 0) {
        ::kill(child_.pid, SIGKILL);
        wait_process(child_.pid);
    }
}

std::optional<Json> NodeServer::next_line() {
    for (;;) {
        size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            auto parsed = json_parse(line);
            if (parsed)
                return *parsed;
            // A line that is not JSON is dropped; the buffer may already hold the next one, so it
            // is searched again before any read.
            continue;
        }
        // The 10 s count for each read, not for the whole line.
        pollfd ready{child_.out.get(), POLLIN, 0};
        if (!child_.out || ::poll(&ready, 1, 10000) <= 0)
            return std::nullopt;
        char buffer[4096];
        ssize_t got = ::read(child_.out.get(), buffer, sizeof buffer);
        if (got <= 0)
            return std::nullopt;
        pending_.append(buffer, static_cast<size_t>(got));
    }
}
