// The tests' own plug-ins as a finder reads them without loading them: each bundle holds
// the moduleinfo.json that the build wrote, naming what JUCE's scan finds inside.
#include "SlotRig.h"

TEST (TestPlugins, EachBundleCarriesTheModuleInfoOfWhatItHolds)
{
    for (const auto& bundle :
         {bundles::amp, bundles::mono, bundles::synth, bundles::wide, bundles::noOutput, bundles::recorder})
    {
        SCOPED_TRACE (bundle.getFullPathName());
        const auto description = describe (bundle);
        const auto info = juce::JSON::parse (bundle.getChildFile ("Contents/Resources/moduleinfo.json"));
        const auto* classes = info["Classes"].getArray();
        ASSERT_TRUE (classes != nullptr && !classes->isEmpty());

        const auto& component = classes->getReference (0);
        EXPECT_EQ (info["Name"].toString(), description.name);
        EXPECT_EQ (component["Name"].toString(), description.name);
        EXPECT_EQ (component["Category"].toString(), "Audio Module Class");
        EXPECT_EQ (component["Sub Categories"].getArray()->contains ("Instrument"), description.isInstrument);
        // JUCE's older id of a type is a hash of its class id's 16 bytes (as signed chars).
        const auto cid = component["CID"].toString();
        ASSERT_EQ (cid.length(), 32);
        juce::uint32 hash = 0;

        for (int i = 0; i < 32; i += 2)
            hash = hash * 31 + (juce::uint32) (int)(signed char)cid.substring (i, i + 2).getHexValue32();

        EXPECT_EQ ((int)hash, description.deprecatedUid) << cid;
    }
}
