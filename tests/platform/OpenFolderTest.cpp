// Opening a folder in the file manager runs xdg-open with the path as one argument: a
// stand-in xdg-open on PATH writes down what it was given.

#include "platform/OpenFolder.h"

#include "../core/files/TempFolder.h"
#include "../core/files/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace quillarbet;
using quillarbet::test::ScopedEnvironment;
using quillarbet::test::TempFolder;

namespace
{
// Waits up to 10 s for the stand-in to have written its record.
juce::String recordOf (const juce::File& record)
{
    for (int i = 0; i < 200 && !record.getSiblingFile ("done").exists(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

    return record.loadFileAsString();
}
} // namespace

TEST (OpenFolder, TheFolderIsOneArgumentWhateverItsName)
{
    TempFolder temp;
    ScopedEnvironment environment;

    const auto bin = temp.folder.getChildFile ("bin");
    const auto record = temp.folder.getChildFile ("record");
    bin.createDirectory();
    const auto opener = bin.getChildFile ("xdg-open");
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record.getFullPathName() +
                                             "'\ntouch '" + record.getSiblingFile ("done").getFullPathName() + "'\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));
    environment.set ("PATH", bin.getFullPathName() + ":/usr/bin:/bin");

    // Every character a shell would take for its own.
    const auto folder = temp.folder.getChildFile ("it's \"$(touch pwned)\" `x` & ; | > * ~ User");
    ASSERT_TRUE (folder.createDirectory());

    ASSERT_TRUE (openFolderInFileManager (folder));
    EXPECT_EQ (recordOf (record), "1\n" + folder.getFullPathName() + "\n");
    EXPECT_FALSE (temp.folder.getChildFile ("pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());

    // Called again, it reaps the opener that has ended and starts a new one.
    record.getSiblingFile ("done").deleteFile();
    ASSERT_TRUE (openFolderInFileManager (folder));
    EXPECT_EQ (recordOf (record), "1\n" + folder.getFullPathName() + "\n");

    EXPECT_FALSE (openFolderInFileManager (temp.folder.getChildFile ("missing"))) << "only a folder";
}
