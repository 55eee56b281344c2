// What a child of the real program holds when it starts: by every road that starts one (a console,
// a git hook under work_commit, a job's claude, an editor, the update's curl), a stand-in program lists
// its descriptors, while a connection to the hook endpoint is open so that an accepted socket exists.
#include "core/json.hpp"
#include "core/text.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A minisign public key file as the update settings take it (Base64 of the whole file); its key is
// never used, as no manifest is ever signed here.
std::string update_key_setting() {
    // The key is 2 + 8 + 32 = 42 bytes, the size of a minisign key: the algorithm letters, a key
    // id and the Ed25519 key. It becomes 56 Base64 characters without padding, and the two-line
    // file around it is encoded once more.
    std::string key = "Ed" + std::string(8, 'k') + std::string(32, 'p');
    return base64_encode("untrusted comment: minisign public key\n" + base64_encode(key) + "\n");
}

class ChildDescriptors : public ::testing::Test {
protected:
    // Declared first because the paths below are built from it; members go in reverse order, so
    // the driver is destroyed before the folder.
    TempDir home;
    fs::path bin = home / "bin";
    fs::path lists = home / "lists";
    fs::path data = home / "data";
    fs::path proj = home / "proj";
    std::unique_ptr<DriverProcess> driver;
    // Stays -1 when no endpoint could be read, and TearDown then has nothing to close.
    int held_connection = -1;

    void SetUp() override {
        fs::create_directories(bin);
        fs::create_directories(lists);
        fs::create_directories(proj);
        fs::path lister = source_dir() / "tests" / "fixtures" / "fd-lister" / "list-fds";
        // One program under three names: listing() looks for files that begin with the name a
        // child was started under, so each link's listings can be told apart.
        for (const char* name : {"claude", "curl", "editor"})
            fs::create_symlink(lister, bin / name);
        write_text(home / "gitconfig", "[user]\n\tname = Tester\n\temail = tester@example.com\n"
                                       "[init]\n\tdefaultBranch = main\n");
        // `bin` comes before the system folders, so "claude" and "curl" resolve to the links while
        // git is still the real one. The git variables shut out the machine's own configuration
        // and supply the identity a commit needs.
        std::vector<std::string> env = {"HOME=" + home.path().string(),
                                        "TALLOWBROOK_DATA_DIR=" + data.string(),
                                        "XDG_CONFIG_HOME=" + (home / "config").string(),
                                        "PATH=" + bin.string() + ":/usr/bin:/bin",
                                        "FD_LIST_DIR=" + lists.string(),
                                        "GIT_CONFIG_NOSYSTEM=1",
                                        "GIT_CONFIG_GLOBAL=" + (home / "gitconfig").string(),
                                        "TALLOWBROOK_UPDATE_ENDPOINT=https://127.0.0.1:9/latest.json",
                                        "TALLOWBROOK_UPDATE_PUBLIC_KEY=" + update_key_setting()};
        // Set in the test's own process as well, for the git that run_shell starts. The split is
        // at the first "=", since a value such as the Base64 key may contain more of them.
        for (const auto& entry : env)
            setenv(entry.substr(0, entry.find('=')).c_str(), entry.substr(entry.find('=') + 1).c_str(), 1);
        driver = std::make_unique<DriverProcess>(env);
        driver->ready();
        // Comes after ready(), as the port is read from a file in the driver's data folder.
        held_connection = connect_to_hook_endpoint();
    }

    void TearDown() override {
        if (held_connection >= 0)
            ::close(held_connection);
        driver->finish();
    }

    int connect_to_hook_endpoint() {
        auto endpoint = json_parse(read_text(data / "endpoint.json"));
        if (!endpoint)
            return -1;
        // Close-on-exec keeps the test's own end of the connection out of programs the test itself
        // starts, such as the shell.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons((*endpoint)["port"].get<uint16_t>());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }

    // The listing of the first program named `name` whose arguments satisfy `wanted`.
    std::optional<Json> listing(const std::string& name, const std::function<bool(const Json&)>& wanted) {
        // The child starts on its own time after the driver has answered, so the folder is polled
        // every 20 ms for at most 30 s.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& entry : fs::directory_iterator(lists)) {
                std::string file = entry.path().filename().string();
                if (!file.starts_with(name + "-") || !file.ends_with(".json"))
                    continue;
                // A file caught half written does not parse; it is passed over and read again on
                // the next round.
                auto parsed = json_parse(read_text(entry.path()));
                if (parsed && wanted((*parsed)["argv"]))
                    return *parsed;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }
};

// Compares whole arguments: "-p" is not found in "-print" or in a prompt that contains it.
bool has_argument(const Json& argv, const std::string& argument) {
    for (const auto& arg : argv)
        if (arg == argument)
            return true;
    return false;
}

// Takes the roads one after another through the same driver. Earlier listings stay in the folder,
// so two roads that share a program need a `wanted` that separates them: the job's claude has
// "-p", the console's does not.
TEST_F(ChildDescriptors, EveryRoadStartsItsChildWithTheStandardThreeOnly) {
    fs::path repo = home / "repo";
    // Leaves "two" in the work tree uncommitted, which gives the git hook road a change to stage
    // and commit.
    ASSERT_EQ(
        run_shell("mkdir -p '" + repo.string() + "' && cd '" + repo.string() +
                  "' && git init -q && echo one > f && git add f && git commit -qm one && echo two > f"),
        0);
    // Linked after the first commit; otherwise that commit would already leave a "post-commit"
    // listing, and the road would pass without the driver having run a hook.
    fs::create_symlink(bin / "editor", repo / ".git" / "hooks" / "post-commit");

    struct Road {
        std::string what;
        std::string program; // the name the stand-in was started under
        std::function<void()> start;
        // Enough for a program that one road alone starts: the first listing found is taken.
        std::function<bool(const Json&)> wanted = [](const Json&) { return true; };
    };
    // The update road uses call() and drops the answer, because what counts is that curl was
    // started, not what the check made of its output.
    std::vector<Road> roads = {
        {"console", "claude",
         [&] {
             driver->ok("session_spawn", {{"id", "fd-tab"},
                                          {"cwd", proj.string()},
                                          {"args", Json::array()},
                                          {"cols", 80},
                                          {"rows", 24}});
         },
         [](const Json& argv) { return !has_argument(argv, "-p"); }},
        {"job", "claude",
         [&] {
             // Disabled, so the run comes from job_run and not from the schedule.
             Json job = {{"id", nullptr},
                         {"name", "Lister"},
                         {"folder", proj.string()},
                         {"prompt", "list"},
                         {"cron", "0 9 * * *"},
                         {"enabled", false},
                         {"permissions", Json::object()},
                         {"notify", "never"},
                         {"timeout_min", 1},
                         {"model", nullptr},
                         {"secrets", Json::array()},
                         {"kind", nullptr},
                         {"max_cost", nullptr}};
             std::string id = driver->ok("job_save", {{"input", job}}).get<std::string>();
             driver->ok("job_run", {{"id", id}});
         },
         [](const Json& argv) { return has_argument(argv, "-p"); }},
        {"git hook", "post-commit",
         [&] {
             driver->ok("work_stage", {{"repo", repo.string()}, {"paths", {"f"}}, {"staged", true}});
             driver->ok("work_commit", {{"repo", repo.string()}, {"message", "two"}, {"push", false}});
         }},
        {"editor", "editor",
         [&] {
             driver->ok("open_in_editor", {{"editor", "custom"},
                                           {"custom", (bin / "editor").string() + " {file}"},
                                           {"file", (repo / "f").string()},
                                           {"line", nullptr},
                                           {"col", nullptr}});
         },
         [](const Json& argv) { return !has_argument(argv, "-p") && argv.size() == 2; }},
        {"update", "curl", [&] { (void)driver->call("plugin:updater|check"); }},
    };
    // Without an open connection there might be no accepted socket to inherit, and the checks
    // below would prove nothing about it.
    ASSERT_GE(held_connection, 0);
    for (const Road& road : roads) {
        road.start();
        auto listed = listing(road.program, road.wanted);
        ASSERT_TRUE(listed) << road.what << ": the stand-in never listed its descriptors";
        for (const auto& [fd, target] : (*listed)["fds"].items()) {
            std::string where = target.get<std::string>();
            // Checked apart from the number: a socket as descriptor 1 is within the standard three
            // and fails here, while a pipe as descriptor 7 passes here and fails the next check.
            EXPECT_FALSE(where.starts_with("socket:"))
                << road.what << ": descriptor " << fd << " is " << where;
            EXPECT_LE(std::stoi(fd), 2) << road.what << ": descriptor " << fd << " is " << where;
        }
    }
}

} // namespace
