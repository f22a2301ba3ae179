// qb_files_probe: runs the steps given as its arguments in one process, so that a
// test can watch what the log and the application-data folder do once per process.
//
//   line=TEXT          writeLogLine (TEXT)
//   many=COUNT=TAG     writeLogLine ("TAG 0") .. writeLogLine ("TAG COUNT-1")
//   env=NAME=VALUE     sets a variable of the probe's own environment
//   cwd=PATH           makes PATH the working directory
//   waitfor=PATH       waits (at most 20 s) until PATH exists
//   delete=PATH        deletes PATH, folders recursively
//   appdata            prints "appdata", "recent", "names" and "found" with their paths
//   locale             adopts the environment's locale; prints "locale" with its name
//                      and "march" with the month of March as that locale names it
//
// Prints "done" after the last step; an unknown step ends the probe with exit code 2.

#include "TestEnvironment.h"

#include "core/AppData.h"
#include "core/Log.h"

#include <clocale>
#include <iostream>

namespace
{
using namespace quillarbet;

void print (const juce::String& key, const juce::String& value)
{
    std::cout << key << " " << value.toRawUTF8() << std::endl;
}

void waitFor (const juce::File& file)
{
    for (int i = 0; i < 20000 && !file.exists(); ++i)
        juce::Thread::sleep (1);
}

bool runStep (const juce::String& step)
{
    const auto key = step.upToFirstOccurrenceOf ("=", false, false);
    const auto rest = step.fromFirstOccurrenceOf ("=", false, false);
    const auto first = rest.upToFirstOccurrenceOf ("=", false, false);
    const auto second = rest.fromFirstOccurrenceOf ("=", false, false);

    if (key == "line")
        writeLogLine (rest);
    else if (key == "many")
    {
        for (int i = 0; i < first.getIntValue(); ++i)
            writeLogLine (second + " " + juce::String (i));
    }
    else if (key == "env")
        test::setEnvironmentVariable (first, &second);
    else if (key == "cwd")
        juce::File (rest).setAsCurrentWorkingDirectory();
    else if (key == "waitfor")
        waitFor (juce::File (rest));
    else if (key == "delete")
        juce::File (rest).deleteRecursively();
    else if (key == "appdata")
    {
        print ("appdata", getAppDataFolder().getFullPathName());
        print ("recent", getRecentListFile().getFullPathName());
        print ("names", getNamesFile().getFullPathName());
        print ("found", getFoundPluginsFile().getFullPathName());
    }
    else if (key == "locale")
    {
        const auto* name = std::setlocale (LC_ALL, "");
        print ("locale", name != nullptr ? name : "none");
        print ("march", juce::Time (2026, 2, 3, 13, 5, 9).formatted ("%b"));
    }
    else
        return false;

    return true;
}
} // namespace

int main (int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
    {
        if (!runStep (juce::String::fromUTF8 (argv[i])))
        {
            std::cout << "unknown step " << argv[i] << std::endl;
            return 2;
        }
    }

    std::cout << "done" << std::endl;
    return 0;
}
