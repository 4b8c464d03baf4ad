#include <gmock/gmock.h>
#include <JuceHeader.h>

#include <cstdlib>
#include <unistd.h>

// The whole test process runs with a private HOME, so nothing it does (preset
// folders, settings files) can reach the real one.
int main (int argc, char** argv)
{
    char home[] = "/tmp/quillon-editor-tests-XXXXXX";

    if (mkdtemp (home) == nullptr)
        return 2;

    const juce::String homePath (home);
    setenv ("HOME", home, 1);
    setenv ("XDG_CONFIG_HOME", (homePath + "/.config").toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", (homePath + "/.local/share").toRawUTF8(), 1);
    setenv ("XDG_CACHE_HOME", (homePath + "/.cache").toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        testing::InitGoogleMock (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    juce::File (homePath).deleteRecursively();
    return result;
}
