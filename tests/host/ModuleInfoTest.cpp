/*
 * Holds the bundle's moduleinfo.json against the plug-in binary. The first test opens the module,
 * asks its factory about each class in turn and looks that class up in the JSON by its id, written
 * as hexadecimal text, before comparing the fields. The second takes the audio class's id from the
 * JSON and works out from it the two numbers by which JUCE's host knows a plug-in, then compares
 * them with the host's own description.
 */
#include "LoadedPlugin.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>

// moduleinfo.json is written by the build, not by JUCE: it must describe exactly what
// the module's factory says about itself.

namespace
{
using namespace Steinberg;

juce::var readModuleInfo()
{
    const auto file = LoadedPlugin::bundle.getChildFile ("Contents/Resources/moduleinfo.json");
    // ASSERT needs a function that returns nothing, so a missing file is only recorded here.
    // Parsing then gives a void value, which the factory test turns away with isObject.
    EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
    return juce::JSON::parse (file);
}

juce::String classIdText (const TUID cid)
{
    // Group size 0 keeps spaces out, so sixteen bytes give 32 digits in a row. They are raised to
    // upper case because findClass compares the text exactly.
    return juce::String::toHexString (cid, (int)sizeof (TUID), 0).toUpperCase();
}

// The result points into the array that `info` holds, so it must not outlive `info`. Null means no
// such id, or no class list.
const juce::var* findClass (const juce::var& info, const juce::String& cid)
{
    if (auto* classes = info["Classes"].getArray())
        for (auto& c : *classes)
            if (c["CID"].toString() == cid)
                return &c;

    return nullptr;
}

// JUCE's VST3 host identifies a class by hashes of its id: over the sixteen bytes as
// (signed) chars, and over the four 32-bit words.
int juceByteHashOf (const juce::String& cidText)
{
    juce::MemoryBlock bytes;
    bytes.loadFromHexString (cidText);
    juce::uint32 value = 0;

    // A byte from 0x80 up is sign-extended before it is added: 0xAB counts as -85, or 0xFFFFFFAB.
    // The unsigned sum may wrap, which a signed one may not.
    for (size_t i = 0; i < bytes.getSize(); ++i)
        value = value * 31 + (juce::uint32) static_cast<const char*> (bytes.getData())[i];

    return (int)value;
}

int juceWordHashOf (const juce::String& cidText)
{
    juce::uint32 value = 0;

    // Eight digits make one word, the first digit highest: "ABCDEF01" is read as 0xABCDEF01.
    for (int word = 0; word < 4; ++word)
        value = value * 31 + (juce::uint32)cidText.substring (word * 8, word * 8 + 8).getHexValue32();

    return (int)value;
}

// Owns the reference that the module's entry function hands out, so that it is given back even
// when an ASSERT leaves the test early. Declare it after the library, so that it is released
// before the library closes.
struct FactoryRef
{
    explicit FactoryRef (juce::DynamicLibrary& module)
    {
        using GetFactory = IPluginFactory*(PLUGIN_API*)();

        if (auto* entry = reinterpret_cast<GetFactory> (module.getFunction ("GetPluginFactory")))
            factory = entry();
    }

    ~FactoryRef()
    {
        if (factory != nullptr)
            factory->release();
    }

    IPluginFactory* factory = nullptr;
};
} // namespace

TEST (ModuleInfo, DescribesTheFactoryExactly)
{
    const auto info = readModuleInfo();
    ASSERT_TRUE (info.isObject());
    EXPECT_EQ (info["Name"].toString(), "Quillarbet");
    EXPECT_EQ (info["Version"].toString(), "1.1.0");
    EXPECT_EQ (info["Factory Info"]["Vendor"].toString(), "Harrowgleam");

    const LoadedPlugin plugin; // the host has initialised the module
    juce::DynamicLibrary module;
    ASSERT_TRUE (
        module.open (LoadedPlugin::bundle.getChildFile ("Contents/x86_64-linux/Quillarbet.so").getFullPathName()));
    const FactoryRef ref (module);
    ASSERT_NE (ref.factory, nullptr);

    PFactoryInfo factoryInfo;
    ASSERT_EQ (ref.factory->getFactoryInfo (&factoryInfo), kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Harrowgleam");
    EXPECT_EQ (info["Factory Info"]["Flags"]["Unicode"], juce::var ((factoryInfo.flags & PFactoryInfo::kUnicode) != 0));

    IPluginFactory2* factory2 = nullptr;
    // Vendor, version and sub categories are not in the first factory interface's class info,
    // hence the second interface. The query adds a reference of its own, released at the end.
    ASSERT_EQ (ref.factory->queryInterface (IPluginFactory2::iid, (void**)&factory2), kResultOk);

    const int count = ref.factory->countClasses();
    ASSERT_NE (info["Classes"].getArray(), nullptr);
    // The loop below asks only for classes the factory has; a surplus entry in the JSON shows up
    // here.
    EXPECT_EQ (info["Classes"].getArray()->size(), count);

    for (int i = 0; i < count; ++i)
    {
        PClassInfo2 c;
        ASSERT_EQ (factory2->getClassInfo2 (i, &c), kResultOk);
        const auto cid = classIdText (c.cid);
        SCOPED_TRACE (cid + " " + juce::String (c.category));

        const auto* described = findClass (info, cid);
        ASSERT_NE (described, nullptr);
        EXPECT_EQ ((*described)["Category"].toString(), c.category);
        EXPECT_EQ ((*described)["Name"].toString(), c.name);
        EXPECT_EQ ((*described)["Vendor"].toString(), c.vendor);
        EXPECT_EQ ((*described)["Version"].toString(), c.version);
        EXPECT_EQ ((*described)["SDKVersion"].toString(), c.sdkVersion);
        EXPECT_EQ ((int)(*described)["Class Flags"], (int)c.classFlags);
        EXPECT_EQ ((int)(*described)["Cardinality"], (int)c.cardinality);

        juce::StringArray subCategories;

        if (auto* list = (*described)["Sub Categories"].getArray())
            for (auto& s : *list)
                subCategories.add (s.toString());

        // The factory gives one string with "|" between the names and the JSON a list, so their
        // order counts too. No list gives an empty string.
        EXPECT_EQ (subCategories.joinIntoString ("|"), c.subCategories);
    }

    factory2->release();
}

TEST (ModuleInfo, TheAudioClassIsTheOneJuceLoads)
{
    const auto info = readModuleInfo();
    juce::String audioClass;

    if (auto* classes = info["Classes"].getArray())
        for (auto& c : *classes)
            if (c["Category"] == juce::var ("Audio Module Class"))
                audioClass = c["CID"].toString();

    // JUCE's scheme: two fixed words, then the maker code "Hrgl" and the plug-in code "Qlbt".
    EXPECT_EQ (audioClass, "ABCDEF019182FAEB4872676C516C6274");

    const auto d = LoadedPlugin::describe();
    EXPECT_EQ (d.deprecatedUid, juceByteHashOf (audioClass));
    EXPECT_EQ (d.uniqueId, juceWordHashOf (audioClass));
}
