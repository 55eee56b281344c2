#pragma once

#include "core/lanes.hpp"
#include "core/result.hpp"
#include "phone/pairing/store.hpp"
#include "phone/words/words.hpp"
#include "phone/words/ws_commands.hpp"

#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

// One word a phone may send: the lowest level that may send it and the body that answers it, on
// the phone's socket in the gateway or on the desk the gateway relays to. An entry is made from a
// function, never from a pointer, so no word has a level and nobody to answer it. A reported word
// (a desk word) that succeeds is told to the desktop's Activity list. A desk word runs in its lane
// (core/lanes.hpp): a word on a repository in that repository's, beside the page's calls on it.
struct PhoneWordEntry {
    constexpr PhoneWordEntry(std::string_view word, PhoneLevel level,
                             std::remove_pointer_t<PhoneSocketWord>& body)
        : word(word), level(level), body(&body) {}
    constexpr PhoneWordEntry(std::string_view word, PhoneLevel level,
                             std::remove_pointer_t<PhoneDeskWord>& body, bool reported = false)
        : word(word), level(level), body(&body), reported(reported) {}
    constexpr PhoneWordEntry(std::string_view word, PhoneLevel level,
                             std::remove_pointer_t<PhoneDeskWord>& body, LaneOf lane, bool reported = false)
        : word(word), level(level), body(&body), reported(reported), lane(lane) {}

    std::string_view word;
    PhoneLevel level;
    std::variant<PhoneSocketWord, PhoneDeskWord> body;
    bool reported = false;
    LaneOf lane;
};

// The word's entry, matched byte for byte; none for a word no phone may send.
const PhoneWordEntry* phone_word(std::string_view word);
// The word's entry when this phone may send it, else the refusal (logged as a WARN line).
Result<const PhoneWordEntry*> phone_word_allowed(const Phone& phone, std::string_view word);

// "View", "Reply" or "Full", as log lines write a level.
std::string phone_level_word(PhoneLevel level);
