/*
 * Decides which web app files may be served, works out the computer's name, and refuses phone
 * commands while no dispatcher is installed.
 */
#include "phone/shared/host.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"

#include <cstdlib>
#include <unistd.h>

std::optional<PhoneAsset>
phone_asset(std::string_view path, const std::function<std::optional<PhoneAsset>(std::string_view)>& lookup) {
    bool allowed = path == "phone.html" || path == "phone-sw.js" || path.starts_with("assets/") ||
                   path.starts_with("phone/");
    if (!allowed)
        return std::nullopt;
    auto asset = lookup("/" + std::string(path));
    // Guards against a lookup that answers an unknown path with a page: HTML found for
    // "assets/gone.js" gives none.
    if (!asset || (asset->mime.starts_with("text/html") && !path.ends_with(".html")))
        return std::nullopt;
    return asset;
}

std::string pick_computer_name(const char* computername, const char* hostname,
                               const std::string& system_name) {
    // HOSTNAME counts only when COMPUTERNAME is not set at all (or not text).
    const char* chosen = computername && is_valid_utf8(computername) ? computername : hostname;
    std::string name;
    if (chosen && is_valid_utf8(chosen) && !is_blank(chosen))
        name = chosen;
    else if (std::string trimmed = trim_white_space(utf8_lossy(system_name)); !trimmed.empty())
        name = trimmed;
    else
        name = "this computer";
    return std::string(utf8_prefix(name, 60));
}

std::string computer_name() {
    // Initialised once, even when several threads make the first call together; later changes to
    // the environment have no effect.
    static const std::string name = [] {
        char buffer[256] = {};
        std::string system_name;
        // The last byte is held back and stays zero, so a name that fills the buffer still ends.
        if (::gethostname(buffer, sizeof buffer - 1) == 0)
            system_name = buffer;
        return pick_computer_name(std::getenv("COMPUTERNAME"), std::getenv("HOSTNAME"), system_name);
    }();
    return name;
}

void phone_request_refused(const std::string&, Json, PhoneAnswer answer) {
    answer(fail(std::string(phone_refused_text)));
}
