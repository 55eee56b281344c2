#include <utility>

#include "core/runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;

struct Runtime::Impl {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::vector<std::thread> threads;
};

Runtime::Runtime(unsigned threads) : impl_(std::make_unique<Impl>()) {
    for (unsigned i = 0; i < threads; ++i) {
        impl_->threads.emplace_back([this, i] {
            std::string name = "rt-" + std::to_string(i);
            pthread_setname_np(pthread_self(), name.c_str());
            impl_->io.run();
        });
    }
}

Runtime::~Runtime() { stop(); }

void Runtime::post(std::function<void()> task) { asio::post(impl_->io, std::move(task)); }

asio::io_context& Runtime::io() { return impl_->io; }

void Runtime::stop() {
    impl_->work.reset();
    impl_->io.stop();
    for (auto& thread : impl_->threads)
        if (thread.joinable())
            thread.join();
    impl_->threads.clear();
}
