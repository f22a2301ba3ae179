#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace quillarbet
{

/** The options with which JUCE's standalone application keeps its settings file for an
    application of this name (".settings", XML, saved 3000 ms after a change). */
juce::PropertiesFile::Options standaloneSettingsOptions (const juce::String& applicationName);

/** Carries the settings file of the former name ("Brimstave") over to the current one,
    once, before JUCE's standalone application reads it: only when the former file
    exists as a file and nothing exists at the current path; the former file stays. A
    failed copy is ignored (the program then starts with default settings).

    Where the settings file lies inside the application-data folder, that folder's own
    carry-over from the former name runs first, so that creating the folder for the
    copy cannot keep the rest of the former folder from being carried over.

    Main thread, before JUCE starts (the program's static initialisation). */
void migrateSettingsFile();

} // namespace quillarbet
