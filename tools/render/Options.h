/*
 * Holds everything the program's command-line text is built from as compile-time tables of string
 * literals: the synopsis forms, the description and voicing paragraphs, the operand help, one
 * Option row per option, the exit-status text, the examples and the units of the parameters.
 * Nothing here parses or checks an argument: ranges such as --block's 1 to 65536 or --scale's 0.25
 * to 4 appear only as text inside the help strings. Every row is a plain aggregate of const char
 * pointers, so the arrays are constexpr and need no code to set them up.
 */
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
        // Every row below with this kind also has a null argument and null words, and takes no
        // value after its name.
        none,         // a flag
        // Used only by --make-demo; INPUT and OUTPUT are operands with no row of their own.
        audioFile,    // WAV, AIFF or FLAC
        // Used only by --preset.
        presetFile,   // .rcp
        // Used by --snapshot and --measure.
        pngFile,
        // Covers both whole and fractional values: --block and --rate take whole numbers, while
        // --scale's range starts at 0.25 and --meter's is in dB.
        number,
        // Exactly the rows of this kind carry non-null words: --os, --report and --signal.
        word,         // one of Option::words
        // Used by --set and by --automate; --automate's value is the same ID=VALUE with @SECONDS
        // after it.
        setting       // ID=VALUE, with the plug-in's parameter IDs
    };

    // One row of options[]; all its fields point to string literals, so a row is fixed at compile
    // time and owns nothing.
    struct Option
    {
        // The long form as typed, with its two leading dashes; every row has one.
        const char* name;
        // Of the rows below, only --help has one ("-h").
        const char* alias;      // a short form, or nullptr
        // Null exactly when value is ValueKind::none; otherwise the placeholder shown after the
        // name, such as "ID=VALUE@SECONDS".
        const char* argument;   // the value's name as --help shows it; nullptr for a flag
        // Decides what the completion offers after this option: file names of a kind, a word from
        // words, parameter settings, or nothing.
        ValueKind value;
        // For --signal this is TestMaterial::names, so the offered signal names follow that header
        // rather than being listed here.
        const char* words;      // the values of a ValueKind::word, space-separated
        // Written as a phrase or a few sentences without a closing full stop, and may quote
        // parameter display names in escaped double quotes.
        const char* help;       // one paragraph, wrapped where it is shown
    };

    // --rate's range in each mode that takes it (the --rate row below gives the same figures).
    inline constexpr int demoRateMinHz = 8000, measureRateMinHz = 44100, rateMaxHz = 384000, defaultRateHz = 48000;

    // Used in front of each synopsis form, since those forms start after the name.
    inline constexpr const char* programName = "quillon-render";
    // Begins lower-case and has no full stop, so that it reads as a continuation after the
    // program's name.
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

    // What the knobs and switches do to the level and to what the compressor
    // hears: the manual page's HOW IT IS VOICED, and README's "How it is
    // voiced" holds the same paragraphs. The figures are measured by
    // tests/render/VoicingTests.cpp, which checks that both give them.
    inline constexpr const char* voicing[] = {
        "What the controls do to the level, and what the compressor hears: measured at 48 kHz with \"os\" off "
            "on a 1 kHz sine (levels are its peak), the other settings at their defaults.",
        "\"Output Gain\" is the last stage, and its default of -10 dB is unity: 0 dB is +10 dB. The compressor's "
            "input gain is \"Smash\" minus 1 dB, so at the defaults the output is 1.0 dB below the input. \"Smash\" "
            "adds make-up gain too (\"Smash\" / 1.5 dB with \"AttacK power\" on, \"Smash\" / 12 dB with it off), so "
            "it also raises what it does not compress: at \"Smash\" 15 a -40 dBFS tone comes out 24.0 dB louder with "
            "\"AttacK power\" on and 15.2 dB louder with it off.",
        "\"Phase on/off\" turns the phase of the processed signal only, after the post filters; the dry share of "
            "\"Dry/Wet\" keeps its own. With \"Dry/Wet\" at 0 % it changes nothing and at 100 % it turns the whole "
            "output; in between the two shares partly cancel. At 50 % the tone comes out 25.2 dB below the input "
            "(0.5 dB below with \"Phase on/off\" off), the processed share being 1 dB quieter; less towards the ends "
            "of the range, where the filters turn the processed share's phase too: 14.3 dB below at 100 Hz and "
            "14.0 dB below at 10 kHz. It is not a polarity switch for the whole track.",
        "\"Type I\" is the clean setting. \"Type II\", \"Type III\" and \"Type IV\" each put a soft-clipping "
            "curve before the compressor (the editor's buttons choose one; set together, they apply in that order), "
            "and the curves add level: 2.1, 4.0 and 10.0 dB to a -40 dBFS tone, less to louder ones, whose peaks "
            "they round off (with \"Type IV\" a 0 dBFS tone comes out 4.4 dB quieter than with \"Type I\"). The "
            "needle shows the compressor's reduction, not the level change of the curves: at \"Smash\" 0 it rests "
            "whatever they do. With \"AttacK power\" on the detector does not hear the curves (see below): they "
            "raise the level the compressor works on, not its reduction (14.8 dB on a -10 dBFS tone at \"Smash\" 15 "
            "with \"Type I\" or \"Type IV\" alike). With it off the level they add drives the compressor harder: "
            "3.7 dB of reduction with \"Type I\", 5.7 dB with \"Type IV\".",
        "With \"AttacK power\" on (the default) the compressor's detector listens through its own 40 Hz high-pass "
            "(24 dB per octave) to the left channel after \"Crust\", before the pre filters and the curves, scaled "
            "by \"Smash\". So \"Crust\" drives the detector too (+6 dB takes the reduction above from 14.8 to "
            "19.5 dB), and \"Pre LoCut\" and \"Pre HiCut\" shape the tone but do not keep lows out of the "
            "detector: a 60 Hz tone at -10 dBFS and \"Smash\" 15 is reduced by 9.0 dB with \"Pre LoCut\" at 20 Hz "
            "and at 200 Hz alike, though at 200 Hz it comes out 8.2 dB quieter. The detector's own high-pass "
            "leaves a 30 Hz tone 0.8 dB of reduction. A sound in the right channel alone is not compressed at all. "
            "With \"AttacK power\" off the detector hears the compressor's own input, both channels after the pre "
            "filters and the curves: the 60 Hz tone is reduced by 3.2 dB with \"Pre LoCut\" at 20 Hz and not at "
            "all at 200 Hz.",
        "The four filters are first-order, each 3 dB down at its cut-off. At their defaults, 20 Hz and 20 kHz, "
            "the pre and post pairs in series take 6.0 dB at 20 Hz and 6.0 dB at 20 kHz compared with 1 kHz (7.0 dB "
            "below the input), at 44.1 and 48 kHz and with every \"os\" choice. The dry share of \"Dry/Wet\" is "
            "not filtered."
    };

    // The two positional operands of the first synopsis form; they have no Option row, so their
    // help is kept here, beside the rows.
    inline constexpr const char* operandsName = "INPUT, OUTPUT";
    // States the rules for both operands at once: the accepted formats, that OUTPUT's extension
    // picks its format, that OUTPUT may not be INPUT, and how a short file is handled.
    inline constexpr const char* operandsHelp =
        "WAV, AIFF or FLAC; mono or stereo; OUTPUT's extension picks its format. OUTPUT is replaced only by a "
        "complete render, keeping its permissions (a symlink is written through, unless another user's in a shared "
        "folder such as /tmp); it may not be INPUT. A header claiming more audio than the file holds is rendered as "
        "far as the file goes, with a warning.";

    // Eighteen rows. The render's options come first, then --make-demo, --signal and --rate, then
    // --snapshot with --scale and --meter, then --measure and --help; --rate serves both
    // --make-demo and --measure, which its help spells out.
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
          "--rate) and draw static curve, time response, frequency response, the detector's reduction against "
          "frequency at every \"os\" choice, harmonics and the worst alias into one PNG sheet" },
        { "--help", "-h", nullptr, ValueKind::none, nullptr,
          "print this help and exit" }
    };

    // One paragraph covering the two exit codes and the signal case, in which the process ends by
    // the signal itself rather than by a code.
    inline constexpr const char* exitStatus =
        "0 when the output was written (or the help printed). 1 on any error, with a one-line message on "
        "standard error; a failed render leaves no output behind. Stopped by SIGINT, SIGTERM, SIGHUP or SIGXFSZ "
        "(the file-size limit), it removes its unfinished output and ends by that signal; the hidden file a "
        "render killed outright leaves is removed by the next render to the same output.";

    // One worked example: a sentence saying what it does, followed by the shell commands that do
    // it.
    struct Example
    {
        // A full sentence ending in a colon, so that it leads into the command.
        const char* what;
        // May hold several commands separated by "\n", and a backslash before a newline continues
        // one command as a shell would read it; spaces inside paths are backslash-escaped.
        const char* command;
    };

    // Three examples, covering a demo render, a render with a preset, and a snapshot followed by a
    // measurement.
    inline constexpr Example examples[] = {
        { "Make the demo signal and compress it hard (\"Smash\" 15) with 4x oversampling, printing the summary "
          "as JSON:",
          "quillon-render --make-demo demo.wav\n"
          "quillon-render demo.wav out.wav --set knob2=15 --os 4x --report json" },
        { "Render with a factory preset and \"Phase on/off\" on, which turns the phase of the processed signal "
          "only (the dry share of \"Dry/Wet\" keeps its own; Drum Bus has none, so here the whole output turns):",
          "quillon-render in.flac out.flac \\\n"
          "    --preset ~/Documents/Brightfold/Presets/QuillonV2/Factory/Drum\\ Bus.rcp --set \"phasE power=on\"" },
        { "Draw the editor at half size, and measure \"Smash\" 8 with \"Post LoCut\" at 30 Hz:",
          "quillon-render --snapshot editor.png --scale 0.5\n"
          "quillon-render --measure sheet.png --set knob2=8 --set knob5=30" }
    };

    // The units of the parameters that have one, by ID; the manual page's
    // parameter list takes names and ranges from the plug-in itself.
    struct Unit
    {
        // Points at the ParameterIds constant itself, so this table follows any change to an ID.
        const char* parameterId;
        // The unit's symbol alone, such as "dB", "Hz" or "%".
        const char* unit;
    };

    // Seven entries; a parameter ID that is not listed here has no unit, and knob2, used in the
    // examples, is among those absent.
    inline constexpr Unit units[] = {
        { ParameterIds::crust, "dB" },      { ParameterIds::preLowCut, "Hz" },  { ParameterIds::preHighCut, "Hz" },
        { ParameterIds::postLowCut, "Hz" }, { ParameterIds::postHighCut, "Hz" }, { ParameterIds::dryWet, "%" },
        { ParameterIds::outputGain, "dB" }
    };
}
