// The open-file and open-folder dialog of the pages: options {directory, multiple, title,
// defaultPath, filters: [{name, extensions}]}; the answer is a path, a list of paths, or null.
#include "platform/shell/parts.hpp"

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

void run_open_dialog(GtkWindow* parent, const Json& options, ShellReply reply) {
    bool directory = options.value("directory", false);
    bool multiple = options.value("multiple", false);
    std::string title = options.value("title", std::string(directory ? "Choose a folder" : "Choose a file"));
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), parent,
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (auto start = options.find("defaultPath"); start != options.end() && start->is_string())
        gtk_file_chooser_set_current_folder(chooser, start->get<std::string>().c_str());
    if (auto filters = options.find("filters"); filters != options.end() && filters->is_array())
        for (const Json& entry : *filters) {
            if (!entry.is_object())
                continue;
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, entry.value("name", std::string()).c_str());
            if (auto extensions = entry.find("extensions");
                extensions != entry.end() && extensions->is_array())
                for (const Json& extension : *extensions)
                    if (extension.is_string())
                        gtk_file_filter_add_pattern(filter, ("*." + extension.get<std::string>()).c_str());
            gtk_file_chooser_add_filter(chooser, filter);
        }
    auto* call = new DialogCall{std::move(reply), multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}
