#pragma once

namespace quillarbet
{

/** What the standalone program does once the slot has created a plug-in instance: it
    arranges for the process to end without exit-time clean-up (hosted instances are
    never deleted at teardown, so the modules they came from must not be torn down under
    them either). */
using HostedInstanceHook = void (*)();

/** Set by the standalone program's own start-up, before any processor exists. Nothing
    sets it in the plug-in, in a host's process or in a test, so nothing of the kind can
    end those processes. */
void setHostedInstanceHook (HostedInstanceHook hook) noexcept;

/** Calls the hook, if one is set. Message thread, after the slot created an instance. */
void callHostedInstanceHook();

} // namespace quillarbet
