// Lanes: a lane runs its calls one at a time in order, a lane that waits never holds up another,
// and the threads never pass their bound.
#include "core/lanes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Holds the tasks that wait on it until it is opened.
class Gate {
public:
    void wait() const { opened_.wait(); }
    void open() { opening_.set_value(); }

private:
    std::promise<void> opening_;
    std::shared_future<void> opened_ = opening_.get_future().share();
};

size_t threads_named(const std::string& prefix) {
    size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        count += name.starts_with(prefix);
    }
    return count;
}

TEST(Lanes, ALaneRunsItsCallsInOrderWhileAnotherLaneGoesOn) {
    LanePool pool("lt-order-", 4);
    Gate gate;
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> inside{0}, most_inside{0};
    std::promise<void> last;
    auto task = [&](int number) {
        return [&, number] {
            most_inside = std::max(most_inside.load(), ++inside);
            if (number == 1)
                gate.wait();
            {
                std::lock_guard guard(lock);
                order.push_back(number);
            }
            --inside;
            if (number == 3)
                last.set_value();
        };
    };
    for (int number = 1; number <= 3; ++number)
        pool.post("repo", task(number));
    std::promise<void> other;
    pool.post("another repo", [&] { other.set_value(); });
    EXPECT_EQ(other.get_future().wait_for(20s), std::future_status::ready);

    gate.open();
    ASSERT_EQ(last.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(most_inside.load(), 1);
}

TEST(Lanes, BusyLanesTakeThreadsUpToTheBoundAndTheRestWaitForOne) {
    LanePool pool("lt-bound-", 2);
    Gate gate;
    std::atomic<int> started{0};
    std::promise<void> both;
    for (const char* lane : {"a", "b"})
        pool.post(lane, [&] {
            if (++started == 2)
                both.set_value();
            gate.wait();
        });
    ASSERT_EQ(both.get_future().wait_for(20s), std::future_status::ready);
    std::promise<void> third;
    pool.post("c", [&] { third.set_value(); });
    EXPECT_EQ(threads_named("lt-bound-"), 2u);

    gate.open();
    EXPECT_EQ(third.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_EQ(threads_named("lt-bound-"), 2u);
}

// The page and the phone name a repository each in its own way: one lane all the same.
TEST(Lanes, AFolderHasOneLaneHoweverItIsWritten) {
    auto folder = [](const char* path) {
        return lane_name(folder_lane("repo"), "work_status", {{"repo", path}});
    };
    EXPECT_EQ(folder("/w/app"), folder("/w/app/"));
    EXPECT_EQ(folder("/w/app"), folder("/w/./lib/../app"));
    EXPECT_NE(folder("/w/app"), folder("/w/lib"));
    EXPECT_NE(folder("/w/app"), lane_name(writes_lane("repo"), "work_commit", {{"repo", "/w/app"}}));
    EXPECT_NE(folder("/w/app"), lane_name(snapshots_lane("folder"), "history_list", {{"folder", "/w/app"}}));
    // Without the argument the call fails at once, in a lane of its own.
    EXPECT_EQ(lane_name(folder_lane("repo"), "work_status", {{"repo", 5}}),
              lane_name(folder_lane("repo"), "work_status", Json::object()));
}

} // namespace
