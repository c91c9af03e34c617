#pragma once

#include "foundation/DispatchQueue.h"

#include <functional>
#include <memory>

namespace qv {
// Runs `block` on the main queue once every task queued on `queue` before this call has
// finished. The wait happens on the global queue; the queue and the block stay alive until
// the block has run. Each call waits and runs its block once.
void setCompletion(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> block);
} // namespace qv
