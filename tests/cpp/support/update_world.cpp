/*
 * Stages releases for update tests with real tools: minisign makes keys and signatures, tar makes
 * packages, and a node fixture serves them over https. A test writes program files, packs them
 * into the served folder, signs the package and then publishes a manifest with its address and
 * signature. Those two are passed in by the caller and are not compared with the package, so a
 * test can also publish a pair that does not match.
 */
#include "support/update_world.hpp"

#include "core/json.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/utsname.h>

namespace fs = std::filesystem;

namespace {

void run_tool(const std::vector<std::string>& argv) {
    auto program = find_executable(argv[0]);
    // A fatal assertion only returns from this function. The callers go on after a failed tool,
    // with the test already marked as failed.
    ASSERT_TRUE(program) << argv[0] << " is not on PATH";
    TimedRun run = run_with_timeout(*program, {argv.begin() + 1, argv.end()}, 60);
    ASSERT_TRUE(run.ok) << argv[0] << ": " << run.output;
}

} // namespace

// www_ has to stay declared before server_, whose constructor is given its path.
UpdateWorld::UpdateWorld(const fs::path& work)
    : www_(work / "www"), server_(source_dir() / "tests/fixtures/update/release.mjs",
                                  {"serve", www_.string(), (work / "ca").string()}) {
    fs::create_directories(www_);
    const auto& line = server_.ready();
    // On failure port_ stays 0, which makes ready() false, and the environment is left alone.
    if (!line || !line->contains("port")) {
        ADD_FAILURE() << "the release server did not start";
        return;
    }
    port_ = (*line)["port"].get<int>();
    // The two variables set from this path belong to the whole process and outlive this object;
    // children started later inherit them.
    ca_ = (*line)["ca"].get<std::string>();
    ::setenv("CURL_CA_BUNDLE", ca_.c_str(), 1);
    ::setenv("SSL_CERT_FILE", ca_.c_str(), 1);
}

std::string UpdateWorld::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

SigningKey make_signing_key(const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    SigningKey key{folder / (name + ".pub"), folder / (name + ".key"), ""};
    // -W makes the key without a password and -f replaces an existing pair, so minisign has
    // nothing to ask.
    run_tool({"minisign", "-G", "-W", "-f", "-p", key.pub.string(), "-s", key.sec.string()});
    std::string file = read_text(key.pub);
    // The whole file is encoded, its comment line included, not just the key's own line.
    key.setting = base64_encode(file);
    return key;
}

std::string sign_file(const SigningKey& key, const fs::path& file, const std::string& trusted_comment,
                      bool legacy) {
    fs::path out = file.string() + ".minisig";
    std::vector<std::string> argv = {"minisign", "-S",         "-s", key.sec.string(), "-m", file.string(),
                                     "-x",       out.string(), "-t", trusted_comment};
    // Index 2 is just after "-S", giving "minisign -S -l -s ...".
    if (legacy)
        argv.insert(argv.begin() + 2, "-l");
    run_tool(argv);
    return read_text(out);
}

void UpdateWorld::make_program(const fs::path& folder, const std::string& mark) {
    write_text(folder / "tallowbrook", "#!/bin/sh\n# tallowbrook " + mark + "\n");
    // Mode 0750; the file was written without any execute bit.
    fs::permissions(folder / "tallowbrook",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    write_text(folder / "libtallowbrook-shell.so", "shell library " + mark + "\n");
    write_text(folder / "libtallowbrook-desktop.so", "desktop library " + mark + "\n");
    write_text(folder / "icons" / "tallowbrook.svg", "<svg>" + mark + "</svg>\n");
}

fs::path UpdateWorld::make_package(const fs::path& folder, const std::string& name) const {
    fs::path out = www_ / name;
    // -C keeps the archive's names relative to `folder`. All four entries must exist there or tar
    // fails.
    run_tool({"tar", "-czf", out.string(), "-C", folder.string(), "tallowbrook", "libtallowbrook-desktop.so",
              "libtallowbrook-shell.so", "icons"});
    return out;
}

void UpdateWorld::publish(const std::string& version, const std::string& package_url,
                          const std::string& signature, const std::string& notes) const {
    utsname names{};
    ::uname(&names);
    // The package is listed under this machine's own architecture, "linux-x86_64" for instance.
    Json manifest = {
        {"version", version},
        {"date", "2026-11-02T09:00:00Z"},
        {"notes", notes},
        {"packages",
         {{std::string("linux-") + names.machine, {{"url", package_url}, {"signature", signature}}}}}};
    // This path must match the one in manifest_url(). Publishing again replaces the manifest.
    write_text(www_ / "downloads/tallowbrook/current/latest.json", json_pretty(manifest));
}
