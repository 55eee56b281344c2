// What a phone may start a session from: folders inside the workspaces, and the page's templates
// whose folder lies inside them.
#include "core/applog.hpp"
#include "core/paths.hpp"
#include "core/utf8.hpp"
#include "phone/shared/gateway_shared.hpp"
#include "phone/words/phone_args.hpp"
#include "phone/words/words.hpp"
#include "phone/words/workspace.hpp"
#include "transcripts/workspaces.hpp"

#include <unordered_set>

namespace {

// Counts the places accepted, not the candidates looked at.
constexpr size_t places_max = 80;

// The folder's key lies in the root's key: the root itself or below it.
bool holds(std::string_view root, std::string_view folder) {
    // An empty root would be a prefix of every path, so it holds nothing.
    if (root.empty())
        return false;
    if (root == folder)
        return true;
    // "/" needs its own case: the test below looks for a slash right after the root, and in
    // "/work" that position holds "w".
    if (root == "/")
        return folder.starts_with("/");
    // The slash after the root keeps siblings apart: "/work/app" holds "/work/app/ui" but not
    // "/work/apple", where the next character is "l".
    return folder.size() > root.size() && folder.starts_with(root) && folder[root.size()] == '/';
}

// The place of a folder below the longest root that holds it (of equally long ones the last).
std::optional<Json> place_of(const std::string& path, const std::vector<std::string>& roots) {
    // Keys are only for comparing; the place keeps `path` as it was received.
    std::string key = path_forward_slashes(path);
    std::optional<std::string> best;
    for (const std::string& root : roots) {
        std::string root_key = path_forward_slashes(root);
        if (holds(root_key, key) && (!best || root_key.size() >= best->size()))
            best = std::move(root_key);
    }
    if (!best)
        return std::nullopt;
    // The workspace is named by the root's last part. With roots "/work" and "/work/web", the path
    // "/work/web/ui/src" gets ws "web" and folder "ui/src". A root without a slash gives its whole
    // text, since `npos + 1` is 0, and the root "/" gives an empty name.
    std::string ws = best->substr(best->find_last_of('/') + 1);
    std::string below;
    // Stays empty when the folder is the root itself. Below "/" only one character is cut, because
    // that root is its own separator; elsewhere the root and the slash after it go.
    if (key.size() > best->size())
        below = key.substr(*best == "/" ? 1 : best->size() + 1);
    Json place = Json::object();
    place["path"] = path;
    place["ws"] = ws;
    place["folder"] = below;
    return place;
}

// A page entry's folder: its text, else empty (also for an entry that is no object).
std::string folder_of(const Json& entry) {
    return entry.is_object() ? phone_arg_text(entry, "folder") : std::string();
}

Json member_or_null(const Json& entry, const char* key) {
    if (!entry.is_object())
        return nullptr;
    auto found = entry.find(key);
    return found != entry.end() ? *found : Json(nullptr);
}

// The first entry with this id, skipping entries that are no objects or whose id is not text. The
// pointer leads into `answer`, so it is good only as long as `answer` lives.
const Json* template_with_id(const Json& answer, std::string_view id) {
    if (!answer.is_array())
        return nullptr;
    for (const Json& entry : answer) {
        const Json* own = entry.is_object() && entry.contains("id") ? &entry["id"] : nullptr;
        if (own && own->is_string() && own->get_ref<const std::string&>() == id)
            return &entry;
    }
    return nullptr;
}

} // namespace

PhoneStep phone_places(const PhoneCall& call) {
    std::vector<std::string> candidates = call.roots;
    for (std::string& folder : project_folders_body(call.desk->projects_dir))
        candidates.push_back(std::move(folder));
    // Each check reads the roots of now; the places are named after those the request came with.
    std::vector<std::string> roots_now = call.desk->gateway->roots();
    std::unordered_set<std::string> seen;
    Json places = Json::array();
    for (const std::string& candidate : candidates) {
        if (places.size() >= places_max)
            break;
        // Marked as seen before the folder check, so a folder listed twice is examined once even
        // when it is refused. Roots come first among the candidates, so a root's own spelling of a
        // path wins over that of a project folder.
        if (!seen.insert(path_forward_slashes(candidate)).second)
            continue;
        if (!phone_workspace_folder(roots_now, candidate))
            continue;
        // A folder that lies only in a root added since the request came in has no place here and
        // is left out.
        if (auto place = place_of(candidate, call.roots))
            places.push_back(std::move(*place));
    }
    return Result<Json>(std::move(places));
}

PhoneStep phone_templates(const PhoneCall& call) {
    auto desk = call.desk;
    // The continuation runs after this call has returned, so it holds the desk itself and not
    // `call`. It reads the roots when the answer arrives, which judges the folders by the
    // workspaces of that moment.
    return PageRelay{"templates", Json::object(), [desk](const Json& answer) -> PhoneStep {
                         Json offers = Json::array();
                         if (!answer.is_array())
                             return Result<Json>(std::move(offers));
                         std::vector<std::string> roots = desk->gateway->roots();
                         for (const Json& entry : answer) {
                             if (!phone_workspace_folder(roots, folder_of(entry)))
                                 continue;
                             Json offer = Json::object();
                             // Only these four members reach the phone, with null for a missing
                             // one; the folder is used for the check and not passed on.
                             for (const char* key : {"id", "name", "summary", "prompt"})
                                 offer[key] = member_or_null(entry, key);
                             offers.push_back(std::move(offer));
                         }
                         return Result<Json>(std::move(offers));
                     }};
}

PhoneStep phone_start_from_template(const PhoneCall& call, std::string id) {
    auto desk = call.desk;
    // Cut before the first relay, so the continuation carries no more text than the limit allows.
    std::string prompt(utf8_prefix(phone_arg_text(call.args, "prompt"), phone_prompt_max));
    // Asks the page for its templates anew instead of relying on a list the phone got earlier. The
    // start is a second relay, made only once the template is found and its folder passes the
    // check.
    return PageRelay{"templates", Json::object(),
                     [desk, id = std::move(id), prompt = std::move(prompt)](const Json& answer) -> PhoneStep {
                         const Json* entry = template_with_id(answer, id);
                         if (!entry)
                             return Result<Json>(fail("That template is not on the computer any more."));
                         if (!phone_workspace_folder(desk->gateway->roots(), folder_of(*entry)))
                             return Result<Json>(
                                 fail("That template starts in a folder outside your workspaces."));
                         log_info("phone: a session is started from a phone, by a template");
                         Json args = Json::object();
                         args["template"] = id;
                         args["prompt"] = prompt;
                         // The null continuation makes the page's answer to the start the phone's
                         // answer.
                         return PageRelay{"start", std::move(args), nullptr};
                     }};
}
