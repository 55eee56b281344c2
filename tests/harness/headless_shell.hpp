#pragma once

#include "platform/shell.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// A Shell without a window: events go to a callback, main-thread work to a queue that the
// owner's loop drains with run_until_quit.
class HeadlessShell : public Shell {
public:
    using EventSink = std::function<void(std::string_view, const Json&)>;
    explicit HeadlessShell(EventSink sink) : sink_(std::move(sink)) {}

    void emit(std::string_view event, const Json& payload) override { sink_(event, payload); }
    void run_on_main(std::function<void()> task) override;
    void show_main_window() override { window_shown_ = true; }
    void hide_main_window() override { window_shown_ = false; }
    bool main_window_focused() override { return window_shown_; }
    void request_attention(bool) override {}
    void set_tray_tooltip(const std::string&) override {}
    Result<void> show_toast(const std::string&, const std::string&, std::function<void()>) override {
        return {};
    }
    void quit(int code) override;

    // Runs queued main-thread tasks until quit; returns the exit code.
    int run_until_quit();

private:
    EventSink sink_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool quitting_ = false;
    int exit_code_ = 0;
    bool window_shown_ = false;
};
