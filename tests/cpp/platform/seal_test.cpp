// Sealed secrets: round trips, the four failures, and the key made once per user.
#include "core/text.hpp"
#include "platform/seal.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Seals `text` in a child process whose user key lives under `config`; the sealed text or "".
std::string seal_in_child(const fs::path& config, const std::string& text) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return "";
    // A child has its own environment, so the other config folder does not affect the test
    // process.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        auto sealed = seal_secret(text);
        // Failure is sent as no bytes at all, which the parent returns as "".
        std::string out = sealed ? *sealed : "";
        (void)!::write(pipe_fds[1], out.data(), out.size());
        ::_exit(sealed ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buffer[4096];
    // The end of the file comes only when no write end is open, hence the parent closed its own
    // first. Reading before waitpid keeps the child from blocking on a full pipe.
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(got));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

// One config folder serves the whole suite, so its tests share one user key.
class Seal : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        config_ = new TempDir();
        ::setenv("XDG_CONFIG_HOME", config_->path().c_str(), 1);
    }
    static void TearDownTestSuite() { delete config_; }
    static TempDir* config_;
};
TempDir* Seal::config_ = nullptr;

TEST_F(Seal, RoundTripsAndMakesTheKeyOnce) {
    for (std::string text : {std::string(), std::string("s3cr3t-value"), std::string("  spaces kept  "),
                             std::string("ünïcødé ✓")}) {
        auto sealed = seal_secret(text);
        ASSERT_TRUE(sealed) << sealed.error();
        EXPECT_FALSE(sealed->empty());
        // An empty text would be found in any string, so a control character, which base64 cannot
        // contain, is looked for in its place.
        EXPECT_EQ(sealed->find(text.empty() ? "\x01" : text), std::string::npos);
        EXPECT_EQ(unseal_secret(*sealed), text);
    }
    // A fresh nonce every time.
    EXPECT_NE(*seal_secret("same"), *seal_secret("same"));
    fs::path key = config_->path() / "tallowbrook" / "seal.key";
    struct stat info {};
    ASSERT_EQ(::stat(key.c_str(), &info), 0);
    // Key and folder are open to their owner alone: 0600 for the file, 0700 for the folder below.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    EXPECT_EQ(info.st_size, 32);
    struct stat folder {};
    ASSERT_EQ(::stat(key.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700);
}

TEST_F(Seal, RefusesBadTextOtherKeysAndNonText) {
    std::string sealed = *seal_secret("s3cr3t-value");
    std::string unpadded = sealed;
    while (unpadded.ends_with('='))
        unpadded.pop_back();
    // Base64 has no padding when the byte count divides by three; the check above would then be
    // given the unchanged, valid text.
    ASSERT_NE(unpadded, sealed) << "the sample needs padding";
    EXPECT_TRUE(unseal_secret(unpadded).error().starts_with("bad secret: "))
        << unseal_secret(unpadded).error();
    EXPECT_TRUE(unseal_secret("not base64!").error().starts_with("bad secret: "));

    // Flipping one bit and encoding again keeps the base64 valid, so the error must come from
    // decryption and not from decoding.
    std::string flipped = base64_decode(sealed);
    flipped[flipped.size() / 2] ^= 1;
    EXPECT_TRUE(unseal_secret(base64_encode(flipped)).error().starts_with("decrypt: "));
    EXPECT_TRUE(unseal_secret(base64_encode("\x01short")).error().starts_with("decrypt: "));

    // Sealed under another user's key.
    TempDir other;
    std::string foreign = seal_in_child(other.path(), "s3cr3t-value");
    ASSERT_FALSE(foreign.empty());
    EXPECT_TRUE(unseal_secret(foreign).error().starts_with("decrypt: ")) << unseal_secret(foreign).error();

    // These two bytes are not valid UTF-8. Sealing takes any bytes; the text is checked only when
    // it is unsealed.
    auto not_text = seal_secret("\xff\xfe");
    ASSERT_TRUE(not_text);
    EXPECT_EQ(unseal_secret(*not_text).error(), "secret is not valid text");
}

// Two processes that make the key at the same moment end up with one key: both seal with it.
TEST(SealKey, RacingCreatorsShareTheWinnersKey) {
    // The folder starts without a key, so the four children below compete to make it.
    TempDir config;
    std::vector<pid_t> children;
    std::vector<int> reads;
    for (int i = 0; i < 4; ++i) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        // The child leaves through _exit, which skips destructors; otherwise it would remove the
        // shared config folder and run on into the other tests.
        if (pid == 0) {
            ::close(fds[0]);
            ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
            auto sealed = seal_secret("shared");
            std::string out = sealed ? *sealed : "";
            (void)!::write(fds[1], out.data(), out.size());
            ::_exit(0);
        }
        ::close(fds[1]);
        // The parent's write end is closed before the next fork. A later child would otherwise
        // inherit it and delay the end of the file for this pipe.
        children.push_back(pid);
        reads.push_back(fds[0]);
    }
    std::vector<std::string> sealed;
    for (size_t i = 0; i < children.size(); ++i) {
        std::string out;
        char buffer[512];
        for (ssize_t got; (got = ::read(reads[i], buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<size_t>(got));
        ::close(reads[i]);
        ::waitpid(children[i], nullptr, 0);
        sealed.push_back(out);
    }
    // A process that reads the key from disk opens every one of them.
    pid_t pid = ::fork();
    // The check runs in a process of its own because it needs the race's config folder. Every text
    // must open with the one key left on disk; an empty text, from a child that failed, counts as
    // a failure too.
    if (pid == 0) {
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        bool all = true;
        for (const auto& text : sealed)
            all = all && !text.empty() && unseal_secret(text) == std::string("shared");
        ::_exit(all ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit code means something only if the child ended normally, so that is asked first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
