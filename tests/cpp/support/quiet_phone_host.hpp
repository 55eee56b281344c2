#pragma once

#include "phone/shared/host.hpp"
#include "phone/shared/host_request.hpp"

#include <string>

// A desktop that serves no files, has no consoles and refuses every relayed request: enough for a
// gateway whose phones only need to connect and listen.
class QuietPhoneHost : public PhoneHost {
public:
    explicit QuietPhoneHost(std::string name = "testbox") : name_(std::move(name)) {}

    std::optional<PhoneAsset> host_asset(std::string_view) const override { return std::nullopt; }
    PhoneChatPage host_chat(const std::string&, unsigned) const override { return {}; }
    Result<void> host_console_write(const std::string&, std::string_view) const override { return {}; }
    Result<std::string> host_push_key() const override { return fail("none"); }
    void host_fit(const std::string&, std::optional<PhoneFitSize>) const override {}
    void host_request(const std::string& cmd, Json args, PhoneAnswer answer) const override {
        phone_request_refused(cmd, std::move(args), std::move(answer));
    }
    void host_changed() const override {}
    void host_did(const std::string&, const std::string&, Json) const override {}
    std::string host_computer_name() const override { return name_; }

private:
    std::string name_;
};
