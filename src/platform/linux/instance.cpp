/*
 * Decides by a file lock which process is the one instance, and passes later starts to it over a
 * Unix socket. The process that gets the lock binds the socket at once and answers on it after
 * `listen` starts the thread. Any other process sends one line of JSON with its arguments and
 * folder, and waits for the line "ok". A pipe wakes the thread when the instance lets go, so that
 * it has ended before its descriptors are closed.
 */
#include "platform/instance.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/threads.hpp"
#include "core/unique_fd.hpp"
#include "platform/folders.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Checked before each read, so the last read may carry a line slightly past it.
constexpr size_t longest_message = 1 << 20;
// In milliseconds: the wait for a line on either side, and the time in which a start keeps trying
// to claim or hand over.
constexpr int handover_wait_ms = 3000;

struct Paths {
    std::string lock;
    std::string socket;
};

Paths paths_for(const std::string& identifier) {
    // An empty data folder means the current folder, never the root.
    std::filesystem::path folder = instance_folder();
    return {(folder / (identifier + ".lock")).string(), (folder / (identifier + ".sock")).string()};
}

Result<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte is kept for the closing zero: with the 108 bytes Linux gives `sun_path`, a path of
    // 107 bytes fits and one of 108 is refused. Cutting it short would name a different socket.
    if (path.size() >= sizeof(address.sun_path))
        return fail("the instance socket path is too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// True also when the other side has hung up; the read that follows then reports the end. A signal
// restarts the wait with the full timeout.
bool wait_fd(int fd, short events, int timeout_ms) {
    pollfd entry{fd, events, 0};
    for (;;) {
        int ready = ::poll(&entry, 1, timeout_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a vanished reader into an error return; otherwise SIGPIPE could end
        // the process. A send may take only part of the data, hence the loop.
        ssize_t written = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Reads up to the first line feed, within the deadline.
std::optional<std::string> read_line(int fd, int timeout_ms) {
    // One deadline covers the whole line, so a sender that trickles bytes cannot stretch the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string line;
    char buffer[4096];
    while (line.size() < longest_message) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0 || !wait_fd(fd, POLLIN, static_cast<int>(left.count())))
            return std::nullopt;
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        line.append(buffer, static_cast<size_t>(got));
        // Bytes after the line feed are dropped; each side sends one line per connection.
        if (auto end = line.find('\n'); end != std::string::npos)
            return line.substr(0, end);
    }
    return std::nullopt;
}

Result<void> hand_over(const std::string& socket_path, const SecondStart& start) {
    sockaddr_un address = TRY(socket_address(socket_path));
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return fail(os_error(errno));
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return fail(os_error(errno));
    Json message = Json::object();
    message["args"] = start.args;
    message["cwd"] = start.cwd;
    // JSON writes a line feed inside a string as an escape, so an argument containing one does not
    // end the message early.
    bool sent = write_all(fd.get(), json_dump(message) + "\n");
    auto answer = sent ? read_line(fd.get(), handover_wait_ms) : std::nullopt;
    fd.reset();
    if (!answer || *answer != "ok")
        return fail("the running instance did not answer");
    return {};
}

// Entries of the wrong type are skipped and missing fields stay empty; only a line that is not a
// JSON object is refused.
std::optional<SecondStart> parse_start(const std::string& line) {
    auto parsed = json_parse_bounded(line);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    SecondStart start;
    if (auto args = parsed->find("args"); args != parsed->end() && args->is_array())
        for (const Json& arg : *args)
            if (arg.is_string())
                start.args.push_back(arg.get<std::string>());
    if (auto cwd = parsed->find("cwd"); cwd != parsed->end() && cwd->is_string())
        start.cwd = cwd->get<std::string>();
    return start;
}

// The kernel records the user id at the connection, so the other side cannot state a false one in
// its message.
bool peer_is_this_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

} // namespace

// The listening thread works on this object through a plain pointer, so the object must outlive
// it: the destructor joins the thread before any member goes.
struct SingleInstance::Impl {
    UniqueFd lock_fd;
    UniqueFd listen_fd;
    UniqueFd wake_read;
    UniqueFd wake_write;
    std::string socket_path;
    Thread listener;

    ~Impl() { stop(); }

    // Serves one client at a time. A silent client can hold up the next for three seconds, and a
    // slow callback for as long as it runs.
    void serve(const std::function<void(SecondStart)>& on_second_start) {
        set_thread_name("instance");
        for (;;) {
            pollfd entries[2] = {{listen_fd.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
            if (::poll(entries, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Looked at before the listener, so a stop wins over a client that is already waiting.
            if (entries[1].revents)
                return;
            UniqueFd client(::accept4(listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client) {
                // Out of descriptors the listener stays readable: pause instead of spinning.
                if (errno == EMFILE || errno == ENFILE)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            if (peer_is_this_user(client.get()))
                if (auto line = read_line(client.get(), handover_wait_ms))
                    if (auto start = parse_start(*line)) {
                        // Answered before the callback runs, so the other process can end without
                        // waiting for the work it asked for.
                        write_all(client.get(), "ok\n");
                        on_second_start(std::move(*start));
                    }
        }
    }

    // May run twice, as after `release` and then the destructor: the second time there is no
    // thread to join and the descriptors are already empty. It must not be reached from
    // `on_second_start`, which runs on the very thread joined here.
    void stop() {
        if (listener.joinable()) {
            char byte = 1;
            (void)!::write(wake_write.get(), &byte, 1);
            listener.join();
        }
        // The lock goes last, so no other process can become the instance while this one still has
        // its listener open.
        for (UniqueFd* fd : {&listen_fd, &wake_read, &wake_write, &lock_fd})
            fd->reset();
    }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SingleInstance::~SingleInstance() { release(); }

void SingleInstance::listen(std::function<void(SecondStart)> on_second_start) {
    Impl* impl = impl_.get();
    auto listener =
        start_thread("instance", [impl, callback = std::move(on_second_start)] { impl->serve(callback); });
    // Without the thread this process still holds the lock and stays the one instance.
    if (listener)
        impl->listener = std::move(*listener);
    else
        log_warn("single instance: " + listener.error() + "; a second start will not reach this one");
}

void SingleInstance::release() {
    if (!impl_)
        return;
    // The socket file goes first so a restarted process never connects to a closed listener.
    if (impl_->listen_fd)
        ::unlink(impl_->socket_path.c_str());
    impl_->stop();
}

std::string instance_folder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        return runtime;
    return data_dir().string();
}

Result<InstanceClaim> claim_single_instance(const std::string& identifier, const SecondStart& start) {
    Paths paths = paths_for(identifier);
    if (!instance_folder().empty())
        (void)make_dirs(instance_folder(), true);
    // Checked only after a failed attempt. One begun just before three seconds may itself wait
    // three more for an answer, so the whole can take about six.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(handover_wait_ms);
    for (;;) {
        UniqueFd lock_fd(::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!lock_fd)
            return fail("instance lock " + paths.lock + ": " + os_error(errno));
        // The system drops this lock when its holder ends, even after a crash, so a lock file left
        // on disk blocks nobody.
        if (::flock(lock_fd.get(), LOCK_EX | LOCK_NB) == 0) {
            auto impl = std::make_unique<SingleInstance::Impl>();
            impl->lock_fd = std::move(lock_fd);
            impl->socket_path = paths.socket;
            // On this and every later error return, `impl` is destroyed and gives the lock back.
            sockaddr_un address = TRY(socket_address(paths.socket));
            ::unlink(paths.socket.c_str()); // left by an instance that ended without cleaning up
            impl->listen_fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (!impl->listen_fd)
                return fail("instance socket: " + os_error(errno));
            // Binding creates the socket file, and this mask leaves it open to its owner alone
            // (0777 becomes 0700). The mask belongs to the whole process, so it is put back right
            // after.
            mode_t previous = ::umask(0077);
            int bound = ::bind(impl->listen_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
            ::umask(previous);
            // From here a second start can connect; it waits in the queue until `listen` starts
            // the thread that answers.
            if (bound != 0 || ::listen(impl->listen_fd.get(), 8) != 0)
                return fail("instance socket " + paths.socket + ": " + os_error(errno));
            int wake[2];
            if (::pipe2(wake, O_CLOEXEC) != 0)
                return fail("instance socket: " + os_error(errno));
            impl->wake_read.reset(wake[0]);
            impl->wake_write.reset(wake[1]);
            return InstanceClaim{std::make_unique<SingleInstance>(std::move(impl))};
        }
        lock_fd.reset();
        // Another instance holds the lock; its socket may not be listening yet while it starts.
        auto handed = hand_over(paths.socket, start);
        if (handed)
            return InstanceClaim{};
        if (std::chrono::steady_clock::now() > deadline)
            return fail("the running instance did not take the start: " + handed.error());
        // The next round tries the lock again too, so this process takes over if the holder ended
        // meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
