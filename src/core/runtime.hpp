#pragma once

#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
}

// The asynchronous runtime: one io_context run by a small pool of named threads ("rt-N").
// Asynchronous commands and the local servers run here; blocking work should not.
class Runtime {
public:
    explicit Runtime(unsigned threads = 4);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    void post(std::function<void()> task);
    boost::asio::io_context& io();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
