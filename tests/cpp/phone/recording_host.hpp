/*
 * Answers the gateway with fixed values and appends what it is asked to lists in memory. The
 * interface's methods are const, so the recording members are mutable. One mutex guards the lists
 * and the change count is atomic, so calls may come from several threads; a test that reads a list
 * while the gateway still runs has to take the same lock.
 */
#pragma once

// A PhoneHost for tests of the gateway: it records what the gateway asks of the desktop, and keeps
// relayed requests without ever answering them.
#include "phone/shared/host.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

class RecordingHost : public PhoneHost {
public:
    // The bytes are copied out of the caller's view, and the steady clock lets a test measure the
    // gap between two writes.
    struct Write {
        std::string tab;
        std::string bytes;
        std::chrono::steady_clock::time_point at;
    };

    std::optional<PhoneAsset> host_asset(std::string_view) const override { return std::nullopt; }
    PhoneChatPage host_chat(const std::string&, unsigned) const override { return {}; }
    Result<void> host_console_write(const std::string& tab, std::string_view bytes) const override {
        std::lock_guard guard(lock);
        writes.push_back({tab, std::string(bytes), std::chrono::steady_clock::now()});
        return {};
    }
    Result<std::string> host_push_key() const override { return std::string("KEY"); }
    void host_fit(const std::string& tab, std::optional<PhoneFitSize> size) const override {
        std::lock_guard guard(lock);
        // For tab "t1", 80 by 24 is kept as "t1 80x24" and no size as "t1 none".
        fits.push_back(size ? tab + " " + std::to_string(size->first) + "x" + std::to_string(size->second)
                            : tab + " none");
    }
    void host_request(const std::string& cmd, Json args, PhoneAnswer answer) const override {
        std::lock_guard guard(lock);
        // Both lists grow under one lock, so answers[i] belongs to requests[i].
        requests.push_back({cmd, std::move(args)});
        answers.push_back(std::move(answer));
    }
    void host_changed() const override { changed++; }
    void host_did(const std::string& phone, const std::string& what, Json detail) const override {
        std::lock_guard guard(lock);
        did.push_back({{"phone", phone}, {"what", what}, {"detail", std::move(detail)}});
    }
    std::string host_computer_name() const override { return "testbox"; }

    mutable std::mutex lock;
    mutable std::vector<Write> writes;
    mutable std::vector<std::string> fits;
    mutable std::vector<std::pair<std::string, Json>> requests;
    mutable std::vector<PhoneAnswer> answers;
    mutable std::vector<Json> did;
    mutable std::atomic<int> changed{0};
};
