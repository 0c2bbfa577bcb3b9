// Its own executable: whether the process-wide help map exists can only be seen before anything
// else in the process has looked a key up.
#include "HelpText.h"
#include "ParameterIds.h"

#include <gtest/gtest.h>

TEST(HelpFirstLookup, EmptyKeyLeavesTheMapUnbuiltUntilARealKey)
{
    ASSERT_FALSE(HelpText::isMapBuilt());

    EXPECT_TRUE(HelpText::lookup("").isEmpty());
    EXPECT_TRUE(HelpText::lookup(juce::String()).isEmpty());
    EXPECT_FALSE(HelpText::isMapBuilt());

    EXPECT_TRUE(HelpText::lookup("no.such.key").isEmpty());
    EXPECT_TRUE(HelpText::isMapBuilt());
    EXPECT_EQ(HelpText::lookup(ParamId::kDepth),
              "How far the volume drops on each pump. 100% pumps to silence.");
}
