#pragma once

#include "phone/push/push_notify.hpp"

#include <memory>

class PhoneGateway;

// The phone book of the application's gateway and its store.
std::shared_ptr<PushPhoneBook> gateway_phone_book(std::shared_ptr<PhoneGateway> gateway);
