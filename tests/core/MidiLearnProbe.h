#pragma once

#include "core/MidiLearn.h"

/** Holds a match open, as an audio thread stalled in the middle of one would. */
struct MidiLearnProbe
{
    static void beginRead (MidiLearn& learn) { learn.beginRead(); }
    static void endRead (MidiLearn& learn) { learn.endRead(); }
};
