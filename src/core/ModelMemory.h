#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** The knob memory of one circuit selector: which knobs it keeps, in the order their
    values are stored, and the model it last saw (-1: none yet). Message thread. */
struct ModelMemory
{
    juce::String selector;   // "s1_model" or "ts_ver"
    juce::StringArray knobs; // parameter ids
    int lastModel = -1;
    const std::atomic<float>* selectorValue = nullptr; // the selector's raw value, looked up once
};
