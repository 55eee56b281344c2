#pragma once

#include "core/json.hpp"
#include "core/result.hpp"
#include "phone/shared/host_request.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// A file of the phone web app.
struct PhoneAsset {
    std::string bytes;
    std::string mime;
};

// A session's latest chat messages as the phone shows them, oldest first, and whether older ones exist.
struct PhoneChatPage {
    Json msgs = Json::array();
    bool more = false;
};

// A console size a phone asked for: columns, rows.
using PhoneFitSize = std::pair<uint16_t, uint16_t>;

// How the gateway reaches the rest of the application. One shared instance whose operations may be
// called from any task at the same time.
class PhoneHost {
public:
    virtual ~PhoneHost() = default;
    // A file of the phone web app by its path below the site root ("assets/app.js"), or none.
    virtual std::optional<PhoneAsset> host_asset(std::string_view path) const = 0;
    // The latest `limit` chat messages of a session; an unknown session gives an empty page.
    virtual PhoneChatPage host_chat(const std::string& session, unsigned limit) const = 0;
    // Types into the console of that tab; the error is the sentence the phone shows.
    virtual Result<void> host_console_write(const std::string& tab, std::string_view bytes) const = 0;
    // The Web Push application-server key as the browsers take it, or why there is none.
    virtual Result<std::string> host_push_key() const = 0;
    // Pins that console at a phone's size; none gives it back its own.
    virtual void host_fit(const std::string& tab, std::optional<PhoneFitSize> size) const = 0;
    // A command the gateway does not answer itself (host_request.hpp).
    virtual void host_request(const std::string& cmd, Json args, PhoneAnswer answer) const = 0;
    // Tells the desktop's Phone panel to read the phone state again.
    virtual void host_changed() const = 0;
    // Tells the desktop window what a phone did (its Activity list).
    virtual void host_did(const std::string& phone, const std::string& what, Json detail) const = 0;
    // The computer's name: worked out once, never empty.
    virtual std::string host_computer_name() const = 0;
};

// Only "phone.html", "phone-sw.js" and paths under "assets/" or "phone/" are answered, each looked
// up exactly by `lookup` (an absolute path, "/phone.html"), and an HTML file only under a name that
// ends in ".html": a missing file is never answered with a page.
std::optional<PhoneAsset>
phone_asset(std::string_view path, const std::function<std::optional<PhoneAsset>(std::string_view)>& lookup);

// The computer's name from COMPUTERNAME (when set), else HOSTNAME, else the system's host name, else
// "this computer"; its first 60 characters.
std::string pick_computer_name(const char* computername, const char* hostname,
                               const std::string& system_name);
// pick_computer_name of this process's environment and gethostname(), worked out on the first call.
std::string computer_name();
