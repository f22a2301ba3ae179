// The bundle's editor in a host window, on a virtual screen (tests/support/with-xvfb):
// in a plug-in the web view's child is a fork of the host itself.

#include "LoadedPlugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace
{

/** The live (not zombie) processes below this one, with their command lines. */
std::map<int, juce::String> liveDescendants()
{
    std::map<int, std::pair<int, juce::String>> table; // pid -> parent, command

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const int pid = entry.getFile().getFileName().getIntValue();

        if (pid <= 0)
            continue;

        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");

        if (fields.size() < 2 || fields[0] == "Z")
            continue;

        // /proc gives its files no size: read them to their end.
        juce::MemoryBlock command;
        juce::FileInputStream (entry.getFile().getChildFile ("cmdline")).readIntoMemoryBlock (command);
        table[pid] = {fields[1].getIntValue(), command.toString().replaceCharacter ('\0', ' ')};
    }

    std::map<int, juce::String> below;
    std::set<int> parents {(int) getpid()};

    for (bool grew = true; grew;)
    {
        grew = false;

        for (const auto& [pid, row] : table)
        {
            if (parents.count (row.first) != 0 && below.count (pid) == 0)
            {
                below[pid] = row.second;
                parents.insert (pid);
                grew = true;
            }
        }
    }

    return below;
}

bool anyRuns (const std::map<int, juce::String>& processes, const char* program)
{
    for (const auto& [pid, command] : processes)
        if (command.contains (program))
            return true;

    return false;
}

template <typename Condition>
bool dispatchUntil (Condition condition, int seconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) seconds * 1000;

    while (juce::Time::getMillisecondCounter() < end)
    {
        if (condition())
            return true;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    return condition();
}

TEST (HostedEditor, ShowsTheWebViewAndTakesItAlongWhenClosed)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (tests/support/with-xvfb)";

    LoadedPlugin plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    auto window = std::make_unique<juce::DocumentWindow> ("host", juce::Colours::black, 0);
    window->setContentNonOwned (editor.get(), true);
    window->setVisible (true);

    EXPECT_TRUE (dispatchUntil ([] { return anyRuns (liveDescendants(), "WebKitWebProcess"); }, 60))
        << "no WebKit web process below the host";
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 1140);

    window->clearContentComponent();
    editor.reset();
    window.reset();

    EXPECT_TRUE (dispatchUntil ([] { return liveDescendants().empty(); }, 30))
        << "processes left below the host after the editor closed";
}

} // namespace
