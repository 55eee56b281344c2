#pragma once

#include "core/json.hpp"
#include "phone/words/desk.hpp"
#include "phone/words/relay.hpp"

#include <memory>
#include <string>

// One phone request that the gateway passed on: the word's checks, then the bodies the desktop
// commands call, or a relay to the page. Returns at once; the word's work runs in its lane of the
// runtime (a repository's own for a word on one) and a relay waits without a thread. `done` is called once,
// with the JSON answer or the sentence the phone shows.
void phone_request_dispatch(std::shared_ptr<const PhoneDesk> desk, std::string word, Json args,
                            PhoneAnswer done);
