// Only a regular file (or a link to one) is read as a file from outside.

#include "platform/RegularFile.h"

#include "../core/files/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillarbet;

// Checks that isRegularFile goes by what a path leads to: true for a file or a link to one, false
// for a pipe, a link to a device, a folder, a missing path and an empty juce::File.
TEST (RegularFile, OnlyRegularFilesCount)
{
    const quillarbet::test::TempFolder temp;
    const auto file = temp.folder.getChildFile ("a.xml");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto pipe = temp.folder.getChildFile ("pipe.xml");
    // Opening a FIFO to read blocks until a writer comes, so the type must decide, not the .xml
    // ending.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = temp.folder.getChildFile ("link.xml");
    ASSERT_EQ (symlink (file.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    const auto device = temp.folder.getChildFile ("zero.xml");
    ASSERT_EQ (symlink ("/dev/zero", device.getFullPathName().toRawUTF8()), 0);

    EXPECT_TRUE (isRegularFile (file));
    EXPECT_TRUE (isRegularFile (link));
    EXPECT_FALSE (isRegularFile (pipe));
    EXPECT_FALSE (isRegularFile (device));
    EXPECT_FALSE (isRegularFile (temp.folder));
    EXPECT_FALSE (isRegularFile (temp.folder.getChildFile ("missing.xml")));
    EXPECT_FALSE (isRegularFile (juce::File()));
}
