#pragma once

#include "editor/bridge/WebBridge.h"

#include <functional>
#include <memory>

namespace quillarbet::test
{

/** The frame of a program that serves a page to a browser test and lets the test drive
    the native side:

    - start runs on the message thread and builds whatever serves the page; the page's
      root address it returns goes out as the first line of standard output (an empty
      root ends the program with 1);
    - then each line of standard input is a command, one JSON value, handed to drive on
      the message thread; what drive returns goes out as one line of JSON, in order
      (a line that is not JSON, or a command that throws, gets {"error": ...});
    - when standard input ends, finish runs on the message thread and the program ends.

    Call from main with JUCE initialised; runs the message loop on the calling thread.
    Returns the program's exit code. */
int runPageRig (std::function<juce::String()> start, std::function<juce::var (const juce::var& command)> drive,
                std::function<void()> finish);

/** The same for a program whose native side is a bridge of its own: makeBridge builds
    it, and it is destroyed when standard input ends. */
int runPageRig (std::function<std::unique_ptr<WebBridge>()> makeBridge,
                std::function<juce::var (const juce::var& command)> drive);

} // namespace quillarbet::test
