// The open-file and open-folder dialog of the pages: options {directory, multiple, title,
// defaultPath, filters: [{name, extensions}]}; the answer is a path, a list of paths, or null.
#include "platform/shell/parts.hpp"

#include "core/args.hpp"
#include "core/json_fields.hpp"

namespace {

struct DialogCall {
    ShellReply reply;
    bool multiple;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* call = static_cast<DialogCall*>(data);
    Json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        Json paths = Json::array();
        for (GSList* item = files; item; item = item->next) {
            paths.push_back(static_cast<char*>(item->data));
            g_free(item->data);
        }
        g_slist_free(files);
        if (call->multiple)
            answer = paths;
        else if (!paths.empty())
            answer = paths[0];
    }
    call->reply(answer);
    delete call;
    g_object_unref(dialog);
}

} // namespace

Result<OpenDialogOptions> read_open_dialog_options(const Args& args) {
    OpenDialogOptions options;
    options.directory = TRY(args.optional_boolean("directory")).value_or(false);
    options.multiple = TRY(args.optional_boolean("multiple")).value_or(false);
    options.title = TRY(args.optional_c_text("title"));
    options.default_path = TRY(args.optional_c_text("defaultPath"));
    Json filters = TRY(args.optional_value("filters")).value_or(Json::array());
    if (!filters.is_array())
        return fail(args.invalid("filters", "invalid type: " + json_kind_description(filters) +
                                                ", expected a sequence"));
    for (const Json& entry : filters) {
        if (!entry.is_object())
            return fail(args.invalid("filters",
                                     "invalid type: " + json_kind_description(entry) + ", expected a map"));
        Args filter("filters", entry);
        options.filters.push_back(
            {TRY(filter.optional_c_text("name")).value_or(""),
             TRY(filter.optional_texts("extensions")).value_or(std::vector<std::string>())});
        for (const std::string& extension : options.filters.back().extensions)
            if (extension.find('\0') != std::string::npos)
                return fail(args.invalid("filters", "an extension holds a NUL character"));
    }
    return options;
}

void run_open_dialog(GtkWindow* parent, const OpenDialogOptions& options, ShellReply reply) {
    std::string title = options.title.value_or(options.directory ? "Choose a folder" : "Choose a file");
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), parent,
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
        nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    if (options.default_path)
        gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
    for (const DialogFilter& entry : options.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, entry.name.c_str());
        for (const std::string& extension : entry.extensions)
            gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    auto* call = new DialogCall{std::move(reply), options.multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}
