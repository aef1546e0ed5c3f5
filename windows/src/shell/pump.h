// The window thread's pending work: the layout note, the queue of UiEvents, and
// App::on_app_event, which runs it all in the order of ui_event.h.
#pragma once

#include "windows/src/shell/ui_event.h"

class App;

namespace shell {

// Set when a layout request found App taken; the next pump lays out first.
[[nodiscard]] bool& layout_pending() noexcept;
// The window thread's queue (made on first use and kept for the process's life).
[[nodiscard]] UiEventQueue& ui_event_queue();

// What the pump does with one event (splitters here, the rest handed on).
void handle_event(App& app, UiEvent event);

}  // namespace shell
