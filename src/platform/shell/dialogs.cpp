// The pages' dialogs: opening files or folders, saving a file, and a message.
#include "platform/shell/parts.hpp"

namespace {

// Carries the caller's callback from run_file_dialog to the response; on_file_response deletes it.
struct FileDialogCall {
    std::function<void(std::vector<std::string>)> done;
};

// Any response but accept leaves `paths` empty, so `done` hears of a cancel too.
void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* call = static_cast<FileDialogCall*>(data);
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* item = files; item; item = item->next) {
            // GTK hands over both the list and its strings: each is copied, then freed, and the
            // list's nodes go last.
            paths.emplace_back(static_cast<char*>(item->data));
            g_free(item->data);
        }
        g_slist_free(files);
    }
    call->done(std::move(paths));
    delete call;
    // Drops the reference that run_file_dialog got on creation, which kept the dialog alive while
    // it was shown.
    g_object_unref(dialog);
}

std::string default_title(const FileDialog& dialog) {
    if (dialog.save)
        return "Save a file";
    return dialog.directory ? "Choose a folder" : "Choose a file";
}

GtkFileChooserAction action_of(const FileDialog& dialog) {
    // `save` wins over `directory`, in the same order as in default_title, so title and action
    // agree.
    if (dialog.save)
        return GTK_FILE_CHOOSER_ACTION_SAVE;
    return dialog.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
}

// To save, the default path names the file: its folder is opened and its name proposed.
void set_default_path(GtkFileChooser* chooser, const FileDialog& dialog) {
    if (!dialog.default_path)
        return;
    const std::string& path = *dialog.default_path;
    // A save path that is an existing folder is only opened, with no name proposed.
    if (!dialog.save || g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    // "/home/u/report.txt" gives the folder "/home/u" and the name "report.txt". Both are new
    // strings to be freed here.
    gchar* folder = g_path_get_dirname(path.c_str());
    gchar* name = g_path_get_basename(path.c_str());
    gtk_file_chooser_set_current_folder(chooser, folder);
    gtk_file_chooser_set_current_name(chooser, name);
    g_free(folder);
    g_free(name);
}

GtkMessageType message_type(const std::string& kind) {
    if (kind == "warning")
        return GTK_MESSAGE_WARNING;
    if (kind == "error")
        return GTK_MESSAGE_ERROR;
    // "info" and any unknown kind end up here.
    return GTK_MESSAGE_INFO;
}

} // namespace

// Returns as soon as the dialog is shown; `done` runs later from the event loop. Main thread only,
// as it calls GTK.
void run_file_dialog(GtkWindow* parent, const FileDialog& dialog,
                     std::function<void(std::vector<std::string>)> done) {
    std::string title = dialog.title.value_or(default_title(dialog));
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(title.c_str(), parent, action_of(dialog), nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, dialog.multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    set_default_path(chooser, dialog);
    for (const DialogFilter& entry : dialog.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, entry.name.c_str());
        // Extensions come without their dot: "txt" becomes "*.txt".
        for (const std::string& extension : entry.extensions)
            gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
        // The chooser takes over the new filter's floating reference, so nothing is released here.
        gtk_file_chooser_add_filter(chooser, filter);
    }
    auto* call = new FileDialogCall{std::move(done)};
    g_signal_connect(native, "response", G_CALLBACK(on_file_response), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void run_message_dialog(GtkWindow* parent, const MessageDialog& dialog, std::function<void()> done) {
    // The text goes through "%s" so that a percent sign in it isn't read as a format. GTK adds no
    // buttons, which leaves the labelled one below as the only one.
    GtkWidget* message = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, message_type(dialog.kind),
                                                GTK_BUTTONS_NONE, "%s", dialog.message.c_str());
    gtk_window_set_title(GTK_WINDOW(message), dialog.title.value_or("Tallowbrook").c_str());
    gtk_dialog_add_button(GTK_DIALOG(message), dialog.ok_label.value_or("OK").c_str(), GTK_RESPONSE_OK);
    auto* call = new std::function<void()>(std::move(done));
    // The response code is ignored: the button, Escape and closing the window all finish the call.
    g_signal_connect(message, "response", G_CALLBACK(+[](GtkDialog* shown, gint, gpointer data) {
                         auto* finish = static_cast<std::function<void()>*>(data);
                         // The dialog goes before the callback runs, so it is no longer up when a
                         // waiting caller goes on. The callback is deleted only after it has
                         // returned.
                         gtk_widget_destroy(GTK_WIDGET(shown));
                         (*finish)();
                         delete finish;
                     }),
                     call);
    gtk_widget_show(message);
}
