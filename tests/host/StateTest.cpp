#include "LoadedPlugin.h"

#include <gtest/gtest.h>

TEST (State, ARestoredInstanceHasTheSavedValues)
{
    const struct
    {
        const char* id;
        float normalised;
    } changes[]{
        {"logo_on", 1.0f}, {"logo_drive", 0.25f}, {"s1_model", 1.0f}, {"s1_gain", 0.123f}, {"ts_ver", 0.5f},
        {"ts_pre", 0.0f},  {"kb_pre", 0.0f},      {"in_volts", 0.8f}, {"out", 0.3f},
    };

    juce::MemoryBlock saved;
    std::vector<float> before;

    {
        const LoadedPlugin original;

        for (const auto& c : changes)
            original.set (c.id, c.normalised);

        original->getStateInformation (saved);

        for (auto* p : original->getParameters())
            before.push_back (p->getValue());
    }

    const LoadedPlugin restored;

    for (const auto& c : changes)
        EXPECT_NE (restored.parameter (c.id).getValue(), c.normalised) << c.id << " starts elsewhere";

    restored->setStateInformation (saved.getData(), (int)saved.getSize());
    const auto& params = restored->getParameters();
    ASSERT_EQ ((size_t)params.size(), before.size());

    for (int i = 0; i < 24; ++i)
        EXPECT_NEAR (params[i]->getValue(), before[(size_t)i], 1e-6) << params[i]->getName (64);

    for (const auto& c : changes)
        EXPECT_NEAR (restored.parameter (c.id).getValue(), c.normalised, 1e-3) << c.id;
}
