// tallowbrook://app/<path>: the embedded pages, each answer with its MIME type and the page policy.
#include "platform/shell/parts.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>

namespace {

// One of these is made at registration and handed to each page request as `data`. It holds its own
// copy of the host, so requests do not depend on the caller's object.
struct SchemeSource {
    ShellHost host;
    StoredPageSeen stored_seen;
};

// The request is answered with an error instead of a page. The GError stays ours after the call,
// hence the free.
void finish_not_found(WebKitURISchemeRequest* request, const std::string& path) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void finish_with_page(WebKitURISchemeRequest* request, const SchemeSource& source, std::string text,
                      const std::string& mime) {
    // Taken before the move below, which leaves `text` without its contents.
    size_t size = text.size();
    // The bytes point into this string without copying it, so it sits on the heap and is deleted
    // by the callback once the last reference to the bytes is gone. The unrefs at the end drop our
    // own references only; a stream still being read keeps the text alive.
    auto* body = new std::string(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), size, [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    // Asked anew for each answer, so the policy follows the origin as it is now. Without the
    // callback the origin is empty and `page_policy` adds nothing.
    std::string origin = source.host.connect_origin ? source.host.connect_origin() : "";
    soup_message_headers_append(headers, "Content-Security-Policy", page_policy(origin).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // The response takes over the headers, so they are not released below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* source = static_cast<const SchemeSource*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string prefix = std::string(page_origin) + "/";
    std::string path =
        webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
    // The prefix ends in a slash, so a host that merely begins with the same letters does not
    // match.
    if (!uri || !std::string_view(uri).starts_with(prefix)) {
        finish_not_found(request, uri ? uri : "");
        return;
    }
    // Done before the lookup, so the bare address also passes the "/index.html" test further down
    // and gets its start answers.
    if (path.empty() || path == "/")
        path = "/index.html";
    auto file = source->host.page(path);
    if (!file) {
        finish_not_found(request, path);
        return;
    }
    // `serve` inserts at the slot without testing that it was found, so a page lacking it must be
    // answered here.
    if (path != "/index.html" || !has_start_slot(file->body) || !source->host.invoke) {
        finish_with_page(request, *source, std::move(file->body), file->mime);
        return;
    }
    // The answer comes after this function has returned, so the request needs a reference until
    // then; the callback drops it. The MIME type is copied for the same reason, as `file` is
    // local, while `source` is never deleted.
    g_object_ref(request);
    fill_start_slot(source->host, std::move(file->body), source->stored_seen,
                    [request, source, mime = file->mime](std::string page) {
                        finish_with_page(request, *source, std::move(page), mime);
                        g_object_unref(request);
                    });
}

} // namespace

std::string page_policy(std::string_view connect_origin) {
    std::string policy(page_csp);
    // Only scheme, host and port: nothing that could end the directive or add another.
    bool plain = std::all_of(connect_origin.begin(), connect_origin.end(), [](char c) {
        // The cast matters: `isalnum` is undefined for a negative `char`.
        return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '/' || c == '.' || c == '-';
    });
    bool web = connect_origin.starts_with("https://") || connect_origin.starts_with("http://");
    // The search for a slash starts behind the "://": for https that is 5 + 3 = 8. A slash from
    // there on means a path, even a lone trailing one, and the origin is left out. An empty origin
    // fails the `web` test.
    if (plain && web && connect_origin.find('/', connect_origin.find("://") + 3) == std::string_view::npos)
        policy += "; connect-src 'self' " + std::string(connect_origin);
    return policy;
}

void register_page_scheme(WebKitWebContext* context, const ShellHost& host, StoredPageSeen stored_seen) {
    auto* source = new SchemeSource{host, std::move(stored_seen)}; // lives as long as the process
    webkit_web_context_register_uri_scheme(context, std::string(page_scheme).c_str(), on_page_request, source,
                                           nullptr);
}
