#pragma once

#include <juce_core/juce_core.h>

/** Why the standalone program cannot show its window here, as one line for the
    terminal, or empty when it can. JUCE's windows and the web view's toolkit both need
    the X display that DISPLAY names; without it JUCE's window code fails part-way.
    Opens one connection to that display and closes it again. Call before JUCE's
    windowing starts; any thread. */
juce::String findDisplayProblem();
