#include "base/QueueCompletion.h"

namespace qv {
void setCompletion(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> block)
{
    if (!queue || !block)
        return;
    DispatchQueue::global().async([queue, block = std::move(block)] {
        // A serial queue runs in order: an empty task returns only after everything before it.
        queue->sync([] {});
        DispatchQueue::main().async(block);
    });
}
} // namespace qv
