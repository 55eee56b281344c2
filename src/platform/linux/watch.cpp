/*
 * Watches single folders with inotify and reports which of them changed, not what changed in them.
 * add() ties a watch descriptor to a folder's path, and take() drains the kernel's queue, turns
 * descriptors back into paths and drops watches that have ended. Both share the two maps in
 * Watches, while has_changes() only peeks at the queue.
 */
#include "platform/watch.hpp"

#include "core/files.hpp"
#include "core/unique_fd.hpp"

#include <cerrno>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <unistd.h>
#include <unordered_map>

struct FolderWatch::Watches {
    std::unordered_map<int, std::filesystem::path> folders; // watch descriptor -> folder
    std::unordered_map<std::string, int> by_folder;

    void forget(int wd) {
        auto found = folders.find(wd);
        if (found == folders.end())
            return;
        // The name is erased first, since it is read from the entry that the next line destroys.
        by_folder.erase(found->second.native());
        folders.erase(found);
    }
};

Result<std::unique_ptr<FolderWatch>> FolderWatch::open() {
    UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd)
        return fail(os_error(errno));
    std::unique_ptr<FolderWatch> watch(new FolderWatch(std::move(fd)));
    return watch;
}

FolderWatch::FolderWatch(UniqueFd fd) : fd_(std::move(fd)), watches_(std::make_unique<Watches>()) {}

FolderWatch::~FolderWatch() = default;

bool FolderWatch::add(const std::filesystem::path& folder) {
    // IN_MOVE_SELF: a folder moved away is no longer where it was watched.
    constexpr uint32_t events = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM |
                                IN_ATTRIB | IN_DELETE | IN_MOVE_SELF | IN_ONLYDIR;
    int wd = ::inotify_add_watch(fd_.get(), folder.c_str(), events);
    // True therefore doesn't prove that a watch exists; watching() tells that. False means the
    // watch limit or kernel memory ran out.
    if (wd < 0)
        return errno != ENOSPC && errno != ENOMEM; // a folder that is not there needs no watch
    // inotify returns the same descriptor for the same folder: if "/a" has 1 and its link "/b" is
    // added, 1 now stands for "/b" and "/a" must no longer count as watched.
    watches_->forget(wd);                          // the same folder under another name
    watches_->folders[wd] = folder;
    watches_->by_folder[folder.native()] = wd;
    return true;
}

bool FolderWatch::watching(const std::filesystem::path& folder) const {
    return watches_->by_folder.contains(folder.native());
}

FolderWatch::Changes FolderWatch::take() {
    Changes changes;
    std::set<std::filesystem::path> seen;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // EAGAIN: nothing more for now
        for (char* at = buffer; at < buffer + got;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            // Steps on before any `continue` below, else the loop would stay on one event. `len`
            // counts the padded name: 16 bytes of header and a `len` of 16 move it by 32.
            at += sizeof(inotify_event) + event->len;
            // Events were dropped, and this one names no folder, so the caller learns only that
            // the list may lack some.
            if (event->mask & IN_Q_OVERFLOW) {
                changes.complete = false;
                continue;
            }
            auto found = watches_->folders.find(event->wd);
            // Events still queued for a forgotten watch end here, among them the IN_IGNORED that
            // inotify_rm_watch causes.
            if (found == watches_->folders.end())
                continue;
            if (seen.insert(found->second).second)
                changes.folders.push_back(found->second);
            if (event->mask & (IN_IGNORED | IN_MOVE_SELF)) {
                // Removed or moved away: whatever comes to that name later is looked at anew.
                if (event->mask & IN_MOVE_SELF)
                    ::inotify_rm_watch(fd_.get(), event->wd);
                watches_->forget(event->wd);
            }
        }
    }
    return changes;
}

bool FolderWatch::has_changes() const {
    pollfd events{fd_.get(), POLLIN, 0};
    // A timeout of 0 returns at once, and the events stay queued for take().
    return ::poll(&events, 1, 0) != 0;
}
