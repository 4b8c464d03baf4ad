#pragma once

// quillon-render's command line, one row per option. `--help`, the manual page
// and the bash completion are all written from these tables (the latter two by
// quillon-render-docs at build time), so they cannot drift apart. Plain ASCII:
// the manual page is made from the same text.
#include "ParameterIds.h"
#include "TestMaterial.h"

namespace RenderOptions
{
    // What an option's value is, for the completion.
    enum class ValueKind
    {
        none,         // a flag
        audioFile,    // WAV, AIFF or FLAC
        presetFile,   // .rcp
        pngFile,
        number,
        word,         // one of Option::words
        setting       // ID=VALUE, with the plug-in's parameter IDs
    };

    struct Option
    {
        const char* name;
        const char* alias;      // a short form, or nullptr
        const char* argument;   // the value's name as --help shows it; nullptr for a flag
        ValueKind value;
        const char* words;      // the values of a ValueKind::word, space-separated
        const char* help;       // one paragraph, wrapped where it is shown
    };

    // --rate's range in each mode that takes it (the --rate row below gives the same figures).
    inline constexpr int demoRateMinHz = 8000, measureRateMinHz = 44100, rateMaxHz = 384000, defaultRateHz = 48000;

    inline constexpr const char* programName = "quillon-render";
    inline constexpr const char* summary = "run audio files through the QuillonV2 compressor offline";

    // The forms of a command line, after the program's name.
    inline constexpr const char* synopsis[] = {
        "INPUT OUTPUT [--preset FILE.rcp] [--set ID=VALUE ...] [--automate ID=VALUE@SECONDS ...] "
            "[--os off|2x|4x|8x] [--block N] [--float] "
            "[--rate-check] [--report json|text] [--quiet] [--use-preset-folder]",
        "--make-demo OUTPUT.wav [--signal NAME] [--rate HZ]",
        "--snapshot FILE.png [--scale S] [--meter DB] [--preset FILE.rcp] [--set ID=VALUE ...]",
        "--measure SHEET.png [--preset FILE.rcp] [--set ID=VALUE ...] [--rate HZ] [--report json]",
        "--help"
    };

    // The description's paragraphs.
    inline constexpr const char* description[] = {
        "quillon-render runs an audio file through the QuillonV2 plug-in exactly as a host would (state restore, "
            "parameter changes, prepareToPlay, processBlock) and writes the result aligned with the input: the "
            "oversampling latency is compensated. It prints a summary of levels and gain reduction, as text or JSON.",
        "It can also write a drum-like demo signal or programme-like test material to try settings on, draw the "
            "plug-in's editor into a PNG without opening a window, and measure the plug-in's curves into a sheet "
            "of plots.",
        "The plug-in creates its preset folder in the user's Documents folder when its preset list is first "
            "needed; quillon-render leaves that folder alone unless given --use-preset-folder."
    };

    inline constexpr const char* operandsName = "INPUT, OUTPUT";
    inline constexpr const char* operandsHelp =
        "WAV, AIFF or FLAC; mono or stereo; OUTPUT's extension picks its format. OUTPUT is replaced only by a "
        "complete render, keeping its permissions (a symlink is written through, unless another user's in a shared "
        "folder such as /tmp); it may not be INPUT. A header claiming more audio than the file holds is rendered as "
        "far as the file goes, with a warning.";

    inline constexpr Option options[] = {
        { "--preset", nullptr, "FILE", ValueKind::presetFile, nullptr,
          "apply a preset file (as the preset box would) before any --set" },
        { "--set", nullptr, "ID=VALUE", ValueKind::setting, nullptr,
          "set a parameter by ID in its own units, e.g. knob2=12.5, \"phasE power=on\", os=4x; "
          "may be given more than once" },
        { "--automate", nullptr, "ID=VALUE@SECONDS", ValueKind::setting, nullptr,
          "change a parameter at a time in seconds from the start of INPUT, e.g. knob2=15@1.5; the same ID and "
          "VALUE as --set; sample-accurate (the block is split there, as hosts do); may be given more than once. "
          "If an automated os change moves the latency, the output stays aligned to the latency at the start" },
        { "--os", nullptr, "CHOICE", ValueKind::word, "off 2x 4x 8x",
          "shorthand for --set os=CHOICE" },
        { "--block", nullptr, "N", ValueKind::number, nullptr,
          "block size handed to the plug-in, 1 to 65536 (default 512)" },
        { "--float", nullptr, nullptr, ValueKind::none, nullptr,
          "write 32-bit float instead of 24-bit integer (which clips above 0 dBFS)" },
        { "--rate-check", nullptr, nullptr, ValueKind::none, nullptr,
          "refuse input rates below 44100 Hz, where the filter ranges exceed what the rate can carry" },
        { "--report", nullptr, "FORMAT", ValueKind::word, "json text",
          "summary as text (default, on standard error) or one JSON object on standard output" },
        { "--quiet", nullptr, nullptr, ValueKind::none, nullptr,
          "no progress bar and no text summary" },
        { "--use-preset-folder", nullptr, nullptr, ValueKind::none, nullptr,
          "let the plug-in create its preset folder and presets in the user's Documents folder "
          "(by default the renderer leaves it alone)" },
        { "--make-demo", nullptr, "FILE", ValueKind::audioFile, nullptr,
          "write a 6-second drum-like test signal (WAV, AIFF or FLAC), or with --signal test material" },
        { "--signal", nullptr, "NAME", ValueKind::word, TestMaterial::names,
          "what --make-demo writes instead: 4 seconds of programme-like material peaking at -6 dBFS, "
          "the kind the factory presets are tuned on: drums (kick, snare, hi-hat), kick, snare, room (the drums "
          "in a large room), bass, voice (syllables over low rumble), guitar (strummed, then picked), piano or "
          "mix (all but room)" },
        { "--rate", nullptr, "HZ", ValueKind::number, nullptr,
          "sample rate of --make-demo, 8000 to 384000, and of --measure, 44100 to 384000 (its responses reach "
          "20 kHz); default 48000. A render keeps its INPUT's rate" },
        { "--snapshot", nullptr, "FILE", ValueKind::pngFile, nullptr,
          "draw the editor, with the parameters as --preset and --set leave them, into a PNG; "
          "no window is opened and no settings are touched" },
        { "--scale", nullptr, "S", ValueKind::number, nullptr,
          "editor scale for --snapshot, 0.25 to 4 (default 1: 1100 x 444 pixels)" },
        { "--meter", nullptr, "DB", ValueKind::number, nullptr,
          "gain reduction the meter shows in --snapshot, in dB as its scale reads, 0 to 40 (default 0: the needle "
          "at rest); past 20 the needle moves on towards the scale's end" },
        { "--measure", nullptr, "FILE", ValueKind::pngFile, nullptr,
          "run test signals through the plug-in at the settings --preset and --set give (at 48000 Hz unless "
          "--rate) and draw static curve, time response, frequency response, harmonics and aliasing into one "
          "PNG sheet" },
        { "--help", "-h", nullptr, ValueKind::none, nullptr,
          "print this help and exit" }
    };

    inline constexpr const char* exitStatus =
        "0 when the output was written (or the help printed). 1 on any error, with a one-line message on "
        "standard error; a failed render leaves no output behind. Stopped by SIGINT, SIGTERM, SIGHUP or SIGXFSZ "
        "(the file-size limit), it removes its unfinished output and ends by that signal; the hidden file a "
        "render killed outright leaves is removed by the next render to the same output.";

    struct Example
    {
        const char* what;
        const char* command;
    };

    inline constexpr Example examples[] = {
        { "Make the demo signal and compress it hard with 4x oversampling, printing the summary as JSON:",
          "quillon-render --make-demo demo.wav\n"
          "quillon-render demo.wav out.wav --set knob2=15 --os 4x --report json" },
        { "Render with a factory preset, then invert the polarity:",
          "quillon-render in.flac out.flac \\\n"
          "    --preset ~/Documents/Brightfold/Presets/QuillonV2/Factory/Drum\\ Bus.rcp --set \"phasE power=on\"" },
        { "Draw the editor at half size, and measure a setting:",
          "quillon-render --snapshot editor.png --scale 0.5\n"
          "quillon-render --measure sheet.png --set knob2=8 --set knob5=30" }
    };

    // The units of the parameters that have one, by ID; the manual page's
    // parameter list takes names and ranges from the plug-in itself.
    struct Unit
    {
        const char* parameterId;
        const char* unit;
    };

    inline constexpr Unit units[] = {
        { ParameterIds::crust, "dB" },      { ParameterIds::preLowCut, "Hz" },  { ParameterIds::preHighCut, "Hz" },
        { ParameterIds::postLowCut, "Hz" }, { ParameterIds::postHighCut, "Hz" }, { ParameterIds::dryWet, "%" },
        { ParameterIds::outputGain, "dB" }
    };
}
