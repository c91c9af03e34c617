#pragma once

#include "scripting/QVScriptContext.h"

#include <functional>
#include <mutex>

// What a Cancel pressed on the main thread shares with work on a background queue that runs
// scripts: the context the work runs them in, once it has one. Cancel stops the script in
// progress at once and every later one before it starts; `onCancel` (given with the context)
// tells the work itself to stop, under the same lock, so it never runs after release().
class QVScriptInterruption
{
public:
    // Called by the work on its own thread. A Cancel that came first takes effect at once.
    void setContext(QVScriptContext* running, std::function<void()> onCancel = {})
    {
        std::lock_guard guard(m_lock);
        m_context = running;
        m_onCancel = std::move(onCancel);
        if (m_cancelled)
            interrupt();
    }
    // Any thread; only the first call counts.
    void cancel()
    {
        std::lock_guard guard(m_lock);
        if (m_cancelled)
            return;
        m_cancelled = true;
        interrupt();
    }
    bool isCancelled() const
    {
        std::lock_guard guard(m_lock);
        return m_cancelled;
    }
    // Called by the work when it is done with the context: the context serves later runs on
    // its thread again, and a later Cancel touches nothing of the work.
    void release()
    {
        std::lock_guard guard(m_lock);
        if (m_context)
            m_context->setRunsInterrupted(false);
        m_context = nullptr;
        m_onCancel = nullptr;
    }

private:
    void interrupt()
    {
        if (m_context)
            m_context->setRunsInterrupted(true);
        if (m_onCancel)
            m_onCancel();
    }

    mutable std::mutex m_lock;
    QVScriptContext* m_context = nullptr;
    std::function<void()> m_onCancel;
    bool m_cancelled = false;
};
