#pragma once

#include "core/Mods.h"
#include "core/PluginProcessor.h"
#include "core/PresetLibrary.h"

#include "../files/TempFolder.h"
#include "../files/TestEnvironment.h"
#include "../../support/ProcessorSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quillarbet::test
{

/** Preset files kept beside the tests: saved by the plug-in and the standalone
    program, edited by hand, damaged. */
inline juce::File presetFixture (const juce::String& name)
{
    return juce::File (QB_PRESET_FIXTURES).getChildFile (name);
}

/** Writes a file with its folders. */
inline juce::File writeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithText (text, false, false, "\r\n")) << file.getFullPathName();
    return file;
}

/** What makes a preset current: the file, its baseline, the flag and the counter. */
struct CurrentPreset
{
    juce::File path;
    juce::String baseline;
    bool flag;
    int count;

    static CurrentPreset of (const QuillarbetProcessor& processor)
    {
        return {processor.presetPath, processor.presetBaseline, processor.presetEditedFlag,
                processor.presetChangeCount.load()};
    }

    bool operator== (const CurrentPreset& other) const
    {
        return path == other.path && baseline == other.baseline && flag == other.flag && count == other.count;
    }
};

/** A processor of the given build over a private preset root (QB_PRESET_DIR) and a
    private home, where the trash lies. Its ticks are driven by hand. */
class PresetTest : public ::testing::Test
{
  public: // the table tests' steps reach in through a reference
    explicit PresetTest (juce::AudioProcessor::WrapperType build = juce::AudioProcessor::wrapperType_Undefined)
    {
        environment.set ("QB_PRESET_DIR", root.getFullPathName());
        environment.set ("HOME", home.getFullPathName());
        environment.unset ("XDG_DATA_HOME");

        juce::AudioProcessor::setTypeOfNextNewPlugin (build);
        processor = std::make_unique<QuillarbetProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->stopTimer();
    }

    void setParameter (const char* id, float normalised)
    {
        processor->parameters.getParameter (id)->setValueNotifyingHost (normalised);
    }

    float parameter (const char* id) const { return processor->parameters.getParameter (id)->getValue(); }

    void setMod (const char* id, double value) { processor->setModValue (findModIndex (id), value); }

    double mod (const char* id) const { return processor->modValues[(size_t)findModIndex (id)].load(); }

    juce::var property (const char* name) const { return processor->parameters.state.getProperty (name); }

    /** Saves the current sound as a user preset and returns its file. */
    juce::File save (const juce::String& name)
    {
        EXPECT_EQ (processor->savePresetAs (name, false), "") << name;
        return root.getChildFile ("User").getChildFile (name + ".xml");
    }

    /** The log lines written since the test began (each test process has a log of its
        own: PresetTestMain.cpp), without their time. */
    juce::StringArray newLogLines() const
    {
        juce::StringArray lines;

        for (const auto& line : juce::StringArray::fromLines (logFile().loadFileAsString().substring (logStart)))
            if (line.isNotEmpty())
                lines.add (line.fromFirstOccurrenceOf ("  ", false, false));

        return lines;
    }

    static juce::File logFile() { return juce::File (juce::SystemStats::getEnvironmentVariable ("QB_GUI_LOG", {})); }

    TempFolder temp;
    const juce::File root = temp.folder.getChildFile ("Presets");
    const juce::File home = temp.folder.getChildFile ("home");
    ScopedEnvironment environment;
    std::unique_ptr<QuillarbetProcessor> processor;
    const int logStart = logFile().loadFileAsString().length();
};

class StandalonePresetTest : public PresetTest
{
  protected:
    StandalonePresetTest() : PresetTest (juce::AudioProcessor::wrapperType_Standalone) {}
};

} // namespace quillarbet::test
