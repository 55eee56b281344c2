/*
 * Gives a value as text or as a tree, converting only when it holds the other form.
 */
#include "core/reply_value.hpp"

ReplyValue ReplyValue::written(std::shared_ptr<const std::string> text) {
    ReplyValue value(Json(nullptr));
    value.text_ = std::move(text);
    return value;
}

void ReplyValue::append_to(std::string& out) const {
    if (text_)
        out += *text_;
    else
        out += json_dump(tree_);
}

Json ReplyValue::tree() const {
    if (!text_)
        return tree_;
    // Text that does not parse becomes null.
    auto parsed = json_parse(*text_);
    return parsed ? std::move(*parsed) : Json(nullptr);
}
