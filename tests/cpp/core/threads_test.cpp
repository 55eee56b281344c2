// Threads by job: named threads whose faults are logged, a runtime whose tasks may throw, and
// blocking work kept off the socket threads.
#include <utility>

#include "core/applog.hpp"
#include "core/runtime.hpp"
#include "core/threads.hpp"
#include "support/temp.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <pthread.h>

namespace {

// Every test logs to a file in its own temporary folder. TearDown closes the log before the dir
// member is destroyed.
class Threads : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(applog_open(dir / "test.log")); }
    void TearDown() override { applog_close_for_test(); }
    // Reads the file afresh on each call and matches any part of a line, so whatever precedes the
    // text in the line does not matter.
    bool logged(const std::string& text) {
        for (const auto& line : read_log_lines(dir / "test.log"))
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    TempDir dir;
};

std::string current_thread_name() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST_F(Threads, AThreadIsNamedAndWhatItThrowsIsLogged) {
    std::promise<std::string> named;
    auto thread = start_thread("worker-one", [&] {
        // The name is handed over before the throw, as nothing after the throw runs. An exception
        // that left the thread's function uncaught would end the whole test program.
        named.set_value(current_thread_name());
        throw std::runtime_error("broken on purpose");
    });
    ASSERT_TRUE(thread);
    // Joining first means the thread has finished, its failure included, before the log is read.
    thread->join();
    EXPECT_EQ(named.get_future().get(), "worker-one");
    EXPECT_TRUE(logged("ERROR thread worker-one failed: broken on purpose"));
}

TEST_F(Threads, RuntimeTasksMayThrowAndBlockingWorkLeavesTheSocketThreadsFree) {
    // One socket thread and two blocking ones. The throwing task and the later naming task
    // therefore share rt-0, and the name arriving shows that the thread outlived the exception.
    Runtime runtime(1, 2);
    runtime.post([] { throw std::runtime_error("task broke"); });
    std::promise<std::string> io_name, blocking_name;
    std::promise<void> release;
    // A shared future, so that both waiting tasks can hold a copy and one set_value frees them
    // together.
    auto held = release.get_future().share();
    // Both blocking threads wait; a socket task still runs at once.
    for (int i = 0; i < 2; ++i)
        runtime.post_blocking([held] { held.wait(); });
    runtime.post([&] { io_name.set_value(current_thread_name()); });
    auto io_future = io_name.get_future();
    ASSERT_EQ(io_future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(io_future.get(), "rt-0");
    std::promise<std::string> one_thread_name;
    boost::asio::post(runtime.one_thread_io(), [&] { one_thread_name.set_value(current_thread_name()); });
    auto one_thread_future = one_thread_name.get_future();
    ASSERT_EQ(one_thread_future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(one_thread_future.get(), "rt-one-0");
    // Both blocking threads are still held here. Without the release the next task would never
    // start, and the get() below, which has no time limit, would hang.
    release.set_value();
    runtime.post_blocking([&] { blocking_name.set_value(current_thread_name()); });
    // Either blocking thread may take the task, so only the prefix is certain.
    EXPECT_TRUE(blocking_name.get_future().get().starts_with("cmd-"));
    runtime.stop();
    EXPECT_TRUE(logged("ERROR thread rt-0: task failed: task broke"));
}

} // namespace
