/*
 * Lets a test change environment variables for one scope. Each change first notes the value it is
 * about to replace, and the destructor plays those notes back. The environment is shared by the
 * whole process, so code running on other threads sees the changes too.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace quillarbet::test
{

/** Sets or clears a variable of this process's environment (children inherit it). */
inline void setEnvironmentVariable (const juce::String& name, const juce::String* value)
{
#if JUCE_WINDOWS
    // _putenv_s removes a variable when it is given an empty value, so on Windows setting "" and
    // clearing come to the same.
    _putenv_s (name.toRawUTF8(), value != nullptr ? value->toRawUTF8() : "");
#else
    if (value != nullptr)
        setenv (name.toRawUTF8(), value->toRawUTF8(), 1);
    else
        unsetenv (name.toRawUTF8());
#endif
}

/** Changes environment variables for one scope and puts every one back as it was. */
class ScopedEnvironment
{
  public:
    ScopedEnvironment() = default;
    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

    ~ScopedEnvironment()
    {
        // Newest first: with 0 at the start, then set to 1 and to 2, the list holds 0 and 1;
        // undoing 1 and then 0 ends on the original.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            setEnvironmentVariable (it->name, it->wasSet ? &it->value : nullptr);
    }

    void set (const juce::String& name, const juce::String& value)
    {
        remember (name);
        setEnvironmentVariable (name, &value);
    }

    void unset (const juce::String& name)
    {
        remember (name);
        setEnvironmentVariable (name, nullptr);
    }

  private:
    struct Saved
    {
        juce::String name, value;
        bool wasSet;
    };

    void remember (const juce::String& name)
    {
        const auto* old = std::getenv (name.toRawUTF8());
        // The text is copied because a later change may invalidate getenv's pointer. wasSet tells
        // a variable that was empty from one that was not there.
        saved.push_back ({name, old != nullptr ? juce::String::fromUTF8 (old) : juce::String(), old != nullptr});
    }

    std::vector<Saved> saved;
};

} // namespace quillarbet::test
