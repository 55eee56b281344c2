/*
 * Drives the tailscale command line to learn whether this computer is reachable through it, and to
 * add or remove the Serve entry that forwards port 443 to the gateway. A look runs the status
 * command first and asks about Serve only once the backend is running with a usable address.
 * Set-up takes a look, changes something only if port 443 is free, then looks again and trusts
 * that second look. Removal also checks ownership first. No state is kept between calls: each one
 * finds the program and asks again, waiting for the commands it runs.
 */
#include "phone/tailscale/tailscale.hpp"

#include "core/applog.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "phone/pairing/address.hpp"

namespace {

// The https address of Tailscale's login site, as its set-up messages name its pages.
constexpr std::string_view tailscale_login_prefix = "https://login.tailscale.com/";
constexpr uint64_t look_seconds = 6;
constexpr uint64_t change_seconds = 8;
constexpr size_t other_length = 80;

// Tailscale prints warnings (a client and daemon of different versions) on standard error: only
// standard output is read, or a warning would hide a good document.
std::optional<Json> run_for_json(const std::string& program, const std::vector<std::string>& args) {
    TimedRun run = run_with_timeout(program, args, look_seconds);
    auto parsed = json_parse_bounded(run.stdout_text);
    if (!parsed)
        return std::nullopt;
    return std::move(*parsed);
}

// Gives null for a non-object, an absent key or another type, so lookups can be chained without
// checks. The pointer points into object and must not outlive it.
const Json* member(const Json& object, const char* key, Json::value_t type) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    if (found == object.end() || found->type() != type)
        return nullptr;
    return &*found;
}

std::optional<std::string> text_member(const Json& object, const char* key) {
    const Json* value = member(object, key, Json::value_t::string);
    return value ? std::optional(value->get<std::string>()) : std::nullopt;
}

// Strips any run of the given characters, in whatever order they stand; a text made only of them
// becomes empty.
std::string without_trailing(std::string text, std::string_view characters) {
    while (!text.empty() && characters.find(text.back()) != std::string_view::npos)
        text.pop_back();
    return text;
}

std::optional<std::string> sign_in_url(const Json& status) {
    auto url = text_member(status, "AuthURL");
    if (url && url->size() >= 8 && starts_with(*url, "https://"))
        return url;
    return std::nullopt;
}

std::optional<std::string> phone_address(const Json& status) {
    const Json* self = member(status, "Self", Json::value_t::object);
    // DNS names may be written with a final root dot, so "pc.example.ts.net." becomes
    // "pc.example.ts.net". It goes before the test below, or a bare "pc." would pass as a name
    // with a domain.
    std::string name = without_trailing(self ? text_member(*self, "DNSName").value_or("") : "", ".");
    std::string address = https_address_normalize(name);
    if (address.empty() || name.find('.') == std::string::npos)
        return std::nullopt;
    return address;
}

// What port 443's "/" handler of one "Web" entry hands requests to; none without such a handler.
std::optional<std::string> handler_text(const Json& entry) {
    // Proxy is tried before Path, and Path before Text. For a fixed text only that label is
    // returned, not the content.
    const Json* handlers = member(entry, "Handlers", Json::value_t::object);
    const Json* root = handlers ? member(*handlers, "/", Json::value_t::object) : nullptr;
    if (!root)
        return std::nullopt;
    if (auto proxy = text_member(*root, "Proxy"))
        return proxy;
    if (auto path = text_member(*root, "Path"))
        return path;
    if (text_member(*root, "Text"))
        return "a fixed text";
    return std::nullopt;
}

// Sorts the output of a failed set-up into a problem word. A login page link decides first and is
// also handed back through url, without the punctuation that ends its sentence. Otherwise
// lower-cased phrases are tried in order, so a message with both "enable" and "https" gives
// "https" even if it mentions "sudo" too. url is left alone when no link is found.
std::string setup_problem(const std::string& output, std::optional<std::string>& url) {
    for (std::string_view piece : split_words(output))
        if (starts_with(piece, tailscale_login_prefix)) {
            url = without_trailing(std::string(piece), "),.");
            return "https";
        }
    std::string lower = to_lower_ascii(output);
    auto holds = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
    if (holds("not enabled on your tailnet") || (holds("https") && holds("enable")))
        return "https";
    if (holds("denied") || holds("operator") || holds("sudo"))
        return "rights";
    return "failed";
}

Json optional_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

} // namespace

std::optional<std::string> locate_tailscale() { return find_executable("tailscale"); }

std::optional<Json> tailscale_status_document() {
    auto program = locate_tailscale();
    if (!program)
        return std::nullopt;
    return run_for_json(*program, {"status", "--json"});
}

ServeReading read_serve_status(const std::string& output, uint16_t port) {
    auto parsed = json_parse_bounded(output);
    const Json* web = parsed ? member(*parsed, "Web", Json::value_t::object) : nullptr;
    if (!web)
        return {};
    std::optional<std::string> handler;
    for (const auto& [key, entry] : web->items()) {
        // The keys end in the port, so the host part is ignored. An entry without a usable "/"
        // handler is passed over, and the first one that has it decides.
        if (!ends_with(key, ":443") || !entry.is_object())
            continue;
        handler = handler_text(entry);
        if (handler)
            break;
    }
    if (!handler)
        return {};
    std::string target = without_trailing(*handler, "/");
    std::string port_text = std::to_string(port);
    if (target == "http://127.0.0.1:" + port_text || target == "http://localhost:" + port_text ||
        target == "127.0.0.1:" + port_text)
        return {"ours", std::nullopt};
    return {"other", std::string(utf8_prefix(*handler, other_length))};
}

TailscaleLink tailscale_status(uint16_t port) {
    TailscaleLink link;
    auto program = locate_tailscale();
    if (!program)
        return link;
    // The program exists, so "stopped" now stands for every early return below until a better
    // state is proved.
    link.state = "stopped";
    auto status = run_for_json(*program, {"status", "--json"});
    if (!status || !status->is_object())
        return link;

    auto url = sign_in_url(*status);
    auto address = phone_address(*status);
    std::string backend = text_member(*status, "BackendState").value_or("");
    if (backend == "NeedsLogin" || backend == "NeedsMachineAuth") {
        link.state = "signin";
        link.url = url;
        return link;
    }
    // A running backend without a usable address also stays "stopped", since "ready" promises an
    // address.
    if (backend != "Running" || !address) {
        link.url = url;
        return link;
    }
    link.state = "ready";
    link.address = address;
    // Serve is asked about only here, so in any other state serve keeps its default "none", which
    // then does not mean that port 443 is free.
    TimedRun serve = run_with_timeout(*program, {"serve", "status", "--json"}, look_seconds);
    auto reading = read_serve_status(serve.stdout_text, port);
    link.serve = reading.serve;
    link.other = reading.other;
    return link;
}

// Can hold its caller for long: two looks of two commands each and one change have limits adding
// up to 4 * 6 + 8 = 32 seconds.
TailscaleLink tailscale_serve_setup(uint16_t port, bool setup_allowed, bool gateway_running) {
    TailscaleLink first = tailscale_status(port);
    if (!setup_allowed || !gateway_running)
        return first;
    // A setup that points elsewhere, or one that is already ours, is never touched.
    if (first.state != "ready" || first.serve != "none")
        return first;
    auto program = locate_tailscale();
    if (!program)
        return first;

    TimedRun setup = run_with_timeout(*program, {"serve", "--bg", std::to_string(port)}, change_seconds);
    // Success is judged by what Serve reports afterwards; the command's own result only reaches
    // the log line.
    TailscaleLink second = tailscale_status(port);
    if (second.serve == "ours") {
        log_info("phone: Tailscale Serve now hands this computer's address to the gateway");
        return second;
    }
    std::optional<std::string> url;
    second.problem = setup_problem(setup.output, url);
    // Replaces whatever link the second look found, and clears it when the set-up output named
    // none.
    second.url = url;
    log_warn("phone: Tailscale Serve could not be set up (" + *second.problem +
             ", ended well: " + (setup.ok ? "true" : "false") + ")");
    return second;
}

void remove_tailscale_serve(uint16_t port) {
    auto program = locate_tailscale();
    if (!program)
        return;
    // Serve is asked directly, without requiring the "ready" state, so an entry of ours can be
    // removed while signed out too.
    TimedRun serve = run_with_timeout(*program, {"serve", "status", "--json"}, look_seconds);
    // Also stops here when the output cannot be read, since that reads as "none"; another
    // program's entry on port 443 stays.
    if (read_serve_status(serve.stdout_text, port).serve != "ours")
        return;
    TimedRun off = run_with_timeout(*program, {"serve", "--https=443", "off"}, change_seconds);
    log_info(std::string("phone: Tailscale Serve setup removed (") +
             (off.ok ? "done" : "it did not confirm") + ")");
}

Json tailscale_link_json(const TailscaleLink& link) {
    Json out = Json::object();
    out["state"] = link.state;
    out["address"] = optional_json(link.address);
    out["serve"] = link.serve;
    out["other"] = optional_json(link.other);
    out["url"] = optional_json(link.url);
    out["problem"] = optional_json(link.problem);
    return out;
}
