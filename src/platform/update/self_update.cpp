#include "platform/update.hpp"

#include "core/files.hpp"
#include "platform/update/fetch.hpp"
#include "platform/update/manifest.hpp"
#include "platform/update/minisign.hpp"
#include "platform/update/replace.hpp"
#include "platform/update/version.hpp"

#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t package_limit = 256ull * 1024 * 1024;

const FetchLimits manifest_limits{.max_bytes = manifest_limit, .connect_seconds = 15, .total_seconds = 30};
const FetchLimits package_limits{.max_bytes = package_limit, .connect_seconds = 15, .total_seconds = 1800};

class FileWriter {
public:
    ~FileWriter() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Result<void> open(const fs::path& path) {
        path_ = path;
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return fail("could not write " + path.string() + ": " + os_error(errno));
        return {};
    }
    Result<void> write(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t put = ::write(fd_, bytes.data(), bytes.size());
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return fail("could not write " + path_.string() + ": " + os_error(errno));
            bytes.remove_prefix(static_cast<size_t>(put));
        }
        return {};
    }

private:
    fs::path path_;
    int fd_ = -1;
};

Result<void> download(const std::string& url, const fs::path& to, const DownloadObserver& observe) {
    FileWriter file;
    TRY_VOID(file.open(to));
    FetchSink sink;
    sink.started = [&](std::optional<uint64_t> length) -> Result<void> {
        observe({DownloadEvent::Kind::Started, length, 0});
        return {};
    };
    sink.chunk = [&](std::string_view bytes) -> Result<void> {
        TRY_VOID(file.write(bytes));
        observe({DownloadEvent::Kind::Progress, std::nullopt, bytes.size()});
        return {};
    };
    TRY_VOID(https_fetch(url, package_limits, sink));
    observe({DownloadEvent::Kind::Finished, std::nullopt, 0});
    return {};
}

// The signature names the release it was made for, so an older signed package cannot pass as a newer one.
Result<void> check_signed_for(const MinisignSignature& signature, const std::string& version) {
    std::string expected = "tallowbrook " + version;
    if (signature.trusted_comment != expected)
        return fail("the update signature is for \"" + signature.trusted_comment + "\", not for \"" +
                    expected + "\"");
    return {};
}

} // namespace

struct SelfUpdate::State {
    UpdateSettings settings;
    std::mutex lock;
    std::optional<Release> found; // under lock
    bool installing = false;      // under lock
};

SelfUpdate::SelfUpdate(UpdateSettings settings) : state_(std::make_unique<State>()) {
    state_->settings = std::move(settings);
}

SelfUpdate::~SelfUpdate() = default;

Result<std::optional<UpdateOffer>> SelfUpdate::check() {
    const UpdateSettings& settings = state_->settings;
    (void)TRY(read_minisign_key(settings.public_key));
    auto current = parse_semver(settings.current_version);
    if (!current)
        return fail("this program's version " + settings.current_version + " is not a semantic version");
    std::string manifest = TRY(https_get(settings.endpoint, manifest_limits));
    std::optional<Release> release = TRY(read_manifest(manifest, package_target()));
    if (release && compare_semver(*parse_semver(release->version), *current) <= 0)
        release.reset();

    std::lock_guard guard(state_->lock);
    state_->found = release;
    if (!release)
        return std::optional<UpdateOffer>();
    return UpdateOffer{release->version, settings.current_version, release->date, release->notes};
}

Result<std::string> SelfUpdate::install(const DownloadObserver& observe) {
    Release release;
    {
        std::lock_guard guard(state_->lock);
        if (state_->installing)
            return fail("an update is being installed already");
        if (!state_->found)
            return fail("no update is known; check for updates first");
        release = *state_->found;
        state_->installing = true;
    }
    struct Done {
        State& state;
        ~Done() {
            std::lock_guard guard(state.lock);
            state.installing = false;
        }
    } done{*state_};

    const fs::path& folder = state_->settings.program_folder;
    TRY_VOID(check_program_folder(folder));
    MinisignKey key = TRY(read_minisign_key(state_->settings.public_key));
    MinisignSignature signature = TRY(read_minisign_signature(release.signature));

    StagingFolder staging = TRY(StagingFolder::create(folder));
    fs::path package = staging.path() / "package";
    TRY_VOID(download(release.url, package, observe));
    TRY_VOID(minisign_verify(key, signature, package, package_limit));
    TRY_VOID(check_signed_for(signature, release.version));
    fs::path unpacked = staging.path() / "files";
    TRY_VOID(unpack_package(package, unpacked));
    TRY_VOID(replace_program_files(unpacked, folder));
    return release.version;
}
