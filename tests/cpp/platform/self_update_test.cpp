/*
 * Drives the updater end to end against a local https server: a release is packed, signed and
 * published, then checked for, downloaded and installed into a throwaway program folder. Each test
 * builds a Release, turns it into settings for a SelfUpdate and compares results, error texts or
 * the files left on disk. The calls build on one another: check finds an offer, download fetches
 * it and install() puts it in place, while install with an observer does the last two in one go.
 * Recorded collects the events that reach such an observer.
 */
#include "platform/update.hpp"
#include "support/temp.hpp"
#include "support/update_world.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A failed stat gives 0, so a comparison of two results means something only if the file existed
// both times.
ino_t inode(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before they are compared with
    // a literal list. Subfolders are not entered: icons counts as one name.
    std::sort(names.begin(), names.end());
    return names;
}

// A program folder holding release 0.15.2, a server and the key releases are signed with.
struct Release {
    // Members are built in the order they stand here, and world, key and program all use temp, so
    // it must stay first. Destruction runs backwards, which removes the folder after the world
    // built on it.
    TempDir temp;
    UpdateWorld world{temp.path()};
    SigningKey key = make_signing_key(temp / "keys", "release");
    fs::path program = temp / "app";

    Release() { UpdateWorld::make_program(program, "0.15.2"); }

    UpdateSettings settings(std::string endpoint = "") const {
        // An empty endpoint stands for the world's own manifest. The current version is 0.15.2,
        // matching the files the constructor makes, so a test decides between newer and older by
        // what it publishes.
        return {endpoint.empty() ? world.manifest_url() : endpoint, key.setting, "0.15.2", program};
    }

    // Publishes `version` with a package of program files marked "new"; `comment` is what it is signed for.
    fs::path publish(const std::string& version, const std::string& comment,
                     const std::string& path_prefix = "", const SigningKey* by = nullptr) {
        // The version names both the build folder and the package, so publishing the same version
        // again reuses the same paths.
        fs::path source = temp / ("build-" + version);
        UpdateWorld::make_program(source, "new");
        fs::path package = world.make_package(source, "tallowbrook-" + version + ".tar.gz");
        // path_prefix changes the URL and not where the package lies: "/nosize" leads to
        // "/nosize/tallowbrook-0.15.3.tar.gz". The signature covers the package bytes as they are
        // now, so a later change to the file no longer matches it. A key passed as `by` signs in
        // place of the release key, while settings() goes on handing out the release key's public
        // half.
        world.publish(version, world.url(path_prefix + "/" + package.filename().string()),
                      sign_file(by ? *by : key, package, comment), "Fixes.");
        return package;
    }

    std::string program_text(const std::string& name) const { return read_text(program / name); }
};

struct Recorded {
    std::vector<std::string> kinds;
    std::optional<uint64_t> content_length;
    uint64_t received = 0;
    // The returned function keeps a pointer to this object, which must outlive its calls. In
    // update.install(Recorded().observer()) the temporary lives to the end of the full expression,
    // so it covers the whole install.
    DownloadObserver observer() {
        return [this](const DownloadEvent& event) {
            switch (event.kind) {
            case DownloadEvent::Kind::Started:
                kinds.push_back("Started");
                content_length = event.content_length;
                break;
            case DownloadEvent::Kind::Progress:
                // A run of progress events is stored once, since the number of chunks can differ
                // from run to run. Started has to arrive first, because back() needs a vector that
                // is not empty.
                if (kinds.back() != "Progress")
                    kinds.push_back("Progress");
                // Counted for every chunk, also when its kind was merged above, so the sum can be
                // compared with the package's size.
                received += event.chunk_length;
                break;
            case DownloadEvent::Kind::Finished:
                kinds.push_back("Finished");
                break;
            }
        };
    }
};

} // namespace

TEST(SelfUpdate, CheckOffersOnlyANewerRelease) {
    Release r;
    ASSERT_TRUE(r.world.ready());
    r.publish("0.15.3", "tallowbrook 0.15.3");
    SelfUpdate update(r.settings());
    auto offer = update.check();
    // The outer result says whether the check worked, the inner optional whether it found a newer
    // release, hence two assertions and the double dereference below.
    ASSERT_TRUE(offer) << offer.error();
    ASSERT_TRUE(*offer);
    EXPECT_EQ((*offer)->version, "0.15.3");
    EXPECT_EQ((*offer)->current_version, "0.15.2");
    EXPECT_EQ((*offer)->date, "2026-11-02T09:00:00Z");
    EXPECT_EQ((*offer)->notes, "Fixes.");

    // Redirects are followed (over https only).
    auto moved =
        SelfUpdate(r.settings(r.world.url("/moved/downloads/tallowbrook/current/latest.json"))).check();
    ASSERT_TRUE(moved && *moved) << (moved ? "none" : moved.error());

    // Each publish replaces the manifest and the same updater asks again. 0.15.2-rc.1 is a
    // pre-release and so comes before 0.15.2; 0.9.0 is older because 9 is compared with 15 as a
    // number. No newer release is a successful, empty answer and not an error.
    for (const char* same_or_older : {"0.15.2", "0.15.2-rc.1", "0.9.0"}) {
        r.publish(same_or_older, "x");
        auto none = update.check();
        ASSERT_TRUE(none) << none.error();
        EXPECT_FALSE(*none) << same_or_older;
    }
    // The first check did find 0.15.3, but the later ones that found nothing cleared it, so there
    // is no offer left to install.
    EXPECT_EQ(update.install(Recorded().observer()).error(), "no update is known; check for updates first");
}

TEST(SelfUpdate, CheckFailsWithoutHttpsTrustOrKey) {
    Release r;
    ASSERT_TRUE(r.world.ready());
    r.publish("0.15.3", "tallowbrook 0.15.3");
    std::string http = "http://127.0.0.1:1/downloads/tallowbrook/current/latest.json";
    // The expected error is about the form of the address, not about a connection that failed.
    EXPECT_EQ(SelfUpdate(r.settings(http)).check().error(), http + " is not an https address");

    UpdateSettings no_key = r.settings();
    no_key.public_key = "";
    EXPECT_EQ(SelfUpdate(no_key).check().error(), "no update key is configured");

    // Another trust store: the test CA is not in it.
    ::setenv("CURL_CA_BUNDLE", "/etc/ssl/certs/ca-certificates.crt", 1);
    // The variable is set around this one request and put back before any assertion, because a
    // failing ASSERT leaves the test at once and the changed trust store would stay for the tests
    // that follow.
    auto untrusted = SelfUpdate(r.settings()).check();
    ::setenv("CURL_CA_BUNDLE", r.world.ca().c_str(), 1);
    ASSERT_FALSE(untrusted);
    EXPECT_TRUE(untrusted.error().starts_with("could not fetch " + r.world.manifest_url() + ": "))
        << untrusted.error();
    EXPECT_NE(untrusted.error().find("certificate"), std::string::npos) << untrusted.error();

    // This request trusts the server again, so the failure comes from the HTTP status and not from
    // the certificate.
    auto missing = SelfUpdate(r.settings(r.world.url("/nothing.json"))).check();
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("404"), std::string::npos) << missing.error();
}

// The page may download first and install later: nothing changes before the install, and the
// verified package waits beside the program until then.
TEST(SelfUpdate, DownloadThenInstall) {
    Release r;
    ASSERT_TRUE(r.world.ready());
    r.publish("0.15.3", "tallowbrook 0.15.3");
    SelfUpdate update(r.settings());
    // install() without an observer fetches nothing itself; it needs an earlier download.
    EXPECT_EQ(update.install().error(), "no update has been downloaded; download it first");
    ASSERT_TRUE(update.check());
    auto downloaded = update.download(Recorded().observer());
    ASSERT_TRUE(downloaded) << downloaded.error();
    EXPECT_EQ(*downloaded, "0.15.3");
    EXPECT_EQ(r.program_text("tallowbrook"), "#!/bin/sh\n# tallowbrook 0.15.2\n");
    // Four program entries plus the staging folder make five.
    EXPECT_EQ(folder_entries(r.program).size(), 5u) << "the staging folder waits";
    auto installed = update.install();
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*installed, "0.15.3");
    EXPECT_EQ(r.program_text("tallowbrook"), "#!/bin/sh\n# tallowbrook new\n");
    EXPECT_EQ(folder_entries(r.program),
              (std::vector<std::string>{"icons", "libtallowbrook-desktop.so", "libtallowbrook-shell.so",
                                        "tallowbrook"}));
    // A finished install uses up the download, so a second call is back at the starting state.
    EXPECT_EQ(update.install().error(), "no update has been downloaded; download it first");
}

TEST(SelfUpdate, InstallReplacesTheProgramFilesInPlace) {
    // The second round goes through "/nosize", where the server names no length: content_length is
    // then empty, but the received bytes must still add up to the whole package.
    for (bool sized : {true, false}) {
        Release r;
        ASSERT_TRUE(r.world.ready());
        fs::path package = r.publish("0.15.3", "tallowbrook 0.15.3", sized ? "" : "/nosize");
        // Taken before the install, for the comparison further down. A replaced file has a new
        // inode, so a process still running the old program keeps its old file intact.
        ino_t old_exe = inode(r.program / "tallowbrook");
        SelfUpdate update(r.settings());
        ASSERT_TRUE(update.check());
        Recorded events;
        auto installed = update.install(events.observer());
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_EQ(*installed, "0.15.3");
        EXPECT_EQ(events.kinds, (std::vector<std::string>{"Started", "Progress", "Finished"}));
        EXPECT_EQ(events.content_length,
                  sized ? std::optional<uint64_t>(fs::file_size(package)) : std::nullopt);
        EXPECT_EQ(events.received, fs::file_size(package));
        EXPECT_EQ(r.program_text("tallowbrook"), "#!/bin/sh\n# tallowbrook new\n");
        EXPECT_EQ(r.program_text("libtallowbrook-shell.so"), "shell library new\n");
        EXPECT_EQ(r.program_text("icons/tallowbrook.svg"), "<svg>new</svg>\n");
        EXPECT_NE(inode(r.program / "tallowbrook"), old_exe) << "a new file, not the old one rewritten";
        // Checks that the executable bit survived packing and unpacking.
        EXPECT_EQ(::access((r.program / "tallowbrook").c_str(), X_OK), 0);
        EXPECT_EQ(folder_entries(r.program),
                  (std::vector<std::string>{"icons", "libtallowbrook-desktop.so", "libtallowbrook-shell.so",
                                            "tallowbrook"}))
            << "no staging folder is left";
    }
}

TEST(SelfUpdate, ABadPackageChangesNothing) {
    Release r;
    ASSERT_TRUE(r.world.ready());
    SigningKey other = make_signing_key(r.temp / "keys", "other");
    // The lambdas capture the release and the second key by reference and run one at a time in the
    // loop below, each putting its own package in place of the one before.
    struct Case {
        const char* what;
        std::function<void()> publish;
        std::string error;
    } cases[] = {
        {"tampered",
         [&] {
             fs::path package = r.publish("0.15.3", "tallowbrook 0.15.3");
             std::string bytes = read_text(package);
             // Flipping one bit always changes the byte and keeps the length, so the signature
             // alone can tell the difference. It happens after publish has signed the package.
             bytes[bytes.size() / 2] ^= 0x20;
             write_text(package, bytes);
         },
         "the update package does not match its signature"},
        {"another key", [&] { r.publish("0.15.3", "tallowbrook 0.15.3", "", &other); },
         "the update is signed by another key"},
        {"an older release's signature", [&] { r.publish("0.15.3", "tallowbrook 0.15.1"); },
         "the update signature is for \"tallowbrook 0.15.1\", not for \"tallowbrook 0.15.3\""},
        {"far more unpacked than the program's files take",
         [&] {
             // 600 MB of zeros in a package of a few hundred bytes.
             fs::path source = r.temp / "build-huge";
             UpdateWorld::make_program(source, "new");
             // 600 shifted left by 20 is 629,145,600 bytes, above the limit of 512 MB
             // (536,870,912). Growing a file this way leaves a hole, which tar --sparse records
             // without storing the zeros.
             fs::resize_file(source / "libtallowbrook-desktop.so", 600ull << 20);
             fs::path package = r.world.www() / "huge.tar.gz";
             ASSERT_EQ(run_shell("tar --sparse -czf '" + package.string() + "' -C '" + source.string() +
                                 "' tallowbrook libtallowbrook-desktop.so libtallowbrook-shell.so icons"),
                       0);
             // Published through the world directly, because Release::publish would build an
             // ordinary package of its own. The signature is valid, so the size is the one reason
             // left to refuse it.
             r.world.publish("0.15.3", r.world.url("/huge.tar.gz"),
                             sign_file(r.key, package, "tallowbrook 0.15.3"));
         },
         "the update package unpacks to more than 512 MB"},
    };
    // All cases share one program folder. That works because each must leave it exactly as it was,
    // which the checks at the end of the loop confirm before the next case starts.
    for (const Case& c : cases) {
        c.publish();
        SelfUpdate update(r.settings());
        ASSERT_TRUE(update.check()) << c.what;
        auto installed = update.install(Recorded().observer());
        ASSERT_FALSE(installed) << c.what;
        // Compared by its beginning, so an error may carry further detail after the expected text.
        EXPECT_TRUE(installed.error().starts_with(c.error)) << c.what << ": " << installed.error();
        EXPECT_EQ(r.program_text("tallowbrook"), "#!/bin/sh\n# tallowbrook 0.15.2\n") << c.what;
        EXPECT_EQ(r.program_text("libtallowbrook-shell.so"), "shell library 0.15.2\n") << c.what;
        EXPECT_EQ(folder_entries(r.program),
                  (std::vector<std::string>{"icons", "libtallowbrook-desktop.so", "libtallowbrook-shell.so",
                                            "tallowbrook"}))
            << c.what << ": no staging folder is left";
    }
}

// A server that sends a byte a second is given up once the download has been too slow for the
// settings' time, and the update is free for another try.
TEST(SelfUpdate, ADownloadThatStallsIsGivenUp) {
    Release r;
    ASSERT_TRUE(r.world.ready());
    r.publish("0.15.3", "tallowbrook 0.15.3", "/dribble");
    UpdateSettings settings = r.settings();
    // Keeps the test short, and the number returns in the expected error text.
    settings.slow_seconds = 2;
    SelfUpdate update(settings);
    ASSERT_TRUE(update.check());
    auto started = std::chrono::steady_clock::now();
    auto downloaded = update.download(Recorded().observer());
    ASSERT_FALSE(downloaded);
    // The bound is well above the two seconds so that a busy machine does not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25))
        << "ended by the slow-download rule, not by a total time";
    EXPECT_EQ(downloaded.error(), "the download from " + r.world.url("/dribble/tallowbrook-0.15.3.tar.gz") +
                                      " was given up: less than 1024 bytes a second came for 2 seconds");
    EXPECT_EQ(update.install().error(), "no update has been downloaded; download it first")
        << "the busy mark went with the download";
    EXPECT_EQ(folder_entries(r.program),
              (std::vector<std::string>{"icons", "libtallowbrook-desktop.so", "libtallowbrook-shell.so",
                                        "tallowbrook"}));
}

TEST(SelfUpdate, AProgramFolderThisUserCannotChangeIsRefused) {
    Release r;
    ASSERT_TRUE(r.world.ready());
    r.publish("0.15.3", "tallowbrook 0.15.3");
    SelfUpdate update(r.settings());
    ASSERT_TRUE(update.check());

    // Root may write anywhere: the installation then runs as "nobody", in a child.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // Without root, taking away the write permission is enough. Root is not held back by
    // permission bits, so in that case the child gives up its rights instead.
    if (::geteuid() != 0)
        fs::permissions(r.program, fs::perms::owner_read | fs::perms::owner_exec);
    // The child gets a copy of the updater with the offer already found, so it can install without
    // checking again. Its answer has to come back through the pipe, since memory is not shared
    // after the fork.
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        // The group goes first: once the user is changed, the process may no longer change its
        // group. A failure exits without writing, which leaves the parent an empty text that does
        // not match the expected error. _exit also keeps the child from running the destructors
        // that would remove the folder the parent still uses.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        auto installed = update.install([](const DownloadEvent&) {});
        std::string error = installed ? "installed" : installed.error();
        (void)::write(pipe_fds[1], error.data(), error.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The parent has closed its own write end by now; otherwise read would never report the end of
    // the data and the loop would hang. Reading before waitpid also means that the child cannot
    // block on a full pipe.
    std::string error;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        error.append(buffer, static_cast<size_t>(got));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Write permission comes back before the checks, so the temporary folder can be removed even
    // when one of them fails.
    fs::permissions(r.program, fs::perms::owner_all);
    EXPECT_EQ(error, "this copy of Tallowbrook is in " + r.program.string() +
                         ", which this user cannot change; update it with the system's package manager");
    EXPECT_EQ(r.program_text("tallowbrook"), "#!/bin/sh\n# tallowbrook 0.15.2\n");
    EXPECT_EQ(folder_entries(r.program),
              (std::vector<std::string>{"icons", "libtallowbrook-desktop.so", "libtallowbrook-shell.so",
                                        "tallowbrook"}));
}
