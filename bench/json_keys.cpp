// A 100,000-key body, as an attacker would post it: the bounded parser of outside input beside a
// plain parse of the same bytes (nlohmann's json with std::map), and beside the ordered_json parse
// the servers used before.
#include "support.hpp"

#include "core/json.hpp"

#include <cstdio>
#include <limits>

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    std::string body = "{\"hook_event_name\":\"PermissionRequest\"";
    for (int i = 0; i < 100000; ++i)
        body += ",\"key" + std::to_string(i) + "\":" + std::to_string(i);
    body += "}";
    std::printf("body: %zu bytes, 100,001 keys\n", body.size());

    Summary plain = summarize(time_runs(runs, [&] {
        size_t keys = nlohmann::json::parse(body).size();
        (void)keys;
    }));
    print_summary("plain parse (json, std::map)", plain);
    Summary refused = summarize(time_runs(runs, [&] { (void)json_parse_bounded(body); }));
    print_summary("bounded parse (refused at 65,536 keys)", refused);
    JsonLimits unlimited;
    unlimited.max_keys = std::numeric_limits<size_t>::max();
    Summary whole = summarize(time_runs(runs, [&] { (void)json_parse_bounded(body, unlimited); }));
    print_summary("bounded parse, no key limit (built whole)", whole);
    Summary ordered = summarize(time_runs(1, [&] {
        size_t keys = Json::parse(body).size();
        (void)keys;
    }));
    print_summary("ordered_json parse (before), one run", ordered);
    std::printf("ratio bounded/plain (p50): refused %.2f, built whole %.2f; ordered/plain %.1f\n",
                refused.p50 / plain.p50, whole.p50 / plain.p50, ordered.p50 / plain.p50);
}
