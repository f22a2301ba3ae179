// The private folder that stands in for a shared temporary folder: this user's alone,
// and never a link to somewhere else.

#include "platform/PrivateFolder.h"

#include "../core/files/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillarbet;

namespace
{
/** The folder's permission bits, or -1 when it cannot be looked at. */
int modeOf (const juce::File& file)
{
    struct stat info
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int)(info.st_mode & 07777) : -1;
}
} // namespace

TEST (PrivateFolder, IsMadeOrTightenedToThisUserAlone)
{
    const quillarbet::test::TempFolder temp;

    const auto fresh = temp.folder.getChildFile ("fresh");
    ASSERT_TRUE (makePrivateFolder (fresh));
    EXPECT_TRUE (fresh.isDirectory());
    EXPECT_EQ (modeOf (fresh), 0700);
    EXPECT_TRUE (makePrivateFolder (fresh)); // again: already there

    const auto open = temp.folder.getChildFile ("open");
    ASSERT_EQ (::mkdir (open.getFullPathName().toRawUTF8(), 0777), 0);
    ASSERT_EQ (::chmod (open.getFullPathName().toRawUTF8(), 0777), 0);
    EXPECT_TRUE (makePrivateFolder (open));
    EXPECT_EQ (modeOf (open), 0700);
}

TEST (PrivateFolder, ALinkAFileOrAMissingParentIsRefused)
{
    const quillarbet::test::TempFolder temp;
    const auto elsewhere = temp.folder.getChildFile ("elsewhere");
    ASSERT_EQ (::mkdir (elsewhere.getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_EQ (::chmod (elsewhere.getFullPathName().toRawUTF8(), 0755), 0);

    // A link planted where the folder is to be must not lead to its target.
    const auto link = temp.folder.getChildFile ("link");
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (makePrivateFolder (link));
    EXPECT_EQ (modeOf (elsewhere), 0755);

    const auto file = temp.folder.getChildFile ("file");
    ASSERT_TRUE (file.replaceWithText ("x"));
    EXPECT_FALSE (makePrivateFolder (file));

    EXPECT_FALSE (makePrivateFolder (temp.folder.getChildFile ("missing/child")));
    EXPECT_FALSE (makePrivateFolder (juce::File()));
}
