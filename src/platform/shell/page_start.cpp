// The answers the main page reads first, served inside index.html: the page's first frame then waits
// for no round trip to the program, which reaches a page still busy with its first styles late.
#include "platform/shell/parts.hpp"

#include <array>
#include <mutex>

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

struct Gathering {
    std::mutex lock;
    Json answers = Json::object();
    size_t left = start_commands.size();
    std::string page;
    std::function<void(std::string)> done;

    // True for the last answer.
    bool take(const char* name, const Result<ReplyValue>& result) {
        std::lock_guard guard(lock);
        answers[name] = page_answer(result);
        return --left == 0;
    }
    std::string filled() {
        std::string body = page;
        size_t at = body.find(start_slot);
        body.insert(at + start_slot.size() - std::string_view("</script>").size(), script_safe(answers));
        return body;
    }
};

gboolean finish_on_main(gpointer data) {
    auto* gathering = static_cast<std::shared_ptr<Gathering>*>(data);
    (*gathering)->done((*gathering)->filled());
    return G_SOURCE_REMOVE;
}

void forget(gpointer data) { delete static_cast<std::shared_ptr<Gathering>*>(data); }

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

void fill_start_slot(const ShellHost& host, std::string page, std::function<void(std::string)> done) {
    auto gathering = std::make_shared<Gathering>();
    gathering->page = std::move(page);
    gathering->done = std::move(done);
    for (const char* name : start_commands) {
        host.invoke(name, Json::object(), [gathering, name](Result<ReplyValue> result) {
            if (gathering->take(name, result))
                g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, finish_on_main,
                                           new std::shared_ptr<Gathering>(gathering), forget);
        });
    }
}
