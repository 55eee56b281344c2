#include "app/quit.hpp"

#include "app/state.hpp"
#include "core/applog.hpp"

void quit_application(AppState&, const std::string& reason) {
    if (!reason.empty())
        log_info(reason);
}
