#include "app/phone_host.hpp"

#include "app/state.hpp"
#include "config/pages.hpp"
#include "platform/shell.hpp"

namespace {

class AppPhoneHost final : public PhoneHost {
public:
    explicit AppPhoneHost(std::weak_ptr<AppState> state) : state_(std::move(state)) {}

    std::optional<PhoneAsset> host_asset(std::string_view path) const override {
        return phone_asset(path, [](std::string_view absolute) -> std::optional<PhoneAsset> {
            auto page = page_asset(absolute);
            if (!page)
                return std::nullopt;
            return PhoneAsset{std::move(page->body), std::string(page->mime)};
        });
    }

    void host_changed() const override {
        if (auto state = state_.lock(); state && state->shell)
            state->shell->emit("phone-changed", nullptr);
    }

    std::string host_computer_name() const override { return computer_name(); }

private:
    std::weak_ptr<AppState> state_;
};

} // namespace

std::shared_ptr<PhoneHost> make_app_phone_host(std::weak_ptr<AppState> state) {
    return std::make_shared<AppPhoneHost>(std::move(state));
}
