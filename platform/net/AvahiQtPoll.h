#pragma once

#include <avahi-common/watch.h>

namespace qv {

// Avahi's main-loop interface on the Qt event loop of the calling thread: watches are socket
// notifiers, timeouts are single-shot timers. Debian ships Avahi's loop glue only for GLib and
// its own loops, so this is ours. Callbacks run from the event loop, never inside a call into
// Avahi.
const AvahiPoll* avahiQtPoll();

} // namespace qv
