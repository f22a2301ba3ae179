// The bundle's editor in a host window, on a virtual screen (tests/support/with-xvfb):
// the web view runs in the program that the bundle carries beside its binary.

#include "LoadedPlugin.h"
#include "PageAddress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>
#include <unistd.h>

namespace
{

/** The live (not zombie) processes below this one, with their command lines. */
std::map<int, juce::String> liveDescendants()
{
    std::map<int, std::pair<int, juce::String>> table; // pid -> parent, command

    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const int pid = entry.getFile().getFileName().getIntValue();

        if (pid <= 0)
            continue;

        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto fields =
            juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");

        if (fields.size() < 2 || fields[0] == "Z")
            continue;

        // /proc gives its files no size: read them to their end.
        juce::MemoryBlock command;
        juce::FileInputStream (entry.getFile().getChildFile ("cmdline")).readIntoMemoryBlock (command);
        table[pid] = {fields[1].getIntValue(), command.toString().replaceCharacter ('\0', ' ')};
    }

    std::map<int, juce::String> below;
    std::set<int> parents{(int)getpid()};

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

/** The processes any thread of this one has started and not yet reaped. */
std::set<int> ownChildren()
{
    std::set<int> children;

    for (const auto& task :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        for (const auto& pid :
             juce::StringArray::fromTokens (task.getFile().getChildFile ("children").loadFileAsString(), " ", ""))
            if (pid.getIntValue() > 0)
                children.insert (pid.getIntValue());

    return children;
}

/** Stops the first process this one starts from now on, the way a child that inherited
    a lock held by another thread at the fork stands still, answering nothing. */
class FirstChildStopper
{
  public:
    FirstChildStopper() : before (ownChildren()), thread ([this] { run(); }) {}

    ~FirstChildStopper()
    {
        done = true;
        thread.join();
    }

    int stopped() const noexcept { return stoppedChild.load(); }

  private:
    void run()
    {
        while (!done)
        {
            for (const int pid : ownChildren())
            {
                if (before.count (pid) == 0)
                {
                    kill (pid, SIGSTOP);
                    stoppedChild = pid;
                    return;
                }
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    const std::set<int> before;
    std::atomic<bool> done{false};
    std::atomic<int> stoppedChild{0};
    std::thread thread;
};

/** Where a process's file or link under /proc points. */
juce::String linkTarget (int pid, const juce::String& name)
{
    return juce::File ("/proc/" + juce::String (pid) + "/" + name).getLinkedTarget().getFullPathName();
}

/** Points HOME and the XDG cache, data and configuration folders at a new folder for
    as long as it lives; a program started meanwhile inherits them. */
class ScopedHome
{
  public:
    ScopedHome()
    {
        folder.createDirectory();

        for (const auto* name : {"HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        {
            const auto* value = std::getenv (name);
            saved.emplace_back (name, value != nullptr ? std::optional<std::string> (value) : std::nullopt);
            const auto path =
                std::string (name) == "HOME" ? folder : folder.getChildFile (juce::String (name).toLowerCase());
            setenv (name, path.getFullPathName().toRawUTF8(), 1);
        }
    }

    ~ScopedHome()
    {
        for (const auto& [name, value] : saved)
        {
            if (value.has_value())
                setenv (name.c_str(), value->c_str(), 1);
            else
                unsetenv (name.c_str());
        }

        folder.deleteRecursively();
    }

    const juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qb-home", {});

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

template <typename Condition> bool dispatchUntil (Condition condition, int seconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)seconds * 1000;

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

    // A file of the host's own that any program it started would inherit.
    const juce::TemporaryFile hostFile;
    ASSERT_TRUE (hostFile.getFile().replaceWithText ("the host's"));
    const int hostDescriptor = open (hostFile.getFile().getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE (hostDescriptor, 0);

    LoadedPlugin plugin;
    const auto before = ownChildren();
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    auto window = std::make_unique<juce::DocumentWindow> ("host", juce::Colours::black, 0);
    window->setContentNonOwned (editor.get(), true);
    window->setVisible (true);

    EXPECT_TRUE (dispatchUntil ([] { return anyRuns (liveDescendants(), "WebKitWebProcess"); }, 60))
        << "no WebKit web process below the host";
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 1140);

    // The web view is the bundle's own program, not a fork of the host, and it holds
    // none of the host's files.
    const auto program = LoadedPlugin::bundle.getChildFile ("Contents/x86_64-linux/quillarbet-web-view");
    ASSERT_TRUE (program.existsAsFile());
    int started = 0;
    for (const int pid : ownChildren())
    {
        if (before.count (pid) != 0)
            continue;
        ++started;
        EXPECT_EQ (linkTarget (pid, "exe"), program.getFullPathName());
        for (const auto& fd : juce::RangedDirectoryIterator (juce::File ("/proc/" + juce::String (pid) + "/fd"), false))
            EXPECT_NE (fd.getFile().getLinkedTarget(), hostFile.getFile())
                << "inherited by the web view: " << fd.getFile().getFileName();
    }
    EXPECT_EQ (started, 1);
    close (hostDescriptor);

    window->clearContentComponent();
    editor.reset();
    window.reset();

    EXPECT_TRUE (dispatchUntil ([] { return liveDescendants().empty(); }, 30))
        << "processes left below the host after the editor closed";
}

TEST (HostedEditor, NeitherOpeningNorClosingWaitsForAWebViewChildThatStopsAnswering)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (tests/support/with-xvfb)";

    LoadedPlugin plugin;
    FirstChildStopper stopper;
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (stopper.stopped(), 0) << "the editor started no process";

    // Stopped before it gave its window the editor replaces it; stopped later (the
    // watcher is slower than the child) the closing below still has to end it.
    if (!juce::File ("/proc/" + juce::String (stopper.stopped())).exists())
    {
        EXPECT_TRUE (dispatchUntil ([] { return anyRuns (liveDescendants(), "WebKitWebProcess"); }, 60))
            << "no web view after the first child was replaced";
    }

    editor.reset();

    EXPECT_TRUE (dispatchUntil ([] { return liveDescendants().empty(); }, 30))
        << "processes left below the host after the editor closed";
}

TEST (HostedEditor, TheWebViewKeepsNothingOfThePageOnDisk)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (tests/support/with-xvfb)";

    const auto log = juce::File (juce::SystemStats::getEnvironmentVariable ("QB_GUI_LOG", {}));
    ASSERT_NE (log, juce::File()) << "QB_GUI_LOG names no log: the page's start cannot be seen";
    const auto logStart = log.getSize();
    const ScopedHome home;
    std::string token;

    {
        LoadedPlugin plugin;
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        auto window = std::make_unique<juce::DocumentWindow> ("host", juce::Colours::black, 0);
        window->setContentNonOwned (editor.get(), true);
        window->setVisible (true);

        const auto pageStarted = [&]
        {
            juce::FileInputStream stream (log);
            return stream.setPosition (logStart) &&
                   stream.readEntireStreamAsString().contains ("panel drawn: 24 controls");
        };

        ASSERT_TRUE (dispatchUntil (pageStarted, 60)) << "the page did not start";
        token = pageAddressInMemory().token;

        // WebKit's network cache writes what a page loaded some seconds after the load.
        dispatchUntil ([] { return false; }, 15);

        window->clearContentComponent();
        editor.reset();
        window.reset();
        EXPECT_TRUE (dispatchUntil ([] { return liveDescendants().empty(); }, 30));
    }

    ASSERT_EQ (token.size(), 32u) << "the page's address is not in the host's memory";
    int files = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (home.folder, true, "*", juce::File::findFiles))
    {
        ++files;
        juce::MemoryBlock data;
        entry.getFile().loadFileAsData (data);
        const std::string_view bytes (static_cast<const char*> (data.getData()), data.getSize());
        EXPECT_EQ (bytes.find (token), std::string_view::npos)
            << "holds the page's token: " << entry.getFile().getFullPathName();
    }

    std::cout << files << " files written under the web view's home\n";
}

} // namespace
