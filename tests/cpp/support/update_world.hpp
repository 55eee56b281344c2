#pragma once

#include "support/node_server.hpp"

#include <filesystem>
#include <string>

// A minisign key pair without a password, made by the minisign program.
struct SigningKey {
    std::filesystem::path pub;
    std::filesystem::path sec;
    std::string setting; // Base64 of the public-key file, as the program takes it
};
SigningKey make_signing_key(const std::filesystem::path& folder, const std::string& name);

// The .minisig text of `file`; `legacy` signs the file itself rather than its BLAKE2b-512.
std::string sign_file(const SigningKey& key, const std::filesystem::path& file,
                      const std::string& trusted_comment, bool legacy = false);

// A release server of the test's own: a test CA (given to curl through CURL_CA_BUNDLE and
// SSL_CERT_FILE), an https server on 127.0.0.1 serving www(), packages and the manifest.
class UpdateWorld {
public:
    explicit UpdateWorld(const std::filesystem::path& work);
    UpdateWorld(const UpdateWorld&) = delete;
    UpdateWorld& operator=(const UpdateWorld&) = delete;

    bool ready() const { return port_ > 0; }
    std::string url(const std::string& path) const;
    const std::filesystem::path& www() const { return www_; }
    const std::filesystem::path& ca() const { return ca_; }

    // Program files whose contents all carry `mark`: tallowbrook, libtallowbrook-shell.so, icons/.
    static void make_program(const std::filesystem::path& folder, const std::string& mark);
    // www()/<name>: the program files of `folder`, as tar.gz.
    std::filesystem::path make_package(const std::filesystem::path& folder, const std::string& name) const;
    // Publishes the manifest at "/downloads/tallowbrook/current/latest.json".
    void publish(const std::string& version, const std::string& package_url, const std::string& signature,
                 const std::string& notes = "") const;
    std::string manifest_url() const { return url("/downloads/tallowbrook/current/latest.json"); }

private:
    std::filesystem::path www_;
    std::filesystem::path ca_;
    NodeServer server_;
    int port_ = 0;
};
