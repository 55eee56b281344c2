#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A file of the phone web app.
struct PhoneAsset {
    std::string bytes;
    std::string mime;
};

// How the gateway reaches the rest of the application. One shared instance whose operations may be
// called from any task at the same time.
class PhoneHost {
public:
    virtual ~PhoneHost() = default;
    // A file of the phone web app by its path below the site root ("assets/app.js"), or none.
    virtual std::optional<PhoneAsset> host_asset(std::string_view path) const = 0;
    // Tells the desktop's Phone panel to read the phone state again.
    virtual void host_changed() const = 0;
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
