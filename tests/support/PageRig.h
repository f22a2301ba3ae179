#pragma once

#include "editor/bridge/WebBridge.h"

#include <functional>
#include <memory>

namespace quillarbet::test
{

/** The frame of a program that serves a page to a browser test through the bridge and
    lets the test drive the native side:

    - makeBridge builds the bridge on the message thread (with whatever native side the
      program has); its root goes out as the first line of standard output;
    - then each line of standard input is a command, one JSON value, handed to drive on
      the message thread; what drive returns goes out as one line of JSON, in order
      (a line that is not JSON gets {"error": ...});
    - when standard input ends, the bridge is destroyed on the message thread and the
      program ends.

    Call from main with JUCE initialised; runs the message loop on the calling thread.
    Returns the program's exit code (1 when the bridge did not start). */
int runPageRig (std::function<std::unique_ptr<WebBridge>()> makeBridge,
                std::function<juce::var (const juce::var& command)> drive);

} // namespace quillarbet::test
