// quillon-render: runs audio files through the plug-in exactly as a host would
// (state restore, parameter changes, prepareToPlay, processBlock) and writes
// the latency-compensated result. It can also draw the editor into a PNG, and
// measure the plug-in's curves into a sheet of plots (Measure.h).

#include <JuceHeader.h>

#include "DemoSignal.h"
#include "InputFile.h"
#include "Loudness.h"
#include "MeasureSheet.h"
#include "Options.h"
#include "OutputFile.h"
#include "ParameterIds.h"
#include "editor/PluginEditor.h"
#include "PluginProcessor.h"
#include "presets/PresetBox.h"
#include "presets/PresetFiles.h"
#include "state/StateBlock.h"
#include "state/StateRestore.h"
#include "TestMaterial.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <regex>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
// --help, from the option table the manual page is written from as well.
juce::String helpText()
{
    using namespace RenderOptions;
    // Help lines wrap at 80 columns, and each option's description starts at column 22.
    constexpr int width = 80, column = 22;

    // Words (bracketed groups kept whole) laid out from `indent` to the width;
    // the first line continues whatever `out` already holds on it.
    const auto wrap = [] (juce::String& out, const juce::String& text, int startColumn, int indent)
    {
        juce::StringArray words;
        juce::String word;
        int depth = 0;

        // A space is appended so the last word is flushed by the same branch as the others.
        // `depth` counts open brackets, so a bracketed group with spaces inside stays one word and
        // is never split across lines.
        for (auto c : text + " ")
        {
            if (c == ' ' && depth == 0)
            {
                if (word.isNotEmpty())
                    words.add (word);

                word.clear();
                continue;
            }

            depth += c == '[' ? 1 : (c == ']' ? -1 : 0);
            word << juce::String::charToString (c);
        }

        int at = startColumn;

        for (int i = 0; i < words.size(); ++i)
        {
            // A word goes to a new line only when the space and the word together would pass the
            // width. The first word is never moved, so a word longer than the line stays on its
            // line.
            if (i > 0 && at + 1 + words[i].length() > width)
            {
                out << "\n" << juce::String::repeatedString (" ", indent);
                at = indent;
            }
            else if (i > 0)
            {
                out << " ";
                ++at;
            }

            out << words[i];
            at += words[i].length();
        }

        out << "\n";
    };

    const auto row = [&wrap] (juce::String& out, const juce::String& name, const juce::String& help)
    {
        out << "  " << name;

        // When the name and its two-space lead leave no gap of two spaces before the column, the
        // help starts on the next line. Example: an 18-character name makes 20, which fits, and is
        // padded with 2 spaces; a 19-character name makes 21 and moves the help down.
        if (name.length() + 2 > column - 2)
            out << "\n" << juce::String::repeatedString (" ", column);
        else
            out << juce::String::repeatedString (" ", column - 2 - name.length());

        wrap (out, help, column, column);
    };

    juce::String text;

    for (size_t i = 0; i < std::size (synopsis); ++i)
    {
        const juce::String lead = i == 0 ? "usage: " : "       ";
        text << lead << programName << " ";
        // Continuation lines of a synopsis indent to just after "usage: PROGRAM ", so wrapped
        // words line up under the first synopsis word.
        wrap (text, synopsis[i], lead.length() + juce::String (programName).length() + 1,
              lead.length() + juce::String (programName).length() + 1);
    }

    text << "\n";
    row (text, operandsName, operandsHelp);

    for (const auto& o : options)
    {
        juce::String name;

        if (o.alias != nullptr)
            name << o.alias << ", ";

        name << o.name;

        if (o.argument != nullptr)
            name << " " << o.argument;

        row (text, name, o.help);
    }

    return text;
}

// Set while the progress bar's line has no newline yet.
bool progressLineOpen = false;

// Called before any message, so a warning or error does not land on the end of the progress bar's
// line.
void endProgressLine()
{
    if (progressLineOpen)
        std::fputs ("\n", stderr);

    progressLineOpen = false;
}

// exit() runs OutputFile's clean-up, which removes an unfinished output.
[[noreturn]] void fail (const juce::String& message, int code = 1)
{
    endProgressLine();
    std::fprintf (stderr, "quillon-render: %s\n", message.toRawUTF8());
    // `code` becomes the exit status; 1 unless a caller passes another.
    std::exit (code);
}

void warn (const juce::String& message)
{
    endProgressLine();
    std::fprintf (stderr, "quillon-render: warning: %s\n", message.toRawUTF8());
}

//==============================================================================
struct Options
{
    juce::File input, output, preset, demo, snapshot, measure;
    juce::StringArray sets;
    juce::String signal;   // --make-demo's material; empty: the demo signal

    // --automate ID=VALUE@SECONDS, in the order given.
    struct Automation
    {
        juce::String setting;
        double seconds = 0.0;
    };

    std::vector<Automation> automations;
    int blockSize = 512;
    bool writeFloat = false, rateCheck = false, json = false, quiet = false, usePresetFolder = false;
    double rate = RenderOptions::defaultRateHz;   // of --make-demo and --measure
    bool rateGiven = false;
    std::optional<double> scale;   // unset: 1, the picture's own size
    std::optional<float> meterReductionDb;   // unset: the needle at rest
};

int parseInt (const juce::String& text, const char* what, int lo, int hi)
{
    const auto trimmed = text.trim();

    // Digits only, so a sign, a decimal point or an empty value is refused with the message
    // instead of parsing as 0. The range is checked on the 64-bit value before it is narrowed to
    // int.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789"))
        fail (juce::String (what) + " must be a whole number, got \"" + text + "\"");

    const auto value = trimmed.getLargeIntValue();

    if (value < lo || value > hi)
        fail (juce::String (what) + " must be between " + juce::String (lo) + " and " + juce::String (hi));

    return (int) value;
}

// Decimal numbers only: strtod alone would also take "0x10", "inf" and "nan".
bool parseNumber (const juce::String& text, double& value)
{
    // Accepts forms such as "1.", ".5" and "2e-3". The isfinite check below also refuses "1e999",
    // which matches the pattern but reads as infinity.
    static const std::regex decimal ("[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?");
    const auto t = text.trim().toStdString();

    if (! std::regex_match (t, decimal))
        return false;

    value = std::strtod (t.c_str(), nullptr);
    return std::isfinite (value);
}

double parseDouble (const juce::String& text, const char* what, double lo, double hi)
{
    double value = 0.0;

    if (! parseNumber (text, value))
        fail (juce::String (what) + " must be a number, got \"" + text + "\"");

    if (value < lo || value > hi)
        fail (juce::String (what) + " must be between " + juce::String (lo) + " and " + juce::String (hi)
              + ", got " + text);

    return value;
}

Options::Automation parseAutomation (const juce::String& text)
{
    if (! text.contains ("=") || ! text.contains ("@"))
        fail ("--automate needs ID=VALUE@SECONDS, got \"" + text + "\"");

    const auto time = text.fromLastOccurrenceOf ("@", false, false);
    double seconds = 0.0;

    if (! parseNumber (time, seconds) || seconds < 0.0)
        fail ("--automate needs a time of 0 seconds or more after @, got \"" + time + "\"");

    return { text.upToLastOccurrenceOf ("@", false, false), seconds };
}

Options parseArguments (const juce::StringArray& args)
{
    Options o;
    juce::StringArray positional;

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Advances `i` past the value, so the main loop does not read the value again as an option;
    // fails when the option is the last argument.
    const auto needValue = [&args] (int& i) -> juce::String
    {
        if (i + 1 >= args.size())
            fail (args[i] + " needs a value");

        return args[++i];
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];

        // --help prints and exits before any of the combination checks below.
        if (a == "--help" || a == "-h")                { std::fputs (helpText().toRawUTF8(), stdout); std::exit (0); }
        else if (a == "--preset")                      o.preset = cwd.getChildFile (needValue (i));
        else if (a == "--set")                         o.sets.add (needValue (i));
        else if (a == "--os")                          o.sets.add (juce::String ("os=") + needValue (i));
        else if (a == "--automate")                    o.automations.push_back (parseAutomation (needValue (i)));
        else if (a == "--block")                       o.blockSize = parseInt (needValue (i), "--block", 1, 1 << 16);
        else if (a == "--float")                       o.writeFloat = true;
        else if (a == "--rate-check")                  o.rateCheck = true;
        else if (a == "--quiet")                       o.quiet = true;
        else if (a == "--use-preset-folder")           o.usePresetFolder = true;
        else if (a == "--make-demo")                   o.demo = cwd.getChildFile (needValue (i));
        else if (a == "--signal")                      o.signal = needValue (i);
        else if (a == "--rate")
        {
            o.rate = parseInt (needValue (i), "--rate", RenderOptions::demoRateMinHz, RenderOptions::rateMaxHz);
            o.rateGiven = true;
        }
        else if (a == "--snapshot")                    o.snapshot = cwd.getChildFile (needValue (i));
        else if (a == "--measure")                     o.measure = cwd.getChildFile (needValue (i));
        else if (a == "--scale")                       o.scale = parseDouble (needValue (i), "--scale", 0.25, 4.0);
        else if (a == "--meter")                       o.meterReductionDb = (float) parseDouble (needValue (i), "--meter", 0.0, 40.0);
        else if (a == "--report")
        {
            const auto format = needValue (i);

            if (format != "json" && format != "text")
                fail ("--report takes json or text, got \"" + format + "\"");

            o.json = format == "json";
        }
        else if (a.startsWith ("--"))                  fail ("unknown option " + a + " (see --help)");
        else                                           positional.add (a);
    }

    // Combination checks run after every argument has been read, so options may come in any order.
    if (o.demo == juce::File() && o.signal.isNotEmpty())
        fail ("--signal goes with --make-demo");

    if (o.signal.isNotEmpty() && ! juce::StringArray::fromTokens (TestMaterial::names, " ", "").contains (o.signal))
        fail ("--signal takes one of " + juce::StringArray::fromTokens (TestMaterial::names, " ", "").joinIntoString ("|")
              + ", got \"" + o.signal + "\"");

    if (o.snapshot == juce::File() && (o.scale.has_value() || o.meterReductionDb.has_value()))
        fail ("--scale and --meter go with --snapshot");

    // Automation needs an input timeline, which only an INPUT OUTPUT render has.
    if (! o.automations.empty() && (o.snapshot != juce::File() || o.measure != juce::File() || o.demo != juce::File()))
        fail ("--automate goes with INPUT OUTPUT renders only");

    // Modes are settled in the order measure, snapshot, make-demo, render; each one returns here,
    // so the later checks do not apply to it.
    if (o.measure != juce::File())
    {
        if (o.snapshot != juce::File() || o.demo != juce::File())
            fail ("--measure cannot be combined with --snapshot or --make-demo");

        if (! positional.isEmpty())
            fail ("--measure takes no INPUT or OUTPUT");

        if (! o.measure.hasFileExtension (".png"))
            fail ("--measure writes PNG only, got \"" + o.measure.getFileName() + "\"");

        // The responses reach 20 kHz.
        if (o.rate < RenderOptions::measureRateMinHz)
            fail ("--measure needs --rate " + juce::String (RenderOptions::measureRateMinHz) + " or more, got "
                  + juce::String (o.rate));

        return o;
    }

    // This check comes before the snapshot branch, so --rate with --snapshot is refused here as
    // well.
    if (o.demo == juce::File() && o.rateGiven)
        fail ("--rate goes with --make-demo and --measure; a render keeps its input's rate");

    if (o.snapshot != juce::File())
    {
        if (o.demo != juce::File())
            fail ("--snapshot and --make-demo cannot be combined");

        if (! positional.isEmpty())
            fail ("--snapshot takes no INPUT or OUTPUT");

        if (! o.snapshot.hasFileExtension (".png"))
            fail ("--snapshot writes PNG only, got \"" + o.snapshot.getFileName() + "\"");

        return o;
    }

    if (o.demo != juce::File())
    {
        if (! positional.isEmpty())
            fail ("--make-demo takes no other files");

        return o;
    }

    if (positional.size() != 2)
        fail ("expected INPUT and OUTPUT (see --help)");

    o.input = cwd.getChildFile (positional[0]);
    o.output = cwd.getChildFile (positional[1]);
    return o;
}

//==============================================================================
int editDistance (const juce::String& a, const juce::String& b)
{
    // Case-insensitive Levenshtein distance kept in one row: `diagonal` holds the previous row's
    // value at j - 1 before it is overwritten. Example: "knob" against "Knob2" gives 1.
    std::vector<int> row ((size_t) b.length() + 1);

    for (size_t j = 0; j < row.size(); ++j)
        row[j] = (int) j;

    for (int i = 1; i <= a.length(); ++i)
    {
        int diagonal = row[0];
        row[0] = i;

        for (int j = 1; j <= b.length(); ++j)
        {
            const int above = row[(size_t) j];
            const int cost = juce::CharacterFunctions::toLowerCase (a[i - 1]) == juce::CharacterFunctions::toLowerCase (b[j - 1]) ? 0 : 1;
            row[(size_t) j] = std::min ({ above + 1, row[(size_t) j - 1] + 1, diagonal + cost });
            diagonal = above;
        }
    }

    return row.back();
}

juce::String nearestId (const juce::String& id)
{
    juce::String best;
    int bestDistance = 1 << 30;

    // The comparison is strict, so on a tie the earlier ID in ParameterIds::all is kept.
    for (const auto* candidate : ParameterIds::all)
    {
        const auto d = editDistance (id, candidate);

        if (d < bestDistance)
        {
            bestDistance = d;
            best = candidate;
        }
    }

    return best;
}

// A parameter and the normalised value a setting gives it; fails with one line
// on an unknown ID or an unusable value.
struct ParsedSetting
{
    juce::RangedAudioParameter* parameter;
    float value;
};

ParsedSetting parseSetting (GuipluginAudioProcessor& processor, const juce::String& setting, const char* option = "--set")
{
    if (! setting.contains ("="))
        fail (juce::String (option) + " needs ID=VALUE, got \"" + setting + "\"");

    const auto id = setting.upToFirstOccurrenceOf ("=", false, false);
    const auto text = setting.fromFirstOccurrenceOf ("=", false, false).trim();
    auto* param = processor.valueTreeState->getParameter (id);

    if (param == nullptr)
        fail ("unknown parameter \"" + id + "\"; did you mean \"" + nearestId (id) + "\"?");

    // A choice is named by its text, matched ignoring case, and stored as the normalised position
    // of its index.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
    {
        const auto index = choice->choices.indexOf (text, true);

        if (index < 0)
            fail ("\"" + id + "\" takes one of " + choice->choices.joinIntoString ("|") + ", got \"" + text + "\"");

        return { param, param->convertTo0to1 ((float) index) };
    }

    if (dynamic_cast<juce::AudioParameterBool*> (param) != nullptr)
    {
        const auto lower = text.toLowerCase();

        if (lower == "on" || lower == "true" || lower == "1")
            return { param, 1.0f };

        if (lower == "off" || lower == "false" || lower == "0")
            return { param, 0.0f };

        fail ("\"" + id + "\" takes on/off/true/false/1/0, got \"" + text + "\"");
    }

    // A numeric setting is checked in the parameter's own units against its range, then
    // normalised.
    const auto& range = param->getNormalisableRange();
    double value = 0.0;

    if (! parseNumber (text, value))
        fail ("\"" + id + "\" needs a number, got \"" + text + "\"");

    if (value < range.start || value > range.end)
        fail ("\"" + id + "\" must lie between " + juce::String (range.start) + " and " + juce::String (range.end)
              + ", got " + text);

    return { param, param->convertTo0to1 ((float) value) };
}

void applySetting (GuipluginAudioProcessor& processor, const juce::String& setting)
{
    const auto parsed = parseSetting (processor, setting);
    // Set as host automation would be, so the parameter's listeners see the change.
    parsed.parameter->setValueNotifyingHost (parsed.value);
}

//==============================================================================
// Points HOME at a throw-away folder for the object's lifetime.
class PrivateHome
{
public:
    // The TemporaryFile only names a fresh path in the temporary folder; it becomes a folder here,
    // and HOME points at it until the destructor restores the saved value and deletes the folder
    // with its contents.
    PrivateHome()
        : realHome (juce::SystemStats::getEnvironmentVariable ("HOME", {})),
          folder ("quillon-render-home")
    {
        folder.getFile().createDirectory();
        setenv ("HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
    }

    ~PrivateHome()
    {
        setenv ("HOME", realHome.toRawUTF8(), 1);
        folder.getFile().deleteRecursively();
    }

private:
    // Declared before `folder`, so the real HOME is read before anything is created.
    const juce::String realHome;
    const juce::TemporaryFile folder;

    JUCE_DECLARE_NON_COPYABLE (PrivateHome)
};

// Through the preset files' own reader, as the preset box reads them: a
// device or a pipe given as a preset is refused, not read without end.
juce::MemoryBlock readPreset (const Options& o)
{
    // Stays empty when no --preset is given, which later steps take as "no preset".
    juce::MemoryBlock presetData;

    if (o.preset != juce::File())
    {
        const auto path = o.preset.getFullPathName();
        constexpr auto maxBytes = ProcessorPresetManager::maxPresetFileSize;

        // A missing file passes this check and fails below when nothing can be read.
        if (o.preset.exists() && ! PresetFiles::isRegularFile (o.preset))
            fail ("cannot read preset " + path + ": not a regular file");

        // Size is checked before reading, so an oversized file is refused with a reason rather
        // than read.
        if (o.preset.getSize() > maxBytes)
            fail ("cannot read preset " + path + ": larger than " + juce::String (maxBytes / (1024 * 1024))
                  + " MB, no preset is");

        presetData = PresetFiles::read (o.preset, maxBytes);

        if (presetData.isEmpty())
            fail ("cannot read preset " + path);

        // Checked here, before any processor exists, so a malformed preset fails before the
        // plug-in is built.
        if (! isWellFormedStateBlock (presetData.getData(), presetData.getSize()))
            fail ("not a QuillonV2 preset: " + path);
    }

    return presetData;
}

// A batch run leaves the user's preset folder alone unless asked to use it.
// The processor writes nothing until its preset list is needed, which a
// batch run never does: loading a preset makes no folder either.
std::unique_ptr<GuipluginAudioProcessor> createProcessor (const Options& o)
{
    auto processor = std::make_unique<GuipluginAudioProcessor>();

    if (o.usePresetFolder)
        processor->presetManager->preparePresetFolder();
    else
        processor->presetManager->leavePresetFolderAlone();

    return processor;
}

// Applies --preset and --set; returns the preset's values that could not be
// used as stored.
StateRestore::ReplacedValues applyPresetAndSettings (GuipluginAudioProcessor& processor,
                                                     const juce::MemoryBlock& presetData, const Options& o)
{
    StateRestore::ReplacedValues replaced;

    // The preset box's own load: exactly the file's values, made usable.
    if (! presetData.isEmpty() && ! processor.presetManager->loadPreset (o.preset, &replaced))
        fail ("cannot read preset " + o.preset.getFullPathName());

    for (const auto& s : o.sets)
        applySetting (processor, s);

    return replaced;
}

// "knob2: stored "40" is above the range, 25 used instead"
juce::String describe (const StateRestore::ReplacedValue& r)
{
    return r.parameterId + ": stored \"" + r.stored + "\" is " + r.reason + ", " + juce::String (r.used) + " used instead";
}

juce::var toJson (const StateRestore::ReplacedValues& replaced)
{
    juce::Array<juce::var> list;

    for (const auto& r : replaced)
    {
        // Each DynamicObject is owned by the var that wraps it.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("id", r.parameterId);
        entry->setProperty ("stored", r.stored);
        entry->setProperty ("reason", r.reason);
        entry->setProperty ("used", r.used);
        list.add (juce::var (entry));
    }

    return list;
}

// The text summary's lines for the preset's replaced values.
juce::String summaryLines (const StateRestore::ReplacedValues& replaced, const Options& o)
{
    juce::String text;

    if (! replaced.empty())
        text << "  preset " << o.preset.getFileName() << " held values that cannot be used:\n";

    for (const auto& r : replaced)
        text << "    " << describe (r) << "\n";

    return text;
}

// A processor at the preset's values and the --set settings, for the modes
// that need no particular bus layout.
std::unique_ptr<GuipluginAudioProcessor> createConfiguredProcessor (const Options& o, StateRestore::ReplacedValues& replaced)
{
    // The preset is read and checked before the processor is constructed.
    const auto presetData = readPreset (o);
    auto processor = createProcessor (o);
    replaced = applyPresetAndSettings (*processor, presetData, o);
    return processor;
}

//==============================================================================
std::unique_ptr<juce::AudioFormat> formatFor (const juce::File& file)
{
    // Lower-cased, so ".WAV" and ".Aiff" are accepted as well.
    const auto ext = file.getFileExtension().toLowerCase();

    if (ext == ".wav")                     return std::make_unique<juce::WavAudioFormat>();
    if (ext == ".aif" || ext == ".aiff")   return std::make_unique<juce::AiffAudioFormat>();
    if (ext == ".flac")                    return std::make_unique<juce::FlacAudioFormat>();
    return {};
}

std::unique_ptr<juce::AudioFormat> outputFormatFor (const juce::File& file)
{
    auto format = formatFor (file);

    if (format == nullptr)
        fail ("unsupported output format \"" + file.getFileExtension() + "\" (use .wav, .aif, .aiff or .flac)");

    return format;
}

// "WAV", "AIFF", "FLAC": JUCE's format names end in " file".
juce::String shortName (const juce::AudioFormat& format)
{
    return format.getFormatName().upToFirstOccurrenceOf (" ", false, false);
}

//==============================================================================
// Refuses, in one line, an output that must not be replaced.
void checkOutput (const OutputFile& output)
{
    const auto problem = output.checkDestination();

    if (problem.isNotEmpty())
        fail (problem);
}

// A writer on the output's temporary file.
std::unique_ptr<juce::AudioFormatWriter> createWriter (OutputFile& output, juce::AudioFormat& format, double rate,
                                                       int numChannels, int bitsPerSample,
                                                       const juce::StringPairArray& metadata)
{
    juce::String error;
    auto stream = output.createStream (error);

    if (stream == nullptr)
        fail (error);

    // JUCE's writer takes ownership of the stream only when it is created. The unique_ptr keeps
    // the stream until then and deletes it if creation fails; after success it is released so the
    // writer alone frees it. The writer must be destroyed before commit and before the OutputFile.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned int) numChannels,
                                                                             bitsPerSample, metadata, 0));

    if (writer == nullptr)
        fail ("cannot write " + shortName (format) + " at " + juce::String (rate) + " Hz");

    stream.release();
    return writer;
}

void commit (OutputFile& output)
{
    juce::String error;

    if (! output.commit (error))
        fail (error);
}

void writePng (OutputFile& output, const juce::Image& image)
{
    {
        juce::String error;
        const auto stream = output.createStream (error);

        if (stream == nullptr)
            fail (error);

        juce::PNGImageFormat png;

        if (! png.writeImageToStream (image, *stream))
            fail (output.describeWriteFailure());
    }

    commit (output);
}

// What places a render back on its timeline and names it: the bext chunk
// (JUCE's "bwav ..." keys) and the LIST/INFO text, which JUCE keys by the
// chunk's four-letter IDs (INAM, IART, ICRD...; an aXML ISRC looks alike and
// is carried as well). The render has the input's rate and is aligned with
// it, so the time reference still holds.
juce::StringPairArray timelineMetadata (const juce::AudioFormatReader& reader)
{
    juce::StringPairArray carried;
    const auto& keys = reader.metadataValues.getAllKeys();
    const auto& values = reader.metadataValues.getAllValues();

    // Keys starting "bwav " or made of exactly four upper-case letters or digits are carried;
    // other reader metadata is dropped.
    for (int i = 0; i < keys.size(); ++i)
        if (keys[i].startsWith ("bwav ")
            || (keys[i].length() == 4 && keys[i].containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")))
            carried.set (keys[i], values[i]);

    return carried;
}

//==============================================================================
double toDb (double linear) { return linear > 0.0 ? 20.0 * std::log10 (linear) : -std::numeric_limits<double>::infinity(); }

// JSON has no -inf: silence is null.
juce::var dbVar (double db) { return std::isfinite (db) ? juce::var (std::round (db * 100.0) / 100.0) : juce::var(); }

struct Levels
{
    // `count` counts channel samples, so a stereo file adds two per frame and RMS is over both
    // channels together.
    double peak = 0.0, sumSquares = 0.0;
    juce::int64 count = 0;

    void add (const juce::AudioBuffer<float>& b, int start, int num)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = start; i < start + num; ++i)
            {
                const double x = b.getSample (ch, i);
                peak = std::max (peak, std::abs (x));
                sumSquares += x * x;
                ++count;
            }
    }

    // With no samples the level is -inf, shown as "-inf" in text or null in JSON.
    double rmsDb() const { return count > 0 ? toDb (std::sqrt (sumSquares / (double) count)) : toDb (0.0); }
};

// Integer files hold -1 to 1. Samples beyond are clipped here, as the writer
// would clip them, and counted, so that the output levels measured after
// describe the file as written.
struct Clipping
{
    // `peakBefore` is tracked even when nothing is clipped (--float), and reported as the
    // pre-clipping peak.
    juce::int64 count = 0;
    double peakBefore = 0.0;

    void apply (juce::AudioBuffer<float>& b, int start, int num, bool clip)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
        {
            auto* samples = b.getWritePointer (ch);

            for (int i = start; i < start + num; ++i)
            {
                const auto magnitude = std::abs (samples[i]);
                peakBefore = std::max (peakBefore, (double) magnitude);

                if (clip && magnitude > 1.0f)
                {
                    // Keeps the sign: 1.3 becomes 1.0 and -1.7 becomes -1.0.
                    samples[i] = std::copysign (1.0f, samples[i]);
                    ++count;
                }
            }
        }
    }
};

// A bar on the terminal for renders of more than a few seconds, as wide as
// the terminal allows.
class ProgressBar
{
public:
    ProgressBar (juce::int64 totalSamples, double rate, bool quiet)
        : total (totalSamples), width (quiet || (double) totalSamples / rate <= 5.0 ? 0 : barWidth()) {}

    void update (juce::int64 done)
    {
        if (width == 0)
            return;

        const int percent = (int) (100 * done / std::max<juce::int64> (1, total));

        // Redraws only when the whole percent changes, so at most 101 writes happen whatever the
        // block size.
        if (percent == lastPercent)
            return;

        lastPercent = percent;
        // Example: width 40 at 37% fills 14 cells.
        const int filled = percent * width / 100;
        std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (width - filled), '.').c_str(), percent);
        std::fflush (stderr);
        progressLineOpen = true;
    }

private:
    // "[", the bar, "] 100%": one column less than the terminal has, so the
    // cursor never wraps to a new line. No bar where it would be too short.
    static int barWidth()
    {
        if (! isatty (STDERR_FILENO))
            return 0;

        winsize size {};
        // Falls back to 80 columns when the size cannot be read.
        const int columns = ioctl (STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? (int) size.ws_col : 80;
        // 7 columns go to "[" and "] 100%", plus one spare. Example: 30 columns give 22 cells; 17
        // columns give 9, under 10, so no bar.
        const int w = std::min (40, columns - 8);
        return w >= 10 ? w : 0;
    }

    juce::int64 total;
    int width;
    int lastPercent = -1;
};

//==============================================================================
int makeDemo (const Options& o)
{
    // Format and destination are refused before any signal is generated.
    auto format = outputFormatFor (o.demo);
    OutputFile output (o.demo);
    checkOutput (output);

    const auto buffer = o.signal.isEmpty() ? DemoSignal::make (o.rate) : TestMaterial::make (o.signal, o.rate)->audio;
    const auto numSamples = buffer.getNumSamples();
    const auto rate = o.rate;

    {
        // Written as 24-bit stereo. The writer lives in this scope so it flushes and closes the
        // stream before commit.
        const auto writer = createWriter (output, *format, rate, 2, 24, {});

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, numSamples))
            fail (output.describeWriteFailure());
    }

    commit (output);
    return 0;
}

//==============================================================================
int render (const Options& o)
{
    if (o.input.isDirectory())
        fail ("input is a folder, not an audio file: " + o.input.getFullPathName());

    if (! o.input.existsAsFile())
        fail ("input not found: " + o.input.getFullPathName());

    auto inFormat = formatFor (o.input);

    if (inFormat == nullptr)
        fail ("unsupported input format \"" + o.input.getFileExtension() + "\" (use .wav, .aif, .aiff or .flac)");

    auto outFormat = outputFormatFor (o.output);
    // 24-bit integer unless --float, which asks for 32-bit float.
    const int bitsPerSample = o.writeFloat ? 32 : 24;

    if (! outFormat->getPossibleBitDepths().contains (bitsPerSample))
        fail (shortName (*outFormat) + " cannot hold 32-bit float; drop --float or write .wav");

    OutputFile output (o.output);

    // The output replaces its destination by rename, so a destination that is the input (by any
    // path or link) would replace the file being read; refused before anything is opened.
    if (output.isSameFileAs (o.input))
        fail ("input and output are the same file: " + o.output.getFullPathName());

    checkOutput (output);

    InputFile inputFile (o.input, *inFormat);
    auto* reader = inputFile.getReader();

    if (! inputFile.wasOpened())
        fail ("cannot read " + o.input.getFullPathName());

    if (reader == nullptr)
        fail ("not a readable " + inFormat->getFormatName() + ": " + o.input.getFullPathName());

    // WAV and AIFF headers count channels in 16 bits, which JUCE's readers sign-extend.
    const auto numChannels = (int) (reader->numChannels & 0xffffu);
    const auto rate = reader->sampleRate;

    if (numChannels < 1 || numChannels > 2)
        fail ("only mono and stereo files are supported, this one has " + juce::String (numChannels) + " channels");

    // Written as a negated range so a NaN rate is refused as well.
    if (! (rate >= 8000.0 && rate <= 768000.0))
        fail ("unsupported sample rate " + juce::String (rate));

    if (o.rateCheck && rate < 44100.0)
        fail ("sample rate " + juce::String (rate) + " Hz is below 44100 Hz (--rate-check)");

    // Trims the reader's length to what the file holds and returns a warning when the header
    // claimed more; `length` is read after this.
    const auto headerWarning = inputFile.limitLengthToFile();
    const auto length = reader->lengthInSamples;

    if (length <= 0)
        fail ("no audio in " + o.input.getFullPathName());

    if (headerWarning.isNotEmpty())
        warn (headerWarning);

    const auto presetData = readPreset (o);
    const auto processor = createProcessor (o);

    const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.outputBuses.add (layout);

    // The bus layout is set before the preset, settings and prepareToPlay, so all of them see the
    // input's channel count.
    if (! processor->setBusesLayout (buses))
        fail ("the plug-in refused a " + layout.getDescription() + " layout");

    const auto replaced = applyPresetAndSettings (*processor, presetData, o);

    processor->setNonRealtime (true);
    processor->setRateAndBufferSizeDetails (rate, o.blockSize);
    // prepareToPlay receives --block as the largest block; blocks split at automation points are
    // smaller. Latency is read after preparing, since it can depend on the rate and settings.
    processor->prepareToPlay (rate, o.blockSize);
    const auto latency = processor->getLatencySamples();

    // Automation, all checked before any audio is written: each change at its
    // sample, in time order (changes at one time in the order given).
    struct Change
    {
        juce::int64 sample;
        ParsedSetting setting;
    };

    std::vector<Change> changes;

    for (const auto& a : o.automations)
    {
        // Example: 1.5 s at 48 kHz gives sample 72000. A change at or past the input's last sample
        // is refused.
        const auto sample = (juce::int64) std::llround (a.seconds * rate);

        if (sample >= length)
            fail ("--automate " + a.setting + "@" + juce::String (a.seconds) + ": the input ends at "
                  + juce::String ((double) length / rate, 3) + " s");

        // Every automation setting is parsed here, with "--automate" in its messages, so a bad one
        // fails before a writer or temporary file exists.
        changes.push_back ({ sample, parseSetting (*processor, a.setting, "--automate") });
    }

    // Stable sort keeps the given order among changes at one sample, so the later one given wins.
    std::stable_sort (changes.begin(), changes.end(), [] (const Change& a, const Change& b) { return a.sample < b.sample; });
    size_t nextChange = 0;
    bool latencyChangeTold = false;

    const auto wavToWav = dynamic_cast<juce::WavAudioFormat*> (inFormat.get()) != nullptr
                       && dynamic_cast<juce::WavAudioFormat*> (outFormat.get()) != nullptr;
    // Timeline metadata is carried only from WAV to WAV.
    auto writer = createWriter (output, *outFormat, rate, numChannels, bitsPerSample,
                                wavToWav ? timelineMetadata (*reader) : juce::StringPairArray());

    juce::AudioBuffer<float> buffer (numChannels, o.blockSize);
    juce::MidiBuffer midi;
    Levels inLevels, outLevels;
    LoudnessMeter inLoudness (numChannels, rate), outLoudness (numChannels, rate);
    Clipping clipping;
    double maxReduction = 0.0, sumReduction = 0.0;
    juce::int64 reductionCount = 0;

    // Feed the input followed by `latency` samples of silence, and drop the
    // first `latency` output samples: the result lines up with the input.
    const auto totalIn = length + latency;
    juce::int64 fed = 0, toSkip = latency;
    ProgressBar progress (totalIn, rate, o.quiet || o.json);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    while (fed < totalIn)
    {
        // Sample-accurate automation: a block ends where the next change falls,
        // as hosts that split blocks at automation points do.
        for (; nextChange < changes.size() && changes[nextChange].sample <= fed; ++nextChange)
            changes[nextChange].setting.parameter->setValueNotifyingHost (changes[nextChange].setting.value);

        auto num = (int) std::min<juce::int64> (o.blockSize, totalIn - fed);

        if (nextChange < changes.size())
            num = (int) std::min<juce::int64> (num, changes[nextChange].sample - fed);

        // Keeps the allocation when a block is shorter than --block.
        buffer.setSize (numChannels, num, false, false, true);
        // Cleared so the latency tail past the input is silence.
        buffer.clear();

        if (fed < length)
        {
            const auto fromFile = (int) std::min<juce::int64> (num, length - fed);
            // A mono file reads only its left channel; stereo reads both.
            reader->read (&buffer, 0, fromFile, fed, true, numChannels > 1);
            inLevels.add (buffer, 0, fromFile);
            inLoudness.add (buffer, 0, fromFile);
        }

        processor->processBlock (buffer, midi);

        // Warned once; the output keeps the alignment of the latency read at the start.
        if (! latencyChangeTold && processor->getLatencyInEffect() != latency)
        {
            warn ("the latency changed from " + juce::String (latency) + " to " + juce::String (processor->getLatencyInEffect())
                  + " samples at " + juce::String ((double) fed / rate, 3) + " s; the output stays aligned to the "
                  + juce::String (latency) + " in effect at the start");
            latencyChangeTold = true;
        }

        // Every sample's reduction, so the figures do not depend on --block.
        const auto& readout = processor->getBlockReadout();

        // A block with a non-finite readout is left out of both the maximum and the mean.
        if (std::isfinite (readout.peakReductionDb) && std::isfinite (readout.reductionSumDb))
        {
            maxReduction = std::max (maxReduction, (double) readout.peakReductionDb);
            sumReduction += readout.reductionSumDb;
            reductionCount += readout.numSamples;
        }

        // Example: latency 64 with --block 512 writes the first block's last 448 samples, from
        // offset 64.
        const auto skipHere = (int) std::min<juce::int64> (toSkip, num);
        toSkip -= skipHere;

        if (num - skipHere > 0)
        {
            // Clipping comes before the output levels, so they describe the samples the file
            // holds.
            clipping.apply (buffer, skipHere, num - skipHere, ! o.writeFloat);
            outLevels.add (buffer, skipHere, num - skipHere);
            outLoudness.add (buffer, skipHere, num - skipHere);

            if (! writer->writeFromAudioSampleBuffer (buffer, skipHere, num - skipHere))
                fail (output.describeWriteFailure());
        }

        fed += num;
        progress.update (fed);
    }

    // Timing stops here, before releaseResources and commit.
    endProgressLine();
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    processor->releaseResources();
    // The writer owns the stream into the temporary file; destroying it finishes the file and
    // closes the stream, which commit requires first.
    writer.reset();
    commit (output);

    const double audioSeconds = (double) length / rate;
    // Example: 60 s of audio rendered in 2 s gives 30x.
    const double realTime = seconds > 0.0 ? audioSeconds / seconds : 0.0;
    // A mean over every sample that had a finite readout, not over blocks.
    const double meanReduction = reductionCount > 0 ? sumReduction / (double) reductionCount : 0.0;
    const auto inLufs = inLoudness.integratedLufs(), outLufs = outLoudness.integratedLufs();
    const auto db = [] (double v) { return std::isfinite (v) ? juce::String (v, 2) : juce::String ("-inf"); };

    // Sent to stderr even with --report json or --quiet.
    if (clipping.count > 0)
        warn (juce::String (clipping.count) + " samples clipped in " + o.output.getFileName() + " (peak +"
              + db (toDb (clipping.peakBefore)) + " dBFS before clipping); lower \"Output Gain\" (knob8) or use --float");

    // The JSON report goes to stdout; the text summary and warnings go to stderr.
    if (o.json)
    {
        auto* obj = new juce::DynamicObject();
        obj->setProperty ("input", o.input.getFullPathName());
        obj->setProperty ("output", o.output.getFullPathName());
        obj->setProperty ("sampleRate", rate);
        obj->setProperty ("channels", numChannels);
        obj->setProperty ("samples", (juce::int64) length);
        obj->setProperty ("inputPeakDb", dbVar (toDb (inLevels.peak)));
        obj->setProperty ("inputRmsDb", dbVar (inLevels.rmsDb()));
        obj->setProperty ("outputPeakDb", dbVar (toDb (outLevels.peak)));
        obj->setProperty ("outputPeakBeforeClippingDb", dbVar (toDb (clipping.peakBefore)));
        obj->setProperty ("clippedSamples", clipping.count);
        obj->setProperty ("outputRmsDb", dbVar (outLevels.rmsDb()));
        obj->setProperty ("inputLoudnessLufs", dbVar (inLufs));
        obj->setProperty ("outputLoudnessLufs", dbVar (outLufs));
        obj->setProperty ("maxGainReductionDb", std::round (maxReduction * 100.0) / 100.0);
        obj->setProperty ("meanGainReductionDb", std::round (meanReduction * 100.0) / 100.0);
        obj->setProperty ("latencySamples", latency);
        obj->setProperty ("realTimeFactor", std::round (realTime * 10.0) / 10.0);
        obj->setProperty ("presetValuesReplaced", toJson (replaced));
        std::printf ("%s\n", juce::JSON::toString (juce::var (obj), true).toRawUTF8());
    }
    else if (! o.quiet)
    {
        // Shown only when both loudness figures are finite, with "+" for a rise of zero or more.
        const auto loudnessChange = std::isfinite (inLufs) && std::isfinite (outLufs)
                                        ? " (" + juce::String (outLufs - inLufs >= 0.0 ? "+" : "") + db (outLufs - inLufs) + " dB)"
                                        : juce::String();
        const auto beforeClipping = clipping.count > 0 ? " (+" + db (toDb (clipping.peakBefore)) + " dBFS before clipping)"
                                                       : juce::String();
        std::fprintf (stderr,
                      "%s -> %s\n"
                      "  %d ch, %.0f Hz, %.2f s\n"
                      "  input   peak %s dBFS, RMS %s dBFS\n"
                      "  output  peak %s dBFS%s, RMS %s dBFS\n"
                      "  loudness  input %s LUFS, output %s LUFS%s\n"
                      "  gain reduction  max %.2f dB, mean %.2f dB\n"
                      "  latency %d samples, rendered at %.1fx real time\n",
                      o.input.getFileName().toRawUTF8(), o.output.getFullPathName().toRawUTF8(),
                      numChannels, rate, audioSeconds,
                      db (toDb (inLevels.peak)).toRawUTF8(), db (inLevels.rmsDb()).toRawUTF8(),
                      db (toDb (outLevels.peak)).toRawUTF8(), beforeClipping.toRawUTF8(), db (outLevels.rmsDb()).toRawUTF8(),
                      db (inLufs).toRawUTF8(), db (outLufs).toRawUTF8(), loudnessChange.toRawUTF8(),
                      maxReduction, meanReduction, latency, realTime);
        std::fputs (summaryLines (replaced, o).toRawUTF8(), stderr);
    }

    return 0;
}

//==============================================================================
int snapshot (const Options& o)
{
    OutputFile output (o.snapshot);
    // The destination is checked before the processor and editor are built.
    checkOutput (output);

    StateRestore::ReplacedValues replaced;
    const auto processor = createConfiguredProcessor (o, replaced);

    // No summary here: what the preset could not give is a warning.
    for (const auto& r : replaced)
        warn ("preset " + o.preset.getFileName() + " " + describe (r));

    // The processor's own curve from reduction to needle position, so the needle
    // lands on the scale's mark for that many dB.
    processor->gainReductionValue = GuipluginAudioProcessor::needlePositionFor (-o.meterReductionDb.value_or (0.0f));

    juce::Image image;
    {
        // The editor reads and stores its size in the user's settings file;
        // a snapshot of another size must not change what the user chose.
        const PrivateHome home;
        GuipluginAudioProcessorEditor editor (*processor);
        const auto scale = o.scale.value_or (1.0);
        // --scale lies between 0.25 and 4, so the picture is a quarter to four times the base
        // layout.
        editor.setSize ((int) (Layout::baseWidth * scale), (int) (Layout::baseHeight * scale));
        // Converted to RGB, so the PNG has no alpha channel.
        image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f)
                      .convertedToFormat (juce::Image::RGB);
    }

    writePng (output, image);
    return 0;
}

//==============================================================================
int measure (const Options& o)
{
    OutputFile output (o.measure);
    checkOutput (output);

    StateRestore::ReplacedValues replaced;
    const auto processor = createConfiguredProcessor (o, replaced);

    // The sheet's title is the preset's file name without extension, empty when no preset is
    // given.
    const auto sheet = Measure::measureSheet (*processor, o.rate, o.preset.getFileNameWithoutExtension());

    writePng (output, MeasureSheet::draw (sheet));

    if (o.json)
    {
        auto summary = Measure::toJson (sheet);

        // The replaced values are added only when the summary is a JSON object.
        if (auto* obj = summary.getDynamicObject())
            obj->setProperty ("presetValuesReplaced", toJson (replaced));

        std::printf ("%s\n", juce::JSON::toString (summary, true).toRawUTF8());
    }
    else if (! o.quiet)
    {
        std::fprintf (stderr, "%s\n%s%s", o.measure.getFullPathName().toRawUTF8(), Measure::summaryText (sheet).toRawUTF8(),
                      summaryLines (replaced, o).toRawUTF8());
    }

    return 0;
}
} // namespace

//==============================================================================
int main (int argc, char** argv)
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Arguments are parsed before JUCE starts, so --help and argument errors exit without
    // initialising it. The signal handlers are installed before any mode creates an output file.
    const auto options = parseArguments (args);
    juce::ScopedJuceInitialiser_GUI juceInit;
    OutputFile::installSignalHandlers();

    // parseArguments leaves at most one mode set, so the order of these checks does not decide
    // between modes.
    if (options.demo != juce::File())
        return makeDemo (options);

    if (options.snapshot != juce::File())
        return snapshot (options);

    if (options.measure != juce::File())
        return measure (options);

    return render (options);
}
