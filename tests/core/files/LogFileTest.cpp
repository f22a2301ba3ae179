// The log as a whole process sees it: each test runs qb_files_probe, because the
// log path is read once per process.

#include "LineEndCases.h"
#include "Probe.h"
#include "TempFolder.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

using namespace quillarbet::test;

namespace
{
// The local time a stamp such as "3 Mar 2026 1:05:09pm" names, if it is one.
std::optional<juce::Time> parseStamp (const std::string& stamp)
{
    // Day and hour have no leading zero, while minutes and seconds have two digits. Month names
    // are English alone, so a stamp in another language is rejected here.
    static const std::regex pattern ("([1-9]|[12][0-9]|3[01]) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                     "([0-9]{4}) ([1-9]|1[0-2]):([0-5][0-9]):([0-5][0-9])(am|pm)");
    // Each name takes three characters, so its position divided by three is the zero-based month
    // juce::Time expects: "Mar" is found at 6 and gives 2.
    static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    std::smatch m;

    if (!std::regex_match (stamp, m, pattern))
        return std::nullopt;

    // The remainder turns 12 into 0 before the afternoon's 12 is added: 12am gives 0, 1am gives 1,
    // 12pm gives 12 and 1pm gives 13.
    const auto hours = std::stoi (m[4]) % 12 + (m[7] == "pm" ? 12 : 0);
    return juce::Time (std::stoi (m[3]), (int)months.find (m[2]) / 3, std::stoi (m[1]), hours, std::stoi (m[5]),
                       std::stoi (m[6]), 0, true);
}

// Reads raw bytes so that CR and LF can be checked exactly. A missing file and an empty one both
// give an empty string.
std::string readBytes (const juce::File& file)
{
    juce::MemoryBlock data;

    if (!file.loadFileAsData (data) || data.isEmpty())
        return {};

    return {static_cast<const char*> (data.getData()), data.getSize()};
}

/** Checks that the log is exactly the given start followed by the given texts,
    each after a stamp and two blanks, every stamp English and inside the run. */
class LogChecker
{
  public:
    // Takes the start of the permitted time span, so a checker must be constructed before the
    // probe that writes the log is started.
    LogChecker() : before (juce::Time::getCurrentTime()) {}

    // Walks the log once with pos at the start of the next expected stamp. The texts are matched
    // by their length, not by searching for line ends, so a message may itself contain line
    // breaks.
    testing::AssertionResult holds (const juce::File& log, const std::vector<std::string>& tails,
                                    const std::string& start = {}) const
    {
        const auto after = juce::Time::getCurrentTime();
        const auto bytes = readBytes (log);

        if (bytes.compare (0, start.size(), start) != 0)
            return testing::AssertionFailure()
                   << "should start " << testing::PrintToString (start) << ": " << testing::PrintToString (bytes);

        auto pos = start.size();

        for (size_t i = 0; i < tails.size(); ++i)
        {
            // A stamp contains only single blanks, so the first pair after pos marks its end.
            const auto gap = bytes.find ("  ", pos);

            if (gap == std::string::npos)
                return testing::AssertionFailure() << "line " << i << " missing in: " << testing::PrintToString (bytes);

            if (auto failure = checkStamp (bytes.substr (pos, gap - pos), after))
                return *failure << " (line " << i << ")";

            if (bytes.compare (gap + 2, tails[i].size(), tails[i]) != 0)
                return testing::AssertionFailure()
                       << "line " << i << " should end " << testing::PrintToString (tails[i])
                       << " in: " << testing::PrintToString (bytes);

            // With a 20-character stamp such as "3 Mar 2026 1:05:09pm" at 0 and the text
            // "abc\r\n", gap is 20 and pos becomes 20 + 2 + 5 = 27.
            pos = gap + 2 + tails[i].size();
        }

        // Catches surplus lines, which the loop can't see because it stops after the last expected
        // text.
        if (pos != bytes.size())
            return testing::AssertionFailure() << "extra text: " << testing::PrintToString (bytes.substr (pos));

        return testing::AssertionSuccess();
    }

    // Returns nullopt for a good stamp and the failure otherwise, so a result that holds a value
    // means the check failed.
    std::optional<testing::AssertionResult> checkStamp (const std::string& stamp, juce::Time after) const
    {
        const auto time = parseStamp (stamp);

        if (!time)
            return testing::AssertionFailure() << "not a stamp: " << testing::PrintToString (stamp);

        // Stamps have whole seconds.
        if (*time < before - juce::RelativeTime::seconds (1) || *time > after + juce::RelativeTime::seconds (1))
            return testing::AssertionFailure() << "stamp outside the run: " << stamp;

        return std::nullopt;
    }

  private:
    const juce::Time before;
};

std::vector<std::string> crLfLines (std::initializer_list<const char*> messages)
{
    std::vector<std::string> tails;
    for (auto* m : messages)
        tails.push_back (std::string (m) + "\r\n");
    return tails;
}

// The folder comes first because log is initialised from it. The log file itself isn't created
// here, so tests can check that none appears.
class LogFile : public testing::Test
{
  protected:
    TempFolder temp;
    ScopedEnvironment environment;
    juce::File log = temp.folder.getChildFile ("log.txt");
};
} // namespace

TEST_F (LogFile, AppendsLinesInOrderWithUniformLineEnds)
{
    // Existing text shows that the probe appends instead of starting the file anew.
    ASSERT_TRUE (log.replaceWithText ("earlier\r\n"));
    environment.set ("QB_GUI_LOG", log.getFullPathName());

    juce::StringArray steps;
    std::vector<std::string> tails;

    for (const auto& c : lineEndCases())
    {
        // The probe splits a step at its first "=", so the message arrives whole, line breaks
        // included.
        steps.add ("line=" + c.message);
        tails.push_back (c.written.toStdString());
    }

    const LogChecker checker;
    ASSERT_TRUE (runProbe (steps).completed());
    EXPECT_TRUE (checker.holds (log, tails, "earlier\r\n"));
}

TEST_F (LogFile, PathIsReadOnlyAtTheFirstLine)
{
    const auto later = temp.folder.getChildFile ("later.txt");

    struct Case
    {
        const char* name;
        // nullopt removes the variable, while an empty string sets it to nothing. Both must turn
        // logging off for the whole process.
        std::optional<juce::String> initial;
        std::vector<std::string> expected; // in log; empty: no log file at all
    };

    const Case cases[] = {
        {"set, then changed", log.getFullPathName(), crLfLines ({"one", "two"})},
        {"unset, then set", std::nullopt, {}},
        {"empty, then set", juce::String(), {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The first case leaves a log behind, which would spoil the count of zero files in the
        // later ones.
        log.deleteFile();
        later.deleteFile();

        ScopedEnvironment scoped;
        if (c.initial)
            scoped.set ("QB_GUI_LOG", *c.initial);
        else
            scoped.unset ("QB_GUI_LOG");

        const LogChecker checker;
        // The variable changes between two lines of the same process, so a path read again for the
        // second line would create later.txt.
        ASSERT_TRUE (runProbe ({"line=one", "env=QB_GUI_LOG=" + later.getFullPathName(), "line=two"}).completed());

        EXPECT_FALSE (later.exists());

        if (c.expected.empty())
        {
            // Counting everything in the folder also catches a log written under an unexpected
            // name.
            EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        }
        else
        {
            EXPECT_TRUE (checker.holds (log, c.expected));
        }
    }
}

TEST_F (LogFile, UnusablePathDropsLinesSilently)
{
    const auto folderAsLog = temp.folder.getChildFile ("folder");
    ASSERT_TRUE (folderAsLog.createDirectory());

    // One path lies in a folder that doesn't exist and must not be created; the other names a
    // folder where a file is needed.
    const juce::File paths[] = {temp.folder.getChildFile ("missing/log.txt"), folderAsLog};

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path.getFullPathName());
        ScopedEnvironment scoped;
        scoped.set ("QB_GUI_LOG", path.getFullPathName());

        // Completion matters as much as the missing output: an unusable log must not end the
        // program.
        EXPECT_TRUE (runProbe ({"line=one", "line=two"}).completed());
        EXPECT_FALSE (temp.folder.getChildFile ("missing").exists());
        EXPECT_EQ (folderAsLog.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST_F (LogFile, RelativePathIsTakenFromTheWorkingDirectoryOfTheFirstLine)
{
    const auto first = temp.folder.getChildFile ("first");
    const auto second = temp.folder.getChildFile ("second");
    ASSERT_TRUE (first.getChildFile ("logs").createDirectory());
    // This folder exists so that a path resolved anew for the second line could be written to, and
    // the mistake would show as a file.
    ASSERT_TRUE (second.getChildFile ("logs").createDirectory());
    environment.set ("QB_GUI_LOG", "logs/log.txt");

    const LogChecker checker;
    ASSERT_TRUE (
        runProbe ({"cwd=" + first.getFullPathName(), "line=one", "cwd=" + second.getFullPathName(), "line=two"})
            .completed());

    EXPECT_TRUE (checker.holds (first.getChildFile ("logs/log.txt"), crLfLines ({"one", "two"})));
    EXPECT_FALSE (second.getChildFile ("logs/log.txt").exists());
}

TEST_F (LogFile, ProcessesWritingAtOnceLoseNoLine)
{
    constexpr int processes = 4;
    constexpr int linesEach = 3000;
    // Serves as a starting signal: each probe polls for this file before it writes, so that the
    // writes overlap instead of following the order of launch.
    const auto go = temp.folder.getChildFile ("go");
    environment.set ("QB_GUI_LOG", log.getFullPathName());

    const LogChecker checker;
    std::vector<std::unique_ptr<juce::ChildProcess>> probes;

    for (int p = 0; p < processes; ++p)
    {
        // For p = 0 the step is "many=3000=P0", which writes "P0 0" to "P0 2999". The tag later
        // tells which process wrote a line.
        probes.push_back (startProbe (
            {"waitfor=" + go.getFullPathName(), "many=" + juce::String (linesEach) + "=P" + juce::String (p)}));
        ASSERT_NE (probes.back(), nullptr);
    }

    // All start writing together.
    ASSERT_TRUE (go.create());

    // Every probe must have ended before the log is read, or lines could still be on their way.
    for (auto& probe : probes)
        ASSERT_TRUE (finishProbe (*probe).completed());

    const auto bytes = readBytes (log);
    // The loop below relies on this final CR LF. Without it, find could return npos and end + 2
    // would wrap round to 1, sending pos back to the start.
    ASSERT_TRUE (bytes.size() >= 2 && bytes.compare (bytes.size() - 2, 2, "\r\n") == 0);

    // Holds the number expected next from each process, which is also how many of its lines have
    // been seen.
    std::vector<int> next (processes, 0);
    int count = 0;
    const auto after = juce::Time::getCurrentTime();

    for (size_t pos = 0; pos < bytes.size(); ++count)
    {
        const auto end = bytes.find ("\r\n", pos);
        const auto line = bytes.substr (pos, end - pos);
        pos = end + 2;

        const auto gap = line.find ("  ");
        ASSERT_NE (gap, std::string::npos) << line;
        ASSERT_FALSE (checker.checkStamp (line.substr (0, gap), after).has_value()) << line;

        // Each process's lines arrive whole and in its own order.
        const auto message = juce::String (line.substr (gap + 2));
        // Takes the digits between "P" and the blank, so "P2 17" gives 2. The range check that
        // follows must come before the value is used as an index.
        const auto p =
            message.fromFirstOccurrenceOf ("P", false, false).upToFirstOccurrenceOf (" ", false, false).getIntValue();
        ASSERT_TRUE (p >= 0 && p < processes) << line;
        // Comparing the whole message exposes a lost, repeated, reordered or mixed-up line at the
        // place where it occurs.
        ASSERT_EQ (message, "P" + juce::String (p) + " " + juce::String (next[(size_t)p])) << line;
        ++next[(size_t)p];
    }

    EXPECT_EQ (count, processes * linesEach);

    // Lines missing at the end of a process's sequence leave no gap for the loop to notice; only
    // the final counts reveal them.
    for (int p = 0; p < processes; ++p)
        EXPECT_EQ (next[(size_t)p], linesEach) << p;
}

TEST_F (LogFile, DateStaysEnglishUnderAnotherLocale)
{
    // A German locale compiled for this test alone, so no system locale is needed.
    const auto locales = temp.folder.getChildFile ("locales");
    juce::ChildProcess localedef;

    // Where localedef is absent, fails or takes over a minute, the test is skipped, since that
    // says nothing about the log. The exit code is read only after the process has finished.
    if (!locales.createDirectory() ||
        !localedef.start (juce::StringArray{"localedef", "-i", "de_DE", "-f", "UTF-8",
                                            locales.getChildFile ("de_DE.UTF-8").getFullPathName()}) ||
        !localedef.waitForProcessToFinish (60000) || localedef.getExitCode() != 0 ||
        !locales.getChildFile ("de_DE.UTF-8").isDirectory())
        GTEST_SKIP() << "localedef could not build de_DE.UTF-8";

    // LOCPATH makes the C library look for locales in the temporary folder, and LC_ALL overrides
    // every other locale setting.
    environment.set ("LOCPATH", locales.getFullPathName());
    environment.set ("LC_ALL", "de_DE.UTF-8");
    environment.set ("LANG", "de_DE.UTF-8");
    environment.set ("QB_GUI_LOG", log.getFullPathName());

    const LogChecker checker;
    // The locale is adopted before the line is written, so it is in force when the stamp is made.
    const auto result = runProbe ({"locale", "line=abc"});
    ASSERT_TRUE (result.completed());

    // The probe really ran German: the locale's own month name differs.
    EXPECT_EQ (result.value ("march"), juce::String::fromUTF8 ("M\xc3\xa4r"));
    // The checker's pattern knows only English month names, so a stamp with a month such as "Mär"
    // would fail.
    EXPECT_TRUE (checker.holds (log, crLfLines ({"abc"})));
}
