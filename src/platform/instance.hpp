#pragma once

#include "core/result.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// At most one desktop instance per user and identifier: a lock file plus a Unix socket in
// $XDG_RUNTIME_DIR (else the data folder). A later start hands its arguments and working folder to
// the running instance and ends.
struct SecondStart {
    std::vector<std::string> args;
    std::string cwd;
};

class SingleInstance {
public:
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Accepts later starts on a thread of its own ("instance"); `on_second_start` runs there.
    void listen(std::function<void(SecondStart)> on_second_start);

    // Lets a restarted process take over: closes the lock and the socket.
    void release();

    struct Impl;
    explicit SingleInstance(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

struct InstanceClaim {
    std::unique_ptr<SingleInstance> primary; // none: the start was handed over to the running instance
};

// Becomes the one instance, or hands `start` over to the one that runs. Fails only when neither works.
Result<InstanceClaim> claim_single_instance(const std::string& identifier, const SecondStart& start);

// The folder holding the lock and the socket.
std::string instance_folder();
