#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Compact JSON written straight into text, for documents too large to build as a tree first.
// `object` and `array` write the brackets around what their callback writes, and the writer puts
// the commas: between the members of an object (each a `key` and its value) and the elements of an
// array, at every level. A text of several documents (JSON Lines) ends each with `end_line`.
// Texts are escaped as JSON needs, with invalid UTF-8 as U+FFFD; numbers are the shortest text
// that reads back as the same value, a whole f64 keeping a fraction part (5.0) and a value that is
// not finite written as 0.0.
class JsonWriter {
public:
    std::string out;

    template <typename Members>
    void object(Members&& members) {
        begin_scope('{');
        members();
        end_scope('}');
    }
    template <typename Elements>
    void array(Elements&& elements) {
        begin_scope('[');
        elements();
        end_scope(']');
    }
    // A member's name; its value is what is written next.
    void key(std::string_view name) {
        separate();
        quoted(name);
        out += ':';
        follows_ = false;
    }
    void text(std::string_view value) {
        separate();
        quoted(value);
    }
    void number(uint64_t value) {
        separate();
        digits(value);
    }
    void real(double value) {
        separate();
        digits(value);
    }
    void boolean(bool value) {
        separate();
        out += value ? "true" : "false";
    }
    // Ends a document and its line: the next value starts the next document.
    void end_line() {
        out += '\n';
        follows_ = false;
    }

private:
    // Before a member or an element: a comma when another came before it in its scope. One flag
    // serves every level: a scope's start clears it, and its end sets it again, the scope being
    // itself a member or element of the one around it.
    void separate() {
        if (follows_)
            out += ',';
        follows_ = true;
    }
    void begin_scope(char bracket) {
        separate();
        out += bracket;
        follows_ = false;
    }
    void end_scope(char bracket) {
        out += bracket;
        follows_ = true;
    }
    void quoted(std::string_view value);
    void digits(uint64_t value);
    void digits(double value);

    bool follows_ = false; // a member or element came before, in the scope being written
};
