/*
 * Gives the push code its view of the phones through an adapter without state of its own: each
 * call asks the shared gateway, so the answers follow its current store and running state.
 */
#include "phone/gateway/push_phone_book.hpp"

#include "phone/gateway/gateway.hpp"

namespace {

class GatewayPhoneBook : public PushPhoneBook {
public:
    explicit GatewayPhoneBook(std::shared_ptr<PhoneGateway> gateway) : gateway_(std::move(gateway)) {}

    std::vector<Phone> phones() const override { return gateway_->shared->store.snapshot().phones; }
    bool gateway_running() const override { return gateway_->port().has_value(); }
    // Clears only the push registration; the phone stays paired.
    void drop_push(std::string_view phone_id) override {
        gateway_->shared->store.update(std::string(phone_id), [](Phone& phone) { phone.push.reset(); });
    }

private:
    std::shared_ptr<PhoneGateway> gateway_;
};

} // namespace

std::shared_ptr<PushPhoneBook> gateway_phone_book(std::shared_ptr<PhoneGateway> gateway) {
    return std::make_shared<GatewayPhoneBook>(std::move(gateway));
}
