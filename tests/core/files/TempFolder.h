#pragma once

#include <juce_core/juce_core.h>

namespace quillarbet::test
{

/** A new empty folder of a unique name in the system's temporary folder,
    deleted with everything in it when this goes out of scope. */
class TempFolder
{
  public:
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("qb_files_test_" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    ~TempFolder() { folder.deleteRecursively(); }

    const juce::File folder;
};

} // namespace quillarbet::test
