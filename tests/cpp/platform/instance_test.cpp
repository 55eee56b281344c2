/*
 * Checks that one program instance per identifier holds a Unix socket in the runtime folder and
 * that later starts are handed to it. A claim yields either a primary, which then listens, or no
 * primary, once the start has been passed on. Receiver collects what the listener delivers, and
 * the tests wait on it because delivery is asynchronous. Each test has its own runtime folder, so
 * its sockets cannot meet those of a real instance.
 */
#include "core/process.hpp"
#include "platform/instance.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The running instance's side: records the starts handed to it.
struct Receiver {
    // Guards `starts`, which the listener's callback fills while the test waits for it.
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<SecondStart> starts;

    void take(SecondStart start) {
        std::lock_guard guard(lock);
        starts.push_back(std::move(start));
        arrived.notify_all();
    }

    // Waits up to five seconds and gives nothing if no start came. The start is copied and stays
    // in the list, so a second call returns the same one.
    std::optional<SecondStart> wait_first() {
        std::unique_lock guard(lock);
        arrived.wait_for(guard, std::chrono::seconds(5), [&] { return !starts.empty(); });
        if (starts.empty())
            return std::nullopt;
        return starts.front();
    }
};

class InstanceTest : public ::testing::Test {
protected:
    // The sockets are made under this folder, so it must be set before the first claim.
    void SetUp() override { ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1); }
    TempDir runtime;
};

} // namespace

TEST_F(InstanceTest, LaterClaimHandsItsStartToTheRunningInstance) {
    auto first = claim_single_instance("tb.test.instance", {});
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->primary);
    Receiver receiver;
    first->primary->listen([&](SecondStart start) { receiver.take(std::move(start)); });

    auto later = claim_single_instance("tb.test.instance", {{"tallowbrook", "--minimized"}, "/some/folder"});
    ASSERT_TRUE(later) << later.error();
    // Success without a primary means that the start was handed over and the caller should end.
    EXPECT_FALSE(later->primary);
    auto start = receiver.wait_first();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->args, (std::vector<std::string>{"tallowbrook", "--minimized"}));
    EXPECT_EQ(start->cwd, "/some/folder");

    // Another identifier is another application.
    auto other = claim_single_instance("tb.test.other", {});
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->primary);
}

TEST_F(InstanceTest, ReleasedOrStaleInstanceLeavesTheWayFree) {
    // A socket file left by an instance that died is no instance.
    write_text(runtime / "tb.test.stale.sock", "");
    auto first = claim_single_instance("tb.test.stale", {});
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->primary);
    first->primary->listen([](SecondStart) {});
    // `first` is still alive here, so it is the release, not the destructor, that frees the
    // identifier for the next claim.
    first->primary->release();

    auto again = claim_single_instance("tb.test.stale", {});
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->primary);
}

TEST_F(InstanceTest, SocketAnswersOnlyWellFormedStarts) {
    auto first = claim_single_instance("tb.test.garbage", {});
    ASSERT_TRUE(first && first->primary);
    Receiver receiver;
    first->primary->listen([&](SecondStart start) { receiver.take(std::move(start)); });

    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (runtime / "tb.test.garbage.sock").string();
    // The added 1 copies the closing NUL as well.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Eight characters and the newline that ends a message make 9. MSG_NOSIGNAL turns a closed
    // peer into an error instead of a signal that would end the test program.
    ASSERT_GT(::send(fd, "not json\n", 9, MSG_NOSIGNAL), 0);
    char answer[8] = {};
    // recv gives 0 when the other side has closed; an "ok" would give a positive count.
    EXPECT_EQ(::recv(fd, answer, sizeof answer, 0), 0); // closed without "ok"
    ::close(fd);

    // The listener still serves the next start.
    auto later = claim_single_instance("tb.test.garbage", {{"x"}, "/"});
    ASSERT_TRUE(later) << later.error();
    EXPECT_FALSE(later->primary);
    ASSERT_TRUE(receiver.wait_first());
}

TEST_F(InstanceTest, SecondProgramStartEndsAtOnceWithoutTouchingTheDataFolder) {
    // This test process plays the running desktop instance.
    auto first = claim_single_instance("com.quillmer.tallowbrook", {});
    ASSERT_TRUE(first && first->primary);
    Receiver receiver;
    first->primary->listen([&](SecondStart start) { receiver.take(std::move(start)); });

    // Serves as the child's home and working directory; the data folder is named inside it but not
    // made, so its absence afterwards proves something.
    TempDir home;
    SpawnOptions options;
    options.argv = {(build_dir() / "tallowbrook").string(), "--minimized", "extra"};
    options.cwd = home.path().string();
    auto env = current_environment();
    env_set(env, "HOME", home.path().string());
    env_set(env, "XDG_RUNTIME_DIR", runtime.path().string());
    env_set(env, "TALLOWBROOK_DATA_DIR", (home / "data").string());
    env_set(env, "DISPLAY", ":nowhere");
    options.env = env;
    // It hands its arguments over and ends: no data folder made, no window tried (the display it was
    // given does not exist). A time bound would only measure the machine's load.
    auto child = spawn_process(options);
    ASSERT_TRUE(child) << child.error();
    ExitStatus status = wait_process(child->pid);
    EXPECT_EQ(status.code, 0);

    auto start = receiver.wait_first();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->args, (std::vector<std::string>{options.argv[0], "--minimized", "extra"}));
    // The child may report its folder with symbolic links resolved, so both sides are made
    // canonical before they are compared.
    EXPECT_EQ(std::filesystem::canonical(start->cwd), std::filesystem::canonical(home.path()));
    EXPECT_FALSE(std::filesystem::exists(home / "data"));
}
