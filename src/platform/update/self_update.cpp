/*
 * Carries an update through check, download and install, which hand their results on through
 * State. check stores a newer release in `found`; download copies it, fetches and verifies the
 * package and stores that in `downloaded`; install moves the package out and replaces the
 * program's files. The mutex is held only for these short exchanges, while BusyMark keeps
 * downloads and installations from overlapping during the long work between them. check takes no
 * BusyMark, so it may run beside a download.
 */
#include "platform/update.hpp"

#include "core/files.hpp"
#include "core/unique_fd.hpp"
#include "platform/update/fetch.hpp"
#include "platform/update/manifest.hpp"
#include "platform/update/minisign.hpp"
#include "platform/update/replace.hpp"
#include "platform/update/version.hpp"

#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t package_limit = 256ull * 1024 * 1024;

const FetchLimits manifest_limits{.max_bytes = manifest_limit, .connect_seconds = 15, .total_seconds = 30};
FetchLimits package_limits(const UpdateSettings& settings) {
    return {.max_bytes = package_limit,
            .connect_seconds = 15,
            .total_seconds = 1800,
            .min_bytes_per_second = 1024,
            .slow_seconds = settings.slow_seconds};
}

class FileWriter {
public:
    Result<void> open(const fs::path& path) {
        path_ = path;
        // O_EXCL makes the open fail if the name already exists, even as a link, so nothing is
        // overwritten or followed.
        fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd_)
            return fail("could not write " + path.string() + ": " + os_error(errno));
        return {};
    }
    Result<void> write(std::string_view bytes) {
        // write may take only part of the bytes. If 4096 of 10000 are taken, the loop goes on with
        // the remaining 5904; an interrupted call is repeated.
        while (!bytes.empty()) {
            ssize_t put = ::write(fd_.get(), bytes.data(), bytes.size());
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
    UniqueFd fd_;
};

Result<void> download(const std::string& url, const FetchLimits& limits, const fs::path& to,
                      const DownloadObserver& observe) {
    // Being local, the writer closes its descriptor before download returns, so the file is closed
    // by the time its signature is checked.
    FileWriter file;
    TRY_VOID(file.open(to));
    FetchSink sink;
    sink.started = [&](std::optional<uint64_t> length) -> Result<void> {
        observe({DownloadEvent::Kind::Started, length, 0});
        return {};
    };
    sink.chunk = [&](std::string_view bytes) -> Result<void> {
        TRY_VOID(file.write(bytes));
        // Reports the size of this piece, not a running total, and only once the piece has been
        // written.
        observe({DownloadEvent::Kind::Progress, std::nullopt, bytes.size()});
        return {};
    };
    TRY_VOID(https_fetch(url, limits, sink));
    // Sent when the transfer has succeeded; the signature has not been checked at this point.
    observe({DownloadEvent::Kind::Finished, std::nullopt, 0});
    return {};
}

// The signature names the release it was made for, so an older signed package cannot pass as a newer one.
Result<void> check_signed_for(const MinisignSignature& signature, const std::string& version) {
    // The whole comment must match: version 1.4.0 needs exactly "tallowbrook 1.4.0".
    std::string expected = "tallowbrook " + version;
    if (signature.trusted_comment != expected)
        return fail("the update signature is for \"" + signature.trusted_comment + "\", not for \"" +
                    expected + "\"");
    return {};
}

} // namespace

// A release whose package has been downloaded and verified, waiting in its staging folder.
struct Downloaded {
    std::string version;
    StagingFolder staging;
    fs::path package() const { return staging.path() / "package"; }
};

struct SelfUpdate::State {
    UpdateSettings settings;
    std::mutex lock;
    std::optional<Release> found;         // under lock
    std::optional<Downloaded> downloaded; // under lock
    bool busy = false;                    // under lock: a download or an installation runs
};

namespace {

// Marks the update busy for one download or installation; the error when another one runs.
class BusyMark {
public:
    // The flag is tested and set under one lock, so two callers cannot both find it clear.
    static Result<BusyMark> take(SelfUpdate::State& state) {
        std::lock_guard guard(state.lock);
        if (state.busy)
            return fail("an update is being installed already");
        state.busy = true;
        return BusyMark(state);
    }
    // The source is set to null so that its destructor does nothing. Otherwise the temporary mark
    // in take would clear the flag again, and would lock the mutex that take still holds.
    BusyMark(BusyMark&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
    ~BusyMark() {
        if (!state_)
            return;
        std::lock_guard guard(state_->lock);
        state_->busy = false;
    }

private:
    explicit BusyMark(SelfUpdate::State& state) : state_(&state) {}
    SelfUpdate::State* state_;
};

Result<Downloaded> download_release(const UpdateSettings& settings, const Release& release,
                                    const DownloadObserver& observe) {
    // The folder, the key and the signature's form are checked first, so these errors appear
    // before anything is fetched.
    TRY_VOID(check_program_folder(settings.program_folder));
    MinisignKey key = TRY(read_minisign_key(settings.public_key));
    MinisignSignature signature = TRY(read_minisign_signature(release.signature));
    // From here on, any early return deletes the staging folder together with a partial or refused
    // package.
    Downloaded downloaded{release.version, TRY(StagingFolder::create(settings.program_folder))};
    TRY_VOID(download(release.url, package_limits(settings), downloaded.package(), observe));
    TRY_VOID(minisign_verify(key, signature, downloaded.package(), package_limit));
    // Must follow minisign_verify, which is what proves the trusted comment compared here.
    TRY_VOID(check_signed_for(signature, release.version));
    return downloaded;
}

Result<std::string> install_release(const UpdateSettings& settings, const Downloaded& downloaded) {
    // Checked again because the folder's permissions may have changed since the download.
    TRY_VOID(check_program_folder(settings.program_folder));
    // Lies in the staging folder beside the package. After the replacement it holds the old
    // program files, which are deleted with that folder.
    fs::path unpacked = downloaded.staging.path() / "files";
    TRY_VOID(unpack_package(downloaded.package(), unpacked));
    TRY_VOID(replace_program_files(unpacked, settings.program_folder));
    return downloaded.version;
}

} // namespace

SelfUpdate::SelfUpdate(UpdateSettings settings) : state_(std::make_unique<State>()) {
    state_->settings = std::move(settings);
}

SelfUpdate::~SelfUpdate() = default;

Result<std::optional<UpdateOffer>> SelfUpdate::check() {
    // The settings are read without the lock because they are set only in the constructor. The key
    // is parsed just for its error, so a bad key is reported before any request is made.
    const UpdateSettings& settings = state_->settings;
    (void)TRY(read_minisign_key(settings.public_key));
    auto current = parse_semver(settings.current_version);
    if (!current)
        return fail("this program's version " + settings.current_version + " is not a semantic version");
    std::string manifest = TRY(https_get(settings.endpoint, manifest_limits));
    std::optional<Release> release = TRY(read_manifest(manifest, package_target()));
    // The version can be dereferenced unchecked because read_manifest refuses one that does not
    // parse. Equal and older releases are dropped: a program at 1.4.0 is not offered 1.4.0-beta.
    if (release && compare_semver(*parse_semver(release->version), *current) <= 0)
        release.reset();

    std::lock_guard guard(state_->lock);
    // Stored even when empty, so a release found earlier does not outlive a check that finds none.
    state_->found = release;
    if (!release)
        return std::optional<UpdateOffer>();
    return UpdateOffer{release->version, settings.current_version, release->date, release->notes};
}

Result<std::string> SelfUpdate::download(const DownloadObserver& observe) {
    // Declared first so that it is destroyed last: its destructor takes the lock, which `guard`
    // below must have given up by then.
    BusyMark busy = TRY(BusyMark::take(*state_));
    Release release;
    {
        std::lock_guard guard(state_->lock);
        if (!state_->found)
            return fail("no update is known; check for updates first");
        // A copy, so that a check running meanwhile can replace `found` without touching this
        // download.
        release = *state_->found;
        // Deletes the earlier package before the new download, so a failed download leaves nothing
        // to install.
        state_->downloaded.reset();
    }
    Downloaded downloaded = TRY(download_release(state_->settings, release, observe));
    std::lock_guard guard(state_->lock);
    state_->downloaded.emplace(std::move(downloaded));
    return release.version;
}

Result<std::string> SelfUpdate::install() {
    BusyMark busy = TRY(BusyMark::take(*state_));
    std::optional<Downloaded> downloaded;
    {
        std::lock_guard guard(state_->lock);
        if (state_->downloaded) {
            // Moving the package out ties its staging folder to this call. The folder goes on
            // return, after success or failure, so another attempt needs a new download.
            downloaded.emplace(std::move(*state_->downloaded));
            state_->downloaded.reset();
        }
    }
    if (!downloaded)
        return fail("no update has been downloaded; download it first");
    return install_release(state_->settings, *downloaded);
}

Result<std::string> SelfUpdate::install(const DownloadObserver& observe) {
    // Each step takes its own BusyMark, so this method must not hold one, or both would be
    // refused.
    TRY(download(observe));
    return install();
}
