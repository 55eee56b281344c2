/*
 * Finds out whether the phone address leads back to this application, and words the result for the
 * panel. phone_address_test() first refuses addresses that cannot work, then has curl fetch the
 * greeting, and judge_greeting() compares the computer name in it with ours. Every failure becomes
 * a result with ok false and a sentence, not an error.
 */
#include "phone/panel/address_check.hpp"

#include "core/json.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "phone/pairing/address.hpp"

namespace {

// Given both to curl and to the process runner.
constexpr size_t answer_cap = 65536;
// curl limits itself to 10 s; this only stops a curl that does not.
constexpr uint64_t backstop_seconds = 15;
constexpr size_t other_name_length = 40;

AddressTestResult outcome(bool ok, std::string text) { return {ok, std::move(text)}; }

// Used for any failed curl run, so the text names the likeliest cause and not the exact one.
AddressTestResult no_answer() {
    return outcome(false, "The address does not answer. Is Tailscale connected on this computer? The first "
                          "time, Tailscale needs up to a minute to prepare the address.");
}

AddressTestResult judge_greeting(const std::string& body, const std::string& computer_name) {
    auto greeting = json_parse_bounded(body);
    // Points into greeting, so it is valid only while greeting lives and is not changed.
    const Json* pc = nullptr;
    // The body may come from any server, so each level's type is checked before it is read.
    if (greeting && greeting->is_object()) {
        auto found = greeting->find("pc");
        if (found != greeting->end() && found->is_string())
            pc = &*found;
    }
    if (!pc)
        return outcome(false, "The address answers, but not with Tallowbrook: something else is set up there "
                              "in Tailscale.");
    auto version = greeting->find("version");
    const std::string& name = pc->get_ref<const std::string&>();
    if (name == computer_name && version != greeting->end() && version->is_string())
        return outcome(true, "The address answers and reaches this Tallowbrook. A phone on your Tailscale "
                             "network can open it.");
    // The name comes from the other side and can be long, so only its first 40 characters are
    // shown.
    return outcome(false, "The address reaches Tallowbrook on another computer (" +
                              std::string(utf8_prefix(name, other_name_length)) + ").");
}

} // namespace

AddressTestResult phone_address_test(const std::string& address, const std::string& computer_name) {
    // An empty address ends here too. The prefix also keeps curl from taking the URL for an option
    // or using another scheme, such as file.
    if (!starts_with(address, "https://") && !starts_with(address, "http://"))
        return outcome(false, "There is no address yet. Switch Phone access on first.");
    // It would answer from here, and say it reaches this Tallowbrook, but a phone reaches only itself there.
    if (address_leads_here(address))
        return outcome(false, "This address leads to this computer itself, so no phone can open it: use the "
                              "address Tailscale gives (Advanced, Use Tailscale's).");
    // Slashes at the end are dropped so that the path is joined with exactly one.
    std::string url = address;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    url += "/api/hello";

    auto curl = find_executable("curl");
    if (!curl)
        return outcome(false, "curl was not found on this computer; it is what asks the address.");
    // curl's --max-filesize does not stop an answer without a length (chunked): the cap does.
    TimedRun run = run_with_timeout(
        *curl, {"-q", "-g", "-sS", "-m", "10", "--max-filesize", std::to_string(answer_cap), url},
        backstop_seconds, answer_cap);
    if (!run.ok)
        return no_answer();
    return judge_greeting(run.stdout_text, computer_name);
}
