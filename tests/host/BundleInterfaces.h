#pragma once

#include "LoadedPlugin.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstunits.h>

/** One of the bundle's own VST3 interfaces behind JUCE's hosted instance, for handing
    the plug-in what JUCE's hosting would not pass as it is. Null when the plug-in has
    no such interface. */
template <typename Interface> Steinberg::FUnknownPtr<Interface> bundleInterface (const LoadedPlugin& plugin)
{
    struct ComponentVisitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;

    plugin->getExtensions (visitor);
    return Steinberg::FUnknownPtr<Interface> (visitor.component);
}
