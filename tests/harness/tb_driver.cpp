// tb-driver: the real application set-up behind a headless shell, spoken to in JSON lines.
//   in:  {"id": N, "cmd": "name", "args": {...}}
//   out: {"ready": true, "startup_error": ...}, {"id": N, "ok": true, "result": ...},
//        {"id": N, "ok": false, "error": "..."}, {"event": "name", "payload": ...}
// Synchronous commands run on the main thread, asynchronous ones on the runtime. At the end of
// stdin the driver waits for the calls still running, then quits as the application does.
#include "app/dispatch.hpp"
#include "app/limits.hpp"
#include "app/quit.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "core/json.hpp"
#include "core/reply_value.hpp"
#include "core/runtime.hpp"
#include "headless_shell.hpp"
#include "platform/folders.hpp"

#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace {

std::mutex output_lock;

// One line of output from its pieces, so a large written answer is copied nowhere on the way.
void print_line(std::initializer_list<std::string_view> pieces) {
    std::lock_guard guard(output_lock);
    for (std::string_view piece : pieces)
        std::fwrite(piece.data(), 1, piece.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void print_line(const Json& line) { print_line({json_dump(line)}); }

void print_answer(const Json& id, const Result<ReplyValue>& result) {
    Json line = Json::object();
    line["id"] = id;
    line["ok"] = result.has_value();
    if (!result) {
        line["error"] = result.error();
        print_line(line);
        return;
    }
    std::string head = json_dump(line);
    head.back() = ',';
    head += R"("result":)";
    if (const std::string* text = result->text()) {
        print_line({head, *text, "}"});
        return;
    }
    result->append_to(head);
    print_line({head, "}"});
}

struct Driver {
    std::shared_ptr<HeadlessShell> shell;
    std::shared_ptr<Runtime> runtime;
    std::unique_ptr<Dispatcher> dispatcher;
    std::shared_ptr<AppState> state;
    std::atomic<int> pending{0};
    bool input_closed = false; // main thread only

    void quit_when_idle() {
        if (input_closed && pending.load() == 0) {
            if (state)
                quit_application(*state, "");
            shell->quit(0);
        }
    }

    void finish_call(const Json& id, const Result<ReplyValue>& result) {
        print_answer(id, result);
        pending.fetch_sub(1);
        shell->run_on_main([this] { quit_when_idle(); });
    }

    void handle_line(const std::string& text) {
        auto parsed = json_parse_bounded(text);
        if (!parsed || !parsed->is_object()) {
            print_answer(nullptr, fail("driver: not a JSON object: " + text));
            return;
        }
        Json id = parsed->value("id", Json());
        auto cmd = parsed->find("cmd");
        if (cmd == parsed->end() || !cmd->is_string()) {
            print_answer(id, fail("driver: a line must name a command"));
            return;
        }
        std::string name = cmd->get<std::string>();
        Json args = parsed->contains("args") ? (*parsed)["args"] : Json::object();
        pending.fetch_add(1);
        bool handled = dispatcher->dispatch(
            name, std::move(args), [this, id](Result<ReplyValue> result) { finish_call(id, result); });
        if (!handled)
            finish_call(id, fail(command_not_found(name)));
    }
};

} // namespace

int main(int argc, char** argv) {
    Driver driver;
    driver.shell = std::make_shared<HeadlessShell>([](std::string_view event, const Json& payload) {
        Json line = Json::object();
        line["event"] = event;
        line["payload"] = payload;
        print_line(line);
    });
    driver.runtime = std::make_shared<Runtime>();
    driver.dispatcher = std::make_unique<Dispatcher>(command_table(), *driver.runtime);

    bool minimized = false;
    for (int i = 1; i < argc; ++i)
        minimized = minimized || std::string(argv[i]) == "--minimized";
    SetupInput input{driver.shell, driver.runtime, minimized, {}, {}, test_limits_from_environment()};
    // Hook commands must run the real client that sits beside the driver.
    input.hook_executable = executable_path().parent_path() / "tallowbrook";
    auto state = app_setup(input);
    if (!state) {
        std::fprintf(stderr, "error while running Tallowbrook: %s\n", state.error().c_str());
        return 101;
    }
    driver.state = *state;
    driver.dispatcher->set_state(driver.state);
    Json ready = Json::object();
    ready["ready"] = true;
    ready["startup_error"] = driver.state->startup_error ? Json(*driver.state->startup_error) : Json(nullptr);
    print_line(ready);

    std::thread reader([&driver] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty())
                continue;
            driver.shell->run_on_main([&driver, line] { driver.handle_line(line); });
        }
        driver.shell->run_on_main([&driver] {
            driver.input_closed = true;
            driver.quit_when_idle();
        });
    });
    int code = driver.shell->run_until_quit();
    reader.join();
    std::fflush(stdout);
    std::_Exit(code);
}
