// quillon-render-docs: writes quillon-render's manual page and its bash
// completion at build time, from the option table --help is printed from
// (Options.h) and from the plug-in's own parameters (IDs, names, ranges,
// choices), so neither can disagree with the program.
//
// usage: quillon-render-docs MANPAGE.1 COMPLETION VERSION

#include <JuceHeader.h>

#include "Options.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"

#include <cstdio>
#include <cstdlib>

namespace
{
//==============================================================================
// Text as groff reads it: a backslash is printed by \e, a minus (every option's
// dashes) is \-, and a line must not start with a control character.
juce::String roff (const juce::String& text)
{
    // Backslashes become \e and every minus becomes \-, one character at a time; "--set" comes out
    // as "\-\-set".
    juce::String out;

    for (auto c : text)
    {
        if (c == '\\')     out << "\\e";
        else if (c == '-') out << "\\-";
        else               out << juce::String::charToString (c);
    }

    return out;
}

juce::String roffLines (const juce::String& text)
{
    juce::StringArray lines;
    // Escapes first, then splits into lines so the leading-character check below sees each printed
    // line.
    lines.addLines (roff (text));

    for (auto& line : lines)
        if (line.startsWithChar ('.') || line.startsWithChar ('\''))
            line = "\\&" + line;

    return lines.joinIntoString ("\n");
}

juce::String number (float value)
{
    // Four decimals, then trailing zeros and a bare point are trimmed: 20 gives "20.0000", then
    // "20.", then "20"; 0.5 gives "0.5". The point stops the zero trim, so 100 keeps its zeros.
    return juce::String (value, 4).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

juce::String unitOf (const juce::String& id)
{
    // Linear search of the unit table by parameter ID; an ID without an entry gets an empty unit.
    for (const auto& u : RenderOptions::units)
        if (id == u.parameterId)
            return u.unit;

    return {};
}

// What --set takes for the parameter: "on off", a choice's names, or empty for a number.
juce::StringArray valuesOf (juce::AudioProcessorParameter& p)
{
    // Choices are tested first, then switches; anything else counts as a number and gets no word
    // list.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p))
        return choice->choices;

    if (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr)
        return { "on", "off" };

    return {};
}

juce::String describeParameter (juce::RangedAudioParameter& p)
{
    const auto name = p.getName (100).trim();
    const auto values = valuesOf (p);
    // The stored default is normalised 0–1; converting it gives the value in the parameter's own
    // range, which for a choice is its index.
    const auto defaultValue = p.convertFrom0to1 (p.getDefaultValue());

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p))
        return name + ": " + values.joinIntoString (", ") + " (default " + choice->choices[(int) defaultValue] + ")";

    if (! values.isEmpty())
        return name + ": on or off (default " + (defaultValue >= 0.5f ? "on" : "off") + ")";

    const auto& range = p.getNormalisableRange();
    const auto unit = unitOf (p.paramID);
    // For example, unit "ms", range 0.5–20 and default 5 give "Name in ms: 0.5 to 20 (default 5)".
    return name + (unit.isNotEmpty() ? " in " + unit : juce::String()) + ": " + number (range.start) + " to "
           + number (range.end) + " (default " + number (defaultValue) + ")";
}

juce::String optionTag (const RenderOptions::Option& o)
{
    juce::String tag;

    // The alias, if any, comes first in bold with a comma; then the name in bold and the argument
    // in italics.
    if (o.alias != nullptr)
        tag << "\\fB" << roff (o.alias) << "\\fR, ";

    tag << "\\fB" << roff (o.name) << "\\fR";

    if (o.argument != nullptr)
        tag << " \\fI" << roff (o.argument) << "\\fR";

    return tag;
}

//==============================================================================
juce::String manualPage (GuipluginAudioProcessor& processor, const juce::String& version)
{
    using namespace RenderOptions;
    juce::String m;
    // A roff comment line, then the title header with an empty date field. .nh turns off
    // hyphenation, so option names aren't split.
    m << ".\\\" Written by quillon-render-docs from quillon-render's option table; not edited by hand.\n"
      << ".TH QUILLON-RENDER 1 \"\" \"QuillonV2 " << version << "\" \"User Commands\"\n"
      << ".nh\n"
      << ".SH NAME\n" << programName << " \\- " << roff (summary) << "\n"
      << ".SH SYNOPSIS\n";

    // .br between synopsis forms starts each on its own line; the first needs none.
    for (size_t i = 0; i < std::size (synopsis); ++i)
        m << (i > 0 ? ".br\n" : "") << ".B " << programName << "\n" << roffLines (synopsis[i]) << "\n";

    m << ".SH DESCRIPTION\n";

    // .PP separates paragraphs, so one goes before each paragraph but the first.
    for (size_t i = 0; i < std::size (description); ++i)
        m << (i > 0 ? ".PP\n" : "") << roffLines (description[i]) << "\n";

    m << ".SH OPTIONS\n"
      << ".TP\n\\fI" << roff (operandsName) << "\\fR\n" << roffLines (operandsHelp) << "\n";

    // One tagged paragraph per option, in table order: the tag line, then its help as the body.
    for (const auto& o : options)
        m << ".TP\n" << optionTag (o) << "\n" << roffLines (o.help) << "\n";

    m << ".SH PARAMETERS\n"
      << "The plug-in's parameters as \\fB\\-\\-set\\fR takes them: by ID (quoted where it holds a space), "
         "in their own units, switches as on, off, true, false, 1 or 0.\n";

    // Parameters appear in the processor's order; any that isn't a RangedAudioParameter is left
    // out.
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            m << ".TP\n\\fB" << roff (ranged->paramID) << "\\fR\n" << roffLines (describeParameter (*ranged)) << "\n";

    m << ".SH HOW IT IS VOICED\n";

    for (size_t i = 0; i < std::size (voicing); ++i)
        m << (i > 0 ? ".PP\n" : "") << roffLines (voicing[i]) << "\n";

    m << ".SH EXIT STATUS\n" << roffLines (exitStatus) << "\n"
      << ".SH FILES\n"
      << ".TP\n\\fI~/Documents/Brightfold/Presets/QuillonV2\\fR\n"
      << "The plug-in's preset folder, with the factory presets in its sub\\-folder \\fIFactory\\fR. "
         "Preset files given with \\fB\\-\\-preset\\fR may lie anywhere.\n"
      << ".SH EXAMPLES\n";

    for (size_t i = 0; i < std::size (examples); ++i)
        m << (i > 0 ? ".PP\n" : "") << roffLines (examples[i].what) << "\n"
          << ".PP\n.RS\n.nf\n" << roffLines (examples[i].command) << "\n.fi\n.RE\n";

    return m;
}

//==============================================================================
juce::String singleQuoted (const juce::String& text)
{
    // Shell single-quoting: each ' is closed, escaped and reopened, so it's becomes 'it'\''s'.
    return "'" + text.replace ("'", "'\\''") + "'";
}

juce::String completion (GuipluginAudioProcessor& processor)
{
    using namespace RenderOptions;
    juce::StringArray allOptions, flagCases, numberCases, ids, settingOptions;
    juce::String fileCases, wordCases, valueCases;

    // Every name and alias is offered for "-" completion. The value kind decides which case branch
    // is written for the word after the option's name.
    for (const auto& o : options)
    {
        allOptions.add (o.name);

        if (o.alias != nullptr)
            allOptions.add (o.alias);

        switch (o.value)
        {
            case ValueKind::none:       break;
            case ValueKind::number:     numberCases.add (o.name); break;
            // File-taking options complete to folders and files with the listed extensions, then
            // return.
            case ValueKind::audioFile:  fileCases << "        " << o.name << ") _quillon_render_files 'wav|aif|aiff|flac'; return ;;\n"; break;
            case ValueKind::presetFile: fileCases << "        " << o.name << ") _quillon_render_files 'rcp'; return ;;\n"; break;
            case ValueKind::pngFile:    fileCases << "        " << o.name << ") _quillon_render_files 'png'; return ;;\n"; break;
            case ValueKind::word:       wordCases << "        " << o.name << ") COMPREPLY=($(compgen -W " << singleQuoted (o.words)
                                              << " -- \"$cur\")); return ;;\n"; break;
            case ValueKind::setting:    wordCases << "        " << o.name << ") _quillon_render_setting " << o.name << "; return ;;\n";
                                        // Setting options also feed the check in the generated
                                        // script that routes "=" completions back to
                                        // _quillon_render_setting.
                                        settingOptions.add (o.name); break;
        }
    }

    for (auto* p : processor.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            // IDs are single-quoted into a bash array because they may hold spaces.
            ids.add (singleQuoted (ranged->paramID));
            const auto values = valuesOf (*ranged);

            // Only choices and switches get a case; a numeric ID falls through the esac and offers
            // nothing.
            if (! values.isEmpty())
                valueCases << "        " << singleQuoted (ranged->paramID) << ") echo "
                           << singleQuoted (values.joinIntoString (" ")) << " ;;\n";
        }
    }

    // The options whose value is ID=VALUE (--set) or ID=VALUE@SECONDS (--automate).
    const auto beforeIsSettingOption = "$before == " + settingOptions.joinIntoString (" || $before == ");

    // With setting options --set and --automate, the condition reads "$before == --set || $before
    // == --automate".
    juce::String s;
    s << "# bash completion for quillon-render: its options, files of the kinds each option\n"
         "# takes, and the plug-in's parameter IDs and values after --set and --automate.\n"
         "# Written by quillon-render-docs from the program's option table; not edited by hand.\n"
         "\n"
         "# Folders, and files whose extension (case ignored) is one of $1 (a|b|c).\n"
         "_quillon_render_files()\n"
         "{\n"
         "    local IFS=$'\\n' f\n"
         "    COMPREPLY=()\n"
         "    compopt -o filenames 2>/dev/null\n"
         "    for f in $(compgen -d -- \"$cur\"); do COMPREPLY+=(\"$f\"); done\n"
         "    for f in $(compgen -f -- \"$cur\"); do\n"
         "        [[ -f $f && ${f,,} =~ \\.($1)$ ]] && COMPREPLY+=(\"$f\")\n"
         "    done\n"
         "}\n"
         "\n"
         "# The values a parameter takes by name; nothing for a number.\n"
         "_quillon_render_values()\n"
         "{\n"
         "    case \"$1\" in\n" << valueCases <<
         "    esac\n"
         "}\n"
         "\n"
         "# ID=VALUE after --set, ID=VALUE@SECONDS after --automate ($1). IDs may hold\n"
         "# spaces, so they are offered escaped; after --automate a value comes with the\n"
         "# \"@\" its time follows. Where COMP_WORDBREAKS holds \"=\" and \"@\" (bash's\n"
         "# default) the ID, the \"=\", the value, the \"@\" and the time arrive as separate words.\n"
         "_quillon_render_setting()\n"
         "{\n"
         "    local ids=(" << ids.joinIntoString (" ") << ")\n"
         "    local option=$1 then= id word typed escaped\n"
         "    [[ $option == --automate ]] && then=@\n"
         "    COMPREPLY=()\n"
         "    if [[ $prev == \"$option\" && $cur == *=* ]]; then\n"
         "        id=${cur%%=*}\n"
         "        for word in $(_quillon_render_values \"${id//\\\\/}\"); do\n"
         "            [[ $word == \"${cur#*=}\"* ]] && COMPREPLY+=(\"$id=$word$then\")\n"
         "        done\n"
         "    elif [[ $prev == \"$option\" ]]; then\n"
         "        typed=${cur//\\\\/}\n"
         "        for id in \"${ids[@]}\"; do\n"
         "            if [[ $id == \"$typed\"* ]]; then\n"
         "                printf -v escaped '%q' \"$id\"\n"
         "                COMPREPLY+=(\"$escaped=\")\n"
         "            fi\n"
         "        done\n"
         "        compopt -o nospace 2>/dev/null\n"
         "    elif [[ $cur == = ]]; then\n"
         "        for word in $(_quillon_render_values \"${prev//\\\\/}\"); do COMPREPLY+=(\"$word$then\"); done\n"
         "    elif [[ $prev == = ]]; then\n"
         "        for word in $(_quillon_render_values \"${COMP_WORDS[COMP_CWORD-2]//\\\\/}\"); do\n"
         "            [[ $word == \"$cur\"* ]] && COMPREPLY+=(\"$word$then\")\n"
         "        done\n"
         "    fi\n"
         "    # The time is typed straight after the \"@\".\n"
         "    [[ -n $then ]] && compopt -o nospace 2>/dev/null\n"
         "    return 0\n"
         "}\n"
         "\n"
         "_quillon_render()\n"
         "{\n"
         "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "    local before= i\n"
         "    ((COMP_CWORD >= 2)) && before=${COMP_WORDS[COMP_CWORD-2]}\n"
         "    ((COMP_CWORD >= 3)) && [[ $prev == = ]] && before=${COMP_WORDS[COMP_CWORD-3]}\n"
         "    # The value part of ID=VALUE, split off at \"=\".\n"
         "    if [[ ( " << beforeIsSettingOption << " ) && ( $cur == = || $prev == = ) ]]; then\n"
         "        _quillon_render_setting \"$before\"\n"
         "        return\n"
         "    fi\n"
         "    # The time after --automate's \"@\" (at most five words back: ID = VALUE @ TIME)\n"
         "    # is a number: nothing to offer.\n"
         "    if [[ $cur == *@* || $prev == @ ]]; then\n"
         "        for ((i = COMP_CWORD - 1; i >= 1 && i >= COMP_CWORD - 5; --i)); do\n"
         "            [[ ${COMP_WORDS[i]} == --automate ]] && return\n"
         "        done\n"
         "    fi\n"
         "    case \"$prev\" in\n" << fileCases << wordCases;

    // Options taking a number get an empty case, so nothing is offered after them. The line is
    // left out when there are none, since the pattern would be empty.
    if (! numberCases.isEmpty())
        s << "        " << numberCases.joinIntoString ("|") << ") return ;;\n";

    // A word starting with "-" completes to an option; anything else completes to an audio file
    // operand.
    s << "    esac\n"
         "    if [[ $cur == -* ]]; then\n"
         "        COMPREPLY=($(compgen -W " << singleQuoted (allOptions.joinIntoString (" ")) << " -- \"$cur\"))\n"
         "        return\n"
         "    fi\n"
         "    _quillon_render_files 'wav|aif|aiff|flac'\n"
         "}\n"
         "\n"
         "complete -F _quillon_render " << programName << "\n";
    return s;
}

//==============================================================================
// The processor creates its preset folder under HOME: give it a throw-away one.
class PrivateHome
{
public:
    // The directory is created, and HOME is overwritten for this process. main constructs this
    // before the processor, which reads HOME.
    PrivateHome() : folder ("quillon-render-docs-home")
    {
        folder.getFile().createDirectory();
        setenv ("HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
    }

    // Locals in main are destroyed in reverse order, so the processor is gone before this folder
    // is deleted.
    ~PrivateHome() { folder.getFile().deleteRecursively(); }

private:
    const juce::TemporaryFile folder;
};

bool write (const juce::File& file, const juce::String& text)
{
    // Unchanged text leaves the file alone, so nothing after it is redone.
    if (file.existsAsFile() && file.loadFileAsString() == text)
        return true;

    // Written as plain text with no byte-order mark and "\n" line ends; false reports a failed
    // write.
    return file.replaceWithText (text, false, false, "\n");
}
} // namespace

int main (int argc, char** argv)
{
    // Exits with 2 for a wrong argument count and 1 for a failed write.
    if (argc != 4)
    {
        std::fputs ("usage: quillon-render-docs MANPAGE.1 COMPLETION VERSION\n", stderr);
        return 2;
    }

    // JUCE must be initialised before the processor is constructed.
    juce::ScopedJuceInitialiser_GUI juceInit;
    const PrivateHome home;
    GuipluginAudioProcessor processor;

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Both output paths are resolved from the current working directory.
    const auto manFile = cwd.getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto completionFile = cwd.getChildFile (juce::String::fromUTF8 (argv[2]));

    // The completion is written only if the manual page was written, because || stops at the first
    // failure.
    if (! write (manFile, manualPage (processor, juce::String::fromUTF8 (argv[3])))
        || ! write (completionFile, completion (processor)))
    {
        std::fputs ("quillon-render-docs: cannot write the manual page or the completion\n", stderr);
        return 1;
    }

    return 0;
}
