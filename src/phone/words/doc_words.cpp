// The phone's document words: only what the desktop's Docs panel shows, whose scope the page holds.
#include "browser/doc_listing.hpp"
#include "browser/doc_reading.hpp"
#include "browser/doc_search.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "phone/words/phone_args.hpp"
#include "phone/words/words.hpp"

namespace {

constexpr size_t doc_search_files = 30;

struct DocScope {
    std::vector<DocSession> sessions;
    std::vector<std::string> added;
};

// What the page gave, leniently: a member of another shape counts as an empty list.
DocScope read_scope(const Json& answer) {
    DocScope scope;
    if (!answer.is_object())
        return scope;
    if (auto sessions = answer.find("sessions"); sessions != answer.end())
        if (auto read = doc_sessions_from_json(*sessions))
            scope.sessions = std::move(*read);
    if (auto added = answer.find("added"); added != answer.end() && added->is_array()) {
        for (const Json& path : *added) {
            if (!path.is_string()) {
                scope.added.clear();
                break;
            }
            scope.added.push_back(path.get<std::string>());
        }
    }
    return scope;
}

PageRelay with_scope(std::function<Result<Json>(const DocScope& scope)> then) {
    return PageRelay{"docs_scope", Json::object(),
                     [then = std::move(then)](const Json& answer) { return then(read_scope(answer)); }};
}

// The root the phone names, and the path within it, as far as the Docs panel shows them.
struct DocPlace {
    std::string root;
    std::string path;
};

Result<DocPlace> doc_place(const PhoneCall& call, const DocScope& scope) {
    std::vector<DocRootEntry> roots = docs_roots(*call.desk->turns, scope.sessions, scope.added);
    std::string path = phone_arg_text(call.args, "path");
    const DocRootEntry* root =
        docs_find_root(roots, replace_all(phone_arg_text(call.args, "root"), "\\", "/"));
    if (!root)
        return fail("That folder is not in the computer's Docs panel.");
    // A plain session folder shows its own top level and the files pinned to it, nothing deeper.
    std::string forward = replace_all(path, "\\", "/");
    if (!root->is_repo && !root->is_added && path_has_slash(forward) && !docs_root_has_file(*root, forward))
        return fail("That file is not in the computer's Docs panel.");
    return DocPlace{root->path, path};
}

} // namespace

PhoneStep phone_docs(const PhoneCall& call) {
    return with_scope([desk = call.desk](const DocScope& scope) -> Result<Json> {
        return docs_list_view(docs_list_body(*desk->turns, scope.sessions, scope.added));
    });
}

PhoneStep phone_doc(const PhoneCall& call) {
    return with_scope([call](const DocScope& scope) -> Result<Json> {
        DocPlace place = TRY(doc_place(call, scope));
        return docs_render_view(TRY(docs_render_html(place.root, place.path)));
    });
}

PhoneStep phone_doc_image(const PhoneCall& call) {
    return with_scope([call](const DocScope& scope) -> Result<Json> {
        DocPlace place = TRY(doc_place(call, scope));
        return Json{{"uri", TRY(docs_image_body(place.root, place.path))}};
    });
}

PhoneStep phone_doc_search(const PhoneCall& call) {
    return with_scope([call](const DocScope& scope) -> Result<Json> {
        std::string query = phone_arg_text(call.args, "query");
        if (utf8_length(trim_white_space(query)) < 2)
            return Json{{"files", Json::array()}, {"searched", 0}, {"truncated", false}};
        std::vector<DocRootEntry> roots = docs_roots(*call.desk->turns, scope.sessions, scope.added);
        return docs_search_view(docs_search_body(roots, query, doc_search_files));
    });
}
