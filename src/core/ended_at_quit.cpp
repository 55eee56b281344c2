#include "core/ended_at_quit.hpp"

#include <csignal>
#include <map>
#include <mutex>

namespace {

struct Held {
    std::mutex lock; // held while the children are ended, so that none is let go meanwhile
    std::map<uint64_t, std::function<void()>> enders;
    uint64_t next_id = 0;
};

Held& held() {
    static Held* all = new Held(); // never destroyed: threads may let go of a child after exit began
    return *all;
}

} // namespace

EndedAtQuit::EndedAtQuit(pid_t group, std::function<void()> end) {
    if (!end)
        end = [group] { ::kill(-group, SIGKILL); };
    std::lock_guard guard(held().lock);
    id_ = held().next_id++;
    held().enders.emplace(id_, std::move(end));
}

EndedAtQuit::~EndedAtQuit() {
    std::lock_guard guard(held().lock);
    held().enders.erase(id_);
}

void end_children_at_quit() {
    std::lock_guard guard(held().lock);
    for (auto& [id, end] : held().enders)
        end();
    held().enders.clear();
}
