#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <unistd.h>

// Fonts and the image cache need JUCE's singletons. The process gets a private HOME
// so nothing it does can reach the real one.
int main (int argc, char** argv)
{
    char home[] = "/tmp/quillon-resource-tests-XXXXXX";

    if (mkdtemp (home) == nullptr)
        return 2;

    setenv ("HOME", home, 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    juce::File (juce::String (home)).deleteRecursively();
    return result;
}
