#pragma once

// What the finder's tests share: bundles that hold only a description, made in folders of
// the private home (SlotTestMain.cpp), as a plug-in's installer leaves them.

#include "SlotRig.h"

/** The finder's fixture descriptions (tests/slot/files/moduleinfo). */
inline juce::File moduleInfoFixture (const juce::String& name)
{
    return juce::File (QB_SLOT_FIXTURES).getChildFile ("moduleinfo").getChildFile (name);
}

/** A description of one audio-module class, as a plug-in's build writes it. */
inline juce::String describeClass (const juce::String& name, const juce::String& vendor,
                                   const juce::String& subCategory = "Fx")
{
    auto info = std::make_unique<juce::DynamicObject>();
    auto audioClass = std::make_unique<juce::DynamicObject>();
    audioClass->setProperty ("Category", "Audio Module Class");
    audioClass->setProperty ("Name", name);
    audioClass->setProperty ("Vendor", vendor);
    audioClass->setProperty ("Sub Categories", juce::Array<juce::var>{subCategory});
    info->setProperty ("Name", name);
    info->setProperty ("Classes", juce::Array<juce::var>{juce::var (audioClass.release())});
    return juce::JSON::toString (juce::var (info.release()));
}

/** A bundle folder `<folder>/<name>.vst3` with the description text (none when empty). */
inline juce::File makeBundle (const juce::File& folder, const juce::String& name, const juce::String& moduleInfo = {})
{
    const auto bundle = folder.getChildFile (name + ".vst3");
    EXPECT_TRUE (bundle.getChildFile ("Contents/x86_64-linux").createDirectory());

    if (moduleInfo.isNotEmpty())
    {
        const auto resources = bundle.getChildFile ("Contents/Resources");
        EXPECT_TRUE (resources.createDirectory() &&
                     resources.getChildFile ("moduleinfo.json").replaceWithText (moduleInfo));
    }

    return bundle;
}

/** The private home's ~/.vst3, the first of the VST3 folders, emptied when it goes. */
struct HomeVst3Folder
{
    HomeVst3Folder() { folder.createDirectory(); }
    ~HomeVst3Folder() { folder.deleteRecursively(); }

    const juce::File folder = juce::File ("~/.vst3");
};
