/*
 * Holds one process-wide function pointer in an atomic, so setting and calling it need no mutex.
 */
#include "slot/HostedInstanceHook.h"

#include <atomic>

namespace quillarbet
{

namespace
{
    std::atomic<HostedInstanceHook> hostedInstanceHook{nullptr};
}

void setHostedInstanceHook (HostedInstanceHook hook) noexcept
{
    hostedInstanceHook.store (hook);
}

void callHostedInstanceHook()
{
    // Loaded once, so the pointer tested is the pointer called.
    if (const auto hook = hostedInstanceHook.load())
        hook();
}

} // namespace quillarbet
