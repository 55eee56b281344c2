#pragma once

#include "core/json.hpp"

#include <memory>
#include <string>

// A command's value on its way to the page: a JSON tree, or the compact JSON text of one written
// already. An answer too large to build as a tree is written once, straight into text, and copies
// share that text.
class ReplyValue {
public:
    ReplyValue(Json tree) : tree_(std::move(tree)) {} // every command's Json, as it is
    static ReplyValue written(std::shared_ptr<const std::string> text);

    // The written text; null for a tree.
    const std::string* text() const { return text_.get(); }
    // Appends the compact text (json_dump's, for a tree).
    void append_to(std::string& out) const;
    // The value as a tree; a written text is parsed.
    Json tree() const;

private:
    Json tree_;
    std::shared_ptr<const std::string> text_;
};
