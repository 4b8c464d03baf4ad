// The Standalone app: JUCE's own standalone application (its window, audio
// settings and settings file are unchanged), with four additions. It answers
// --help and --version without a display; with no display it says so in one
// line and exits 1, where JUCE's window would crash; on SIGTERM, SIGHUP
// (logout) or SIGINT it quits as the close button does, storing the plug-in's
// state first; and its window opens wholly inside the screen's usable area.

#include <JuceHeader.h>

#include "editor/PluginEditor.h"

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <csignal>
#include <cstdio>

#if JUCE_LINUX || JUCE_BSD
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace
{
const char* usageText =
    "usage: " JucePlugin_Name " [--help] [--version]\n"
    "\n"
    "Runs the " JucePlugin_Name " compressor on the audio input and plays the result on the\n"
    "audio output. It needs a display; choose the audio devices under Options. The\n"
    "plug-in's settings are kept between runs in ~/.config/" JucePlugin_Name ".settings.\n";

#if JUCE_LINUX || JUCE_BSD
// Signals reach the message thread through a pipe: a handler may only write().
int quitPipe[2] = { -1, -1 };

extern "C" void writeQuitRequest (int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (quitPipe[1], &byte, 1);
}

constexpr int quitSignals[] = { SIGTERM, SIGHUP, SIGINT };
#endif

// JUCE fits only the editor to the screen, then adds its borders, title bar and
// notice around it and places the window from a size it had before they were
// all there: on a small screen an edge ends up off the screen. Here the editor
// shrinks until the whole window, frame included, fits the usable area, and the
// window moves inside it.
void placeInsideScreen (juce::StandaloneFilterWindow& window)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds());

    if (display == nullptr || display->userArea.isEmpty())
        return;

    const auto area = display->userArea;

    const auto outerBounds = [&window]
    {
        if (auto* peer = window.getPeer())
            if (const auto frame = peer->getFrameSizeIfPresent())
                return frame->addedTo (window.getBounds());

        return window.getBounds();
    };

    if (auto* processor = window.getAudioProcessor())
    {
        if (auto* editor = dynamic_cast<GuipluginAudioProcessorEditor*> (processor->getActiveEditor()))
        {
            const auto outer = outerBounds();
            editor->fitInside (area.withSizeKeepingCentre (area.getWidth() - (outer.getWidth() - editor->getWidth()),
                                                           area.getHeight() - (outer.getHeight() - editor->getHeight())));
        }
    }

    const auto outer = outerBounds();
    const auto x = juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - outer.getWidth()), outer.getX());
    const auto y = juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - outer.getHeight()), outer.getY());
    window.setTopLeftPosition (window.getPosition() + juce::Point<int> (x - outer.getX(), y - outer.getY()));
}
} // namespace

//==============================================================================
class QuillonStandaloneApp final : public juce::JUCEApplication
{
public:
    QuillonStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
       #endif

        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override            { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override         { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override                  { return true; }
    void anotherInstanceStarted (const juce::String&) override  {}

    void initialise (const juce::String&) override
    {
        const auto args = getCommandLineParameterArray();

        if (args.contains ("--help") || args.contains ("-h"))
            return finishEarly (usageText, stdout, 0);

        if (args.contains ("--version"))
            return finishEarly (getApplicationName() + " " + getApplicationVersion() + "\n", stdout, 0);

        // JUCE finds no displays when it cannot open one.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
            return finishEarly (getApplicationName() + ": no display to open a window on ("
                                    + (display.isEmpty() ? juce::String ("DISPLAY is not set")
                                                         : "cannot open DISPLAY " + display)
                                    + "); run it in a desktop session\n",
                                stderr, 1);
        }

        // Before the window: a signal that comes while it is being built is
        // handled once the message loop runs, with the window there to save.
        quitOnSignals();

        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(),
                                                                      juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                                                      appProperties.getUserSettings(),
                                                                      false);
        placeInsideScreen (*mainWindow);
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
       #if JUCE_LINUX || JUCE_BSD
        if (quitPipe[0] >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback (quitPipe[0]);

            for (const auto s : quitSignals)
                std::signal (s, SIG_DFL);

            ::close (quitPipe[0]);
            ::close (quitPipe[1]);
            quitPipe[0] = quitPipe[1] = -1;
        }
       #endif

        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    // What the close button does: store the plug-in's state, then quit once
    // no modal dialog is open.
    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    void finishEarly (const juce::String& text, FILE* stream, int exitCode)
    {
        std::fputs (text.toRawUTF8(), stream);
        setApplicationReturnValue (exitCode);
        quit();
    }

    // One signal asks the app to quit; a second one, should quitting hang,
    // ends it the default way.
    void quitOnSignals()
    {
       #if JUCE_LINUX || JUCE_BSD
        if (::pipe2 (quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;

        juce::LinuxEventLoop::registerFdCallback (quitPipe[0], [this] (int fd)
        {
            char buffer[16];

            while (::read (fd, buffer, sizeof (buffer)) > 0) {}

            systemRequestedQuit();
        });

        struct sigaction action {};
        action.sa_handler = writeQuitRequest;
        action.sa_flags = static_cast<int> (SA_RESETHAND);
        sigemptyset (&action.sa_mask);

        for (const auto s : quitSignals)
            sigaction (s, &action, nullptr);
       #endif
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};

START_JUCE_APPLICATION (QuillonStandaloneApp)
