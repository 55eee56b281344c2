#pragma once

#include <string>

struct AddressTestResult {
    bool ok = false;
    std::string text; // one sentence for the Phone panel
};

// Asks `address` + "/api/hello" from this computer with curl, the way a phone would, and says
// whether it reaches this application (its greeting names `computer_name`).
AddressTestResult phone_address_test(const std::string& address, const std::string& computer_name);
