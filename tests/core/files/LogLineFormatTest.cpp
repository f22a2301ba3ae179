/*
 * Checks the text formatLogLine makes from a time and a message. One table pins the twelve-hour
 * stamp, a shared one pins how line ends inside a message are written. Both tests compare the
 * whole line, so a change to the gap after the stamp or to the closing line end fails them too.
 */
#include "LineEndCases.h"

#include "core/Log.h"

#include <gtest/gtest.h>

using namespace quillarbet;

TEST (LogLineFormat, StampIsEnglishTwelveHourClock)
{
    struct Case
    {
        int year, month, day, hours, minutes, seconds;
        const char* stamp;
    };

    // month is 0-based, as juce::Time takes it.
    const Case cases[] = {
        {2026, 2, 3, 13, 5, 9, "3 Mar 2026 1:05:09pm"},       {2026, 0, 1, 0, 0, 0, "1 Jan 2026 12:00:00am"},
        {2024, 1, 29, 12, 0, 0, "29 Feb 2024 12:00:00pm"},    {2026, 3, 10, 11, 59, 59, "10 Apr 2026 11:59:59am"},
        {2026, 4, 20, 23, 59, 59, "20 May 2026 11:59:59pm"},  {2026, 5, 15, 1, 2, 3, "15 Jun 2026 1:02:03am"},
        {2026, 6, 4, 12, 30, 45, "4 Jul 2026 12:30:45pm"},    {2026, 7, 31, 9, 10, 11, "31 Aug 2026 9:10:11am"},
        {2026, 8, 9, 21, 0, 1, "9 Sep 2026 9:00:01pm"},       {2026, 9, 12, 10, 9, 8, "12 Oct 2026 10:09:08am"},
        {2026, 10, 30, 22, 22, 22, "30 Nov 2026 10:22:22pm"}, {1999, 11, 31, 23, 59, 59, "31 Dec 1999 11:59:59pm"},
    };

    for (const auto& c : cases)
    {
        // The final true makes the fields local time, so the expected stamps do not depend on the
        // machine's time zone.
        const juce::Time t (c.year, c.month, c.day, c.hours, c.minutes, c.seconds, 0, true);
        EXPECT_EQ (formatLogLine (t, "abc"), juce::String (c.stamp) + "  abc\r\n") << c.stamp;
    }
}

TEST (LogLineFormat, LineEndsBecomeCrLf)
{
    const juce::Time t (2026, 2, 3, 13, 5, 9, 0, true);

    // Nothing is appended to c.written, so each case has to carry the closing CR LF itself.
    for (const auto& c : test::lineEndCases())
        EXPECT_EQ (formatLogLine (t, c.message), "3 Mar 2026 1:05:09pm  " + c.written) << c.name;
}
