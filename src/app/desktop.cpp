// The desktop application: single-instance hand-over, the window library, set-up and the event loop.
#include "app/desktop.hpp"

#include "app/dispatch.hpp"
#include "app/limits.hpp"
#include "app/quit.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "app/window_look.hpp"
#include "config/app_config.hpp"
#include "config/pages.hpp"
#include "core/applog.hpp"
#include "core/runtime.hpp"
#include "core/threads.hpp"
#include "phone/gateway/gateway.hpp"
#include "phone/pairing/address.hpp"
#include "phone/pairing/store.hpp"
#include "platform/folders.hpp"
#include "platform/instance.hpp"
#include "platform/shell/desktop_shell.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr size_t context_stack_size = 8 * 1024 * 1024;
constexpr auto quit_wait = std::chrono::seconds(5);

// The context is built on a thread of its own with a large stack, as the start has always done.
Result<const AppConfig*> build_context_on_thread() {
    const AppConfig* slot = nullptr;
    if (!run_on_thread_with_stack("context", context_stack_size, [&slot] { slot = &generate_context(); }))
        return fail("unable to create thread with 8MiB stack");
    if (!slot)
        return fail("building the application context failed");
    return slot;
}

bool has_argument(int argc, char** argv, const char* wanted) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], wanted) == 0)
            return true;
    return false;
}

std::string current_folder() {
    std::error_code ec;
    fs::path folder = fs::current_path(ec);
    return ec ? std::string() : folder.string();
}

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "error while running Tallowbrook: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

struct Desktop {
    const AppConfig& config;
    std::vector<std::string> argv;
    std::unique_ptr<SingleInstance> instance;
    std::shared_ptr<Runtime> runtime;
    std::unique_ptr<Dispatcher> dispatcher;
    std::shared_ptr<DesktopShell> shell;
    std::shared_ptr<AppState> state;

    // Ends the consoles, lets go of the instance and starts the program again in this process.
    void restart() {
        if (state)
            quit_application(*state, "");
        if (instance)
            instance->release();
        std::vector<char*> args;
        for (std::string& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        std::string program = executable_path().string();
        // The new image starts with the standard three only, as every child does; a library's
        // descriptor without close-on-exec would live on in it unused.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execv(program.c_str(), args.data());
        fatal("restart failed: " + std::string(std::strerror(errno)));
    }

    // Every page call, the desktop operations ("plugin:…") with them, goes through the command table.
    void invoke(const std::string& name, Json args, ShellReply reply) {
        if (!dispatcher->dispatch(name, std::move(args), reply))
            reply(fail(command_not_found(name)));
    }

    // The page writes what it has put off, and the writes it called before are kept.
    void quit_after_page(std::string reason) {
        shell->settle_page([this, reason = std::move(reason)] {
            dispatcher->wait_for_serial(quit_wait);
            if (state)
                quit_application(*state, reason);
            shell->quit(0);
        });
    }

    ShellHost host() {
        ShellHost host;
        host.page = [](const std::string& path) -> std::optional<PageFile> {
            auto asset = page_asset(path);
            if (!asset)
                return std::nullopt;
            return PageFile{std::move(asset->body), std::string(asset->mime)};
        };
        host.invoke = [this](const std::string& name, Json args, ShellReply reply) {
            invoke(name, std::move(args), std::move(reply));
        };
        host.log = [](std::string_view level, std::string_view message) {
            applog_write_line(level, message);
        };
        host.tray_quit = [this] { quit_after_page("quit (tray)"); };
        host.automation_closed = [this] { quit_after_page(""); };
        host.look_of = [](const Json& stored_page) {
            WindowBackground background = window_background(stored_page);
            return WindowLook{background.dark, background.light, background.kind};
        };
        host.connect_origin = [this]() -> std::string {
            if (!state || !state->phone)
                return "";
            PhoneStore store = state->phone->shared->store.snapshot();
            return store.enabled ? https_address_normalize(store.address) : "";
        };
        return host;
    }

    ShellSettings settings(bool automation) const {
        ShellSettings settings;
        settings.identifier = config.identifier;
        settings.product_name = config.product_name;
        settings.version = config.version;
        settings.title = config.window.title;
        settings.width = config.window.width;
        settings.height = config.window.height;
        settings.min_width = config.window.min_width;
        settings.min_height = config.window.min_height;
        settings.page = config.window.page;
        settings.icon_path = (executable_path().parent_path() / "icons" / "tallowbrook.svg").string();
        settings.web_data_dir = (data_dir() / "webview").string();
        settings.automation = automation;
        return settings;
    }

    std::shared_ptr<DesktopShell> load_shell(bool automation) {
        fs::path library = executable_path().parent_path() / "libtallowbrook-shell.so";
        void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            fatal(::dlerror());
        auto create = reinterpret_cast<CreateDesktopShell>(::dlsym(handle, create_desktop_shell_symbol));
        if (!create)
            fatal(::dlerror());
        std::string error;
        DesktopShell* made = create(settings(automation), host(), error);
        if (!made)
            fatal(error);
        // The shell lives until the process ends; it is never unloaded.
        return std::shared_ptr<DesktopShell>(made, [](DesktopShell*) {});
    }
};

} // namespace

bool minimized_flag(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (std::strcmp(argv[i], "--minimized") == 0)
            return true;
    return false;
}

int run_desktop(int argc, char** argv) {
    bool minimized = minimized_flag(argc, argv);
    bool automation = has_argument(argc, argv, "--automation");
    auto built = build_context_on_thread();
    if (!built) {
        std::fprintf(stderr, "%s\n", built.error().c_str());
        std::_Exit(101);
    }
    Desktop desktop{**built, std::vector<std::string>(argv, argv + argc), {}, {}, {}, {}, {}};

    // A later start hands over before it opens the log, writes a file or loads the window library.
    auto claim = claim_single_instance(std::string(desktop.config.identifier),
                                       {std::vector<std::string>(argv, argv + argc), current_folder()});
    if (!claim)
        fatal(claim.error());
    if (!claim->primary)
        std::_Exit(0);
    desktop.instance = std::move(claim->primary);

    // Before the window library, whose web data lives in it: a folder that is not ours is never used.
    auto folder = open_data_dir();
    if (!folder)
        fatal(folder.error());

    desktop.runtime = std::make_shared<Runtime>();
    desktop.dispatcher = std::make_unique<Dispatcher>(command_table(), *desktop.runtime);
    desktop.shell = desktop.load_shell(automation);
    desktop.instance->listen(
        [shell = desktop.shell](SecondStart) { shell->run_on_main([shell] { shell->show_main_window(); }); });

    // Set-up runs once the event loop is ready, before any page call is answered.
    desktop.shell->run_on_main([&desktop, minimized, automation, folder = *folder] {
        SetupInput input;
        input.shell = desktop.shell;
        input.runtime = desktop.runtime;
        input.minimized = minimized;
        input.data_folder = folder;
        // A window under WebDriver is a test's: it may shorten the waits.
        if (automation)
            input.limits = test_limits_from_environment();
        auto state = app_setup(input);
        if (!state)
            fatal(state.error());
        desktop.state = *state;
        desktop.state->restart = [&desktop] { desktop.restart(); };
        desktop.dispatcher->set_state(desktop.state);
    });
    int code = desktop.shell->run();
    desktop.instance->release();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
