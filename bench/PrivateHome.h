#pragma once

// A home folder of the benchmark's own, so that the lists the processor reads and writes
// are not the user's.

#include <juce_core/juce_core.h>

#include <cstdlib>

/** Makes a new folder in the system's temporary folder the home (HOME, with no
    XDG_CONFIG_HOME) for the rest of the process; removes it with everything in it when
    it goes. Make it before anything asks for the application-data folder. */
struct PrivateHome
{
    explicit PrivateHome (const juce::String& prefix)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile (prefix + juce::Uuid().toString()))
    {
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    ~PrivateHome() { folder.deleteRecursively(); }

    const juce::File folder;
};
