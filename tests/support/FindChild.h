#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quillarbet::test
{
/** The first component of the type below the parent (depth first) that `wanted`
    accepts; null when there is none. Message thread. */
template <typename Type> Type* findChild (juce::Component& parent, std::function<bool (Type&)> wanted = {})
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*> (child); typed != nullptr && (!wanted || wanted (*typed)))
            return typed;

        if (auto* found = findChild<Type> (*child, wanted))
            return found;
    }

    return nullptr;
}
} // namespace quillarbet::test
