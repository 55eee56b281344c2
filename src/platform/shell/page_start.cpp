// The answers the main page reads first, served inside index.html: the page's first frame then waits
// for no round trip to the program, which reaches a page still busy with its first styles late.
#include "platform/shell/parts.hpp"

#include <array>
#include <mutex>
#include <utility>

namespace {

constexpr std::string_view start_slot = R"(<script type="application/json" id="tb-start"></script>)";
constexpr std::array<const char*, 3> start_commands = {"app_info", "store_load", "sessions_running"};

// Text that cannot end the script element it stands in, nor open a comment there.
std::string script_safe(const Json& value) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string safe;
    safe.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '<':
            safe += "\\u003c";
            break;
        case '>':
            safe += "\\u003e";
            break;
        case '&':
            safe += "\\u0026";
            break;
        default:
            safe += c;
        }
    }
    return safe;
}

// The page is held this long at most: an answer that has not come by then the page asks for itself,
// so a read that hangs (a data folder that does not answer) never leaves the window without a page.
constexpr guint answers_limit_ms = 1000;

struct Gathering {
    std::mutex lock;
    Json answers = Json::object();
    size_t left = start_commands.size();
    // On the main thread only.
    std::string page;
    std::function<void(std::string)> done;

    // True for the last answer.
    bool take(const char* name, const Result<ReplyValue>& result) {
        std::lock_guard guard(lock);
        answers[name] = page_answer(result);
        return --left == 0;
    }

    // Once, on the main thread: the page with the answers in hand.
    void serve() {
        auto finish = std::exchange(done, nullptr);
        if (!finish)
            return;
        std::string in_hand;
        {
            std::lock_guard guard(lock);
            in_hand = script_safe(answers);
        }
        std::string body = std::move(page);
        size_t at = body.find(start_slot);
        body.insert(at + start_slot.size() - std::string_view("</script>").size(), in_hand);
        finish(std::move(body));
    }
};

} // namespace

Json page_answer(const Result<ReplyValue>& result) {
    Json answer = Json::object();
    answer["ok"] = result.has_value();
    if (result)
        answer["result"] = result->tree();
    else
        answer["error"] = result.error();
    return answer;
}

bool has_start_slot(std::string_view page) { return page.find(start_slot) != std::string_view::npos; }

void fill_start_slot(const ShellHost& host, std::string page, StoredPageSeen stored_seen,
                     std::function<void(std::string)> done) {
    auto gathering = std::make_shared<Gathering>();
    gathering->page = std::move(page);
    gathering->done = std::move(done);
    post_to_main([gathering] { gathering->serve(); }, answers_limit_ms);
    for (const char* name : start_commands) {
        host.invoke(name, Json::object(), [gathering, name, stored_seen](Result<ReplyValue> result) {
            if (result && std::string_view(name) == "store_load")
                post_to_main([stored_seen, stored = result->tree()] { stored_seen(stored); });
            if (gathering->take(name, result))
                post_to_main([gathering] { gathering->serve(); });
        });
    }
}
