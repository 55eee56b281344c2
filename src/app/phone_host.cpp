/*
 * Answers the phone side's calls with the application's own pages, transcripts, consoles and
 * window. The host holds the state weakly, and a method that needs it locks it for the length of
 * that call. When the state or the needed service is absent, the call ends in an error, a refusal
 * or, for events, silence.
 */
#include "app/phone_host.hpp"

#include "app/state.hpp"
#include "config/pages.hpp"
#include "phone/chat/chat.hpp"
#include "phone/push/push_key.hpp"
#include "platform/shell.hpp"
#include "sessions/consoles.hpp"
#include "transcripts/transcript.hpp"

namespace {

constexpr std::string_view not_running = "This session is not running on the computer.";

class AppPhoneHost final : public PhoneHost {
public:
    // A weak pointer lets the state be destroyed while a host still exists, and makes no ownership
    // cycle if the state itself leads to the host.
    explicit AppPhoneHost(std::weak_ptr<AppState> state) : state_(std::move(state)) {}

    std::optional<PhoneAsset> host_asset(std::string_view path) const override {
        return phone_asset(path, [](std::string_view absolute) -> std::optional<PhoneAsset> {
            auto page = page_asset(absolute);
            if (!page)
                return std::nullopt;
            return PhoneAsset{std::move(page->body), std::string(page->mime)};
        });
    }

    // Every session's chat, job runs' included: reading is what the view level allows.
    PhoneChatPage host_chat(const std::string& session, unsigned limit) const override {
        // Works from the projects folder alone, so it needs no state; a session without a
        // transcript gives an empty page, not an error.
        auto transcript = find_transcript(claude_projects_dir(), session);
        if (!transcript)
            return {};
        return transcript_to_chat(*transcript, limit);
    }

    Result<void> host_console_write(const std::string& tab, std::string_view bytes) const override {
        auto state = state_.lock();
        // A missing state, missing sessions and a write that console_write turns down all give the
        // same message.
        if (!state || !state->pty_sessions || !console_write(*state->pty_sessions, tab, bytes))
            return fail(std::string(not_running));
        return {};
    }

    Result<std::string> host_push_key() const override {
        auto state = state_.lock();
        if (!state || !state->push_key)
            return fail("The notification key is not ready yet.");
        return state->push_key->public_key_text();
    }

    void host_fit(const std::string& tab, std::optional<PhoneFitSize> size) const override {
        // Both size keys are sent even without a size, as null. A size of 100 by 40 gives cols 100
        // and rows 40.
        Json payload = {{"id", tab}, {"cols", nullptr}, {"rows", nullptr}};
        if (size) {
            payload["cols"] = size->first;
            payload["rows"] = size->second;
        }
        emit("phone-fit", payload);
    }

    void host_request(const std::string& cmd, Json args, PhoneAnswer answer) const override {
        auto state = state_.lock();
        // The answer callback is moved into exactly one of the two calls, so whichever is taken
        // becomes responsible for it.
        if (!state || !state->phone_requests)
            return phone_request_refused(cmd, std::move(args), std::move(answer));
        state->phone_requests(cmd, std::move(args), std::move(answer));
    }

    void host_changed() const override { emit("phone-changed", nullptr); }

    void host_did(const std::string& phone, const std::string& what, Json detail) const override {
        emit("phone-did", {{"phone", phone}, {"what", what}, {"detail", std::move(detail)}});
    }

    std::string host_computer_name() const override { return computer_name(); }

private:
    void emit(std::string_view event, const Json& payload) const {
        // The locked pointer keeps the state, and with it the shell, in place until emit returns.
        // Without either, the event is dropped and the caller is not told.
        if (auto state = state_.lock(); state && state->shell)
            state->shell->emit(event, payload);
    }

    std::weak_ptr<AppState> state_;
};

} // namespace

std::shared_ptr<PhoneHost> make_app_phone_host(std::weak_ptr<AppState> state) {
    return std::make_shared<AppPhoneHost>(std::move(state));
}
