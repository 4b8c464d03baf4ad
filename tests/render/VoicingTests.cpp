// What README's "How it is voiced" and the manual page's HOW IT IS VOICED say
// the plug-in does, measured through the processor. The figures live in the
// table below: each row's phrase, with its figure filled in, must appear in
// the manual page's text (Options.h), whose paragraphs README must hold too.

#include "RenderTestHelpers.h"
#include "../plugin/ProcessorRendering.h"

#include "Options.h"

#include <functional>

namespace
{
// A sine through the processor: its level at the output against the input,
// the compressor's mean reduction and where the needle stands, all over the
// second half, once everything has settled.
struct Tone
{
    // The defaults give a 1 kHz tone at -40 dBFS on both channels for one second at 48 kHz.
    // Because the members are filled in order, a row's { 20000.0 } changes only the frequency, and
    // { 1000.0, -10.0f, 1 } also sets the level and picks the right channel.
    double hz = 1000.0;
    float peakDbfs = -40.0f;
    int only = -1;                 // 0 left alone, 1 right alone, -1 both channels
    double rate = 48000.0;
    double seconds = 1.0;
};

struct Measured
{
    double levelDb = 0.0;          // output against input
    double reductionDb = 0.0;      // mean, positive
    float needleFromRest = 0.0f;   // needle position against its rest position
    // Starts as a copy of the input and is processed in place, block by block, so after play it
    // holds the processed signal.
    juce::AudioBuffer<float> out;
};

// Renders the tone through a fresh processor in blocks of 512 samples. One second at 48 kHz is 93
// full blocks and a final block of 384 samples. The output level and the mean reduction are taken
// only from the second half, and the needle is read after the last block.
Measured play (const Settings& settings, const Tone& tone)
{
    constexpr int block = 512;
    auto in = sine (tone.rate, tone.hz, juce::Decibels::decibelsToGain (tone.peakDbfs), tone.seconds, 2);

    // With only = 1 this clears channel 0, and with only = 0 it clears channel 1, so the tone
    // reaches one channel alone.
    if (tone.only >= 0)
        in.clear (1 - tone.only, 0, in.getNumSamples());

    auto p = makeProcessor (tone.rate, block, 2, settings);
    // At the defaults this is 24000, the first sample of the settled half.
    const auto half = in.getNumSamples() / 2;
    Measured m { 0.0, 0.0, 0.0f, in };
    juce::MidiBuffer midi;
    double reductionSum = 0.0;
    int counted = 0;

    for (int start = 0; start < m.out.getNumSamples(); start += block)
    {
        const auto n = std::min (block, m.out.getNumSamples() - start);
        // Refers to m.out's own channel data from start for n samples, so the processor writes its
        // output straight into m.out.
        juce::AudioBuffer<float> view (m.out.getArrayOfWritePointers(), 2, start, n);
        p->processBlock (view, midi);

        // Blocks are counted whole when they start at or after half: with 512-sample blocks and
        // half at 24000, counting begins at 24064.
        if (start >= half)
        {
            reductionSum += p->getBlockReadout().reductionSumDb;
            // Adds samples, not blocks, so the division at the end averages reductionSumDb over
            // the samples it covers.
            counted += n;
        }
    }

    // A tone on both channels (-1) is measured on channel 0; a single-channel tone is measured on
    // the channel that carries it.
    const auto channel = std::max (0, tone.only);
    const auto rmsOf = [&] (const juce::AudioBuffer<float>& b)
    {
        // Both buffers are measured over the same second half, so the ratio compares settled
        // output with the matching input.
        return (double) b.getRMSLevel (channel, half, b.getNumSamples() - half);
    };

    // For example, an output RMS half the input's gives about -6.0 dB, and equal RMS gives 0 dB.
    m.levelDb = 20.0 * std::log10 (rmsOf (m.out) / rmsOf (in));
    m.reductionDb = reductionSum / counted;
    // Zero means the needle stands at its rest position.
    m.needleFromRest = p->gainReductionValue.load() - p->needleRestPosition;
    return m;
}

double level (const Settings& s, const Tone& t)     { return play (s, t).levelDb; }
double reduction (const Settings& s, const Tone& t) { return play (s, t).reductionDb; }

// Collapses every run of spaces, tabs and line breaks into one space, so "a\n   b" becomes "a b".
// Text wrapped differently in README and Options.h then compares equal.
juce::String normalised (const juce::String& text)
{
    auto words = juce::StringArray::fromTokens (text, " \t\r\n", "");
    words.removeEmptyStrings();
    return words.joinIntoString (" ");
}

// README's section of that title, up to the next section.
juce::String readmeSection (const juce::String& title)
{
    const auto readme = juce::File (QUILLON_README_PATH).loadFileAsString();
    // The heading must start its own line, so a heading on the very first line of the file is not
    // found and the section comes back empty.
    const auto heading = "\n## " + title + "\n";
    const auto start = readme.indexOf (heading);

    if (start < 0)
        return {};

    // The section runs from just after the heading to the next line starting "## ", or to the end
    // of the file.
    const auto body = readme.substring (start + heading.length());
    const auto end = body.indexOf ("\n## ");
    return end < 0 ? body : body.substring (0, end);
}

class VoicingTest : public ProcessorTest {};
} // namespace

//==============================================================================
TEST_F (VoicingTest, TheDocsSayWhatThePlugInDoes)
{
    using namespace ParameterIds;
    const auto on = 1.0f, off = 0.0f;

    // quiet keeps every default; loud and tone10 change only the peak level of the 1 kHz tone.
    const Tone quiet, loud { 1000.0, 0.0f }, tone10 { 1000.0, -10.0f };
    const Tone bass { 60.0, -10.0f }, deepBass { 30.0, -10.0f };
    // squeezed sets Smash to 15; squeezedNoAttack also turns Attack power off.
    const Settings squeezed { { smash, 15.0f } }, squeezedNoAttack { { smash, 15.0f }, { attackPower, off } };

    // Takes s by value and appends more, leaving the caller's settings untouched.
    const auto plus = [] (Settings s, const Settings& more) { s.insert (s.end(), more.begin(), more.end()); return s; };

    // The largest sample difference between two renders of the same tone.
    const auto difference = [] (const Settings& a, const Settings& b, const Tone& t)
    {
        const auto x = play (a, t), y = play (b, t);
        float largest = 0.0f;

        // Compares the whole buffer on both channels, including the first half that play leaves
        // out of its other measurements.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < x.out.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (x.out.getSample (ch, i) - y.out.getSample (ch, i)));

        return (double) largest;
    };

    // Each row: the phrase the docs give ({} is the figure), the figure,
    // how close the measurement must come, and the measurement.
    struct Row
    {
        const char* phrase;
        double figure, tolerance;
        std::function<double()> measure;
    };

    // A figure printed to one decimal can be up to 0.05 dB away from the true value; this allows a
    // little more than that.
    const auto dB = 0.06;   // a figure given to 0.1 dB, and no more
    // Each figure is printed with one decimal place in place of {}. Rows whose phrase has no {}
    // still use the figure as the value the measurement must reach.
    const Row rows[] = {
        // Level.
        { "its default of -10 dB is unity", 0.0, 0.01,
          [&] { return level ({ { dryWet, 0.0f } }, { 20000.0 }); } },
        { "0 dB is +10 dB", 10.0, 0.01,
          [&] { return level ({ { dryWet, 0.0f }, { outputGain, 0.0f } }, { 20000.0 }); } },
        { "at the defaults the output is {} dB below the input", 1.0, dB, [&] { return -level ({}, quiet); } },
        { "a -40 dBFS tone comes out {} dB louder with \"AttacK power\" on", 24.0, dB,
          [&] { return level (squeezed, quiet); } },
        { "and {} dB louder with it off", 15.2, dB, [&] { return level (squeezedNoAttack, quiet); } },

        // Phase.
        { "at 0 % it changes nothing", 0.0, 0.0,
          [&] { return difference ({ { dryWet, 0.0f } }, { { dryWet, 0.0f }, { phasePower, on } }, { 1000.0, -10.0f }); } },
        { "at 100 % it turns the whole output", 0.0, 1.0e-6,
          [&]
          {
              // If the phase switch at 100 % inverts the output, adding the plain render cancels
              // it and leaves a peak magnitude of about zero.
              auto turned = play ({ { phasePower, on } }, quiet).out;
              const auto plain = play ({}, quiet).out;

              for (int ch = 0; ch < 2; ++ch)
                  turned.addFrom (ch, 0, plain, ch, 0, plain.getNumSamples());

              return (double) turned.getMagnitude (0, turned.getNumSamples());
          } },
        { "At 50 % the tone comes out {} dB below the input", 25.2, dB,
          [&] { return -level ({ { dryWet, 50.0f }, { phasePower, on } }, quiet); } },
        { "({} dB below with \"Phase on/off\" off)", 0.5, dB, [&] { return -level ({ { dryWet, 50.0f } }, quiet); } },
        { "{} dB below at 100 Hz", 14.3, dB,
          [&] { return -level ({ { dryWet, 50.0f }, { phasePower, on } }, { 100.0 }); } },
        { "{} dB below at 10 kHz", 14.0, dB,
          [&] { return -level ({ { dryWet, 50.0f }, { phasePower, on } }, { 10000.0 }); } },

        // The curves, and the needle. Clean: a 0 dBFS tone keeps the 1 dB the defaults take, as a quiet one does.
        { "\"Type I\" is the clean setting", 1.0, dB, [&] { return -level ({}, loud); } },
        { "and the curves add level: {},", 2.1, dB, [&] { return level ({ { typeB, on } }, quiet) - level ({}, quiet); } },
        { "2.1, {} and", 4.0, dB, [&] { return level ({ { typeC, on } }, quiet) - level ({}, quiet); } },
        { "4.0 and {} dB to a -40 dBFS tone", 10.0, dB, [&] { return level ({ { typeD, on } }, quiet) - level ({}, quiet); } },
        { "a 0 dBFS tone comes out {} dB quieter than with \"Type I\"", 4.4, dB,
          [&] { return level ({}, loud) - level ({ { typeD, on } }, loud); } },
        { "at \"Smash\" 0 it rests whatever they do", 0.0, 0.0,
          [&]
          {
              // Takes the largest needle movement over 3 curves × 2 attack settings × 2 tones,
              // which is 12 renders in all.
              auto farthest = 0.0f;

              for (const auto curve : { typeB, typeC, typeD })
                  for (const auto attack : { on, off })
                      for (const auto& tone : { quiet, loud })
                          farthest = std::max (farthest, std::abs (play ({ { curve, on }, { attackPower, attack } }, tone).needleFromRest));

              return (double) farthest;
          } },
        { "not its reduction ({} dB on a -10 dBFS tone at \"Smash\" 15", 14.8, dB,
          [&] { return reduction (squeezed, tone10); } },
        { "with \"Type I\" or \"Type IV\" alike", 0.0, 0.01,
          [&] { return reduction (plus (squeezed, { { typeD, on } }), tone10) - reduction (squeezed, tone10); } },
        { "{} dB of reduction with \"Type I\"", 3.7, dB, [&] { return reduction (squeezedNoAttack, tone10); } },
        { "{} dB with \"Type IV\".", 5.7, dB,
          [&] { return reduction (plus (squeezedNoAttack, { { typeD, on } }), tone10); } },

        // The detector.
        { "(+6 dB takes the reduction above from 14.8 to {} dB)", 19.5, dB,
          [&] { return reduction (plus (squeezed, { { crust, 6.0f } }), tone10); } },
        { "\"Smash\" 15 is reduced by {} dB with \"Pre LoCut\" at 20 Hz", 9.0, dB, [&] { return reduction (squeezed, bass); } },
        { "and at 200 Hz alike", 0.0, 0.01,
          [&] { return reduction (plus (squeezed, { { preLowCut, 200.0f } }), bass) - reduction (squeezed, bass); } },
        { "at 200 Hz it comes out {} dB quieter", 8.2, dB,
          [&] { return level (squeezed, bass) - level (plus (squeezed, { { preLowCut, 200.0f } }), bass); } },
        { "leaves a 30 Hz tone {} dB of reduction", 0.8, dB, [&] { return reduction (squeezed, deepBass); } },
        { "A sound in the right channel alone is not compressed at all", 0.0, 0.0,
          [&] { return reduction (squeezed, { 1000.0, -10.0f, 1 }); } },
        { "to the left channel", 14.8, dB, [&] { return reduction (squeezed, { 1000.0, -10.0f, 0 }); } },
        { "the 60 Hz tone is reduced by {} dB with \"Pre LoCut\" at 20 Hz", 3.2, dB,
          [&] { return reduction (squeezedNoAttack, bass); } },
        { "and not at all at 200 Hz", 0.0, 0.0,
          [&] { return reduction (plus (squeezedNoAttack, { { preLowCut, 200.0f } }), bass); } },

        // The filters at their defaults.
        { "take {} dB at 20 Hz", 6.0, dB, [&] { return level ({}, quiet) - level ({}, { 20.0 }); } },
        { "and {} dB at 20 kHz compared with 1 kHz", 6.0, dB, [&] { return level ({}, quiet) - level ({}, { 20000.0 }); } },
        { "({} dB below the input)", 7.0, dB, [&] { return -level ({}, { 20.0 }); } },
        { "at 44.1 and 48 kHz and with every \"os\" choice", 6.0, dB,
          [&]
          {
              // The figure farthest from 6 dB, at either end.
              auto farthest = 6.0;

              // This covers 2 rates × 4 oversampling choices. For each, one 1 kHz reference and
              // two end tones are rendered, 24 renders in all.
              for (const auto rate : { 44100.0, 48000.0 })
              {
                  for (const auto os : { 0.0f, 1.0f, 2.0f, 3.0f })
                  {
                      const Settings choice { { oversampling, os } };
                      const auto mid = level (choice, { 1000.0, -40.0f, -1, rate });

                      for (const auto end : { Tone { 20.0, -40.0f, -1, rate }, Tone { 20000.0, -40.0f, -1, rate } })
                      {
                          const auto taken = mid - level (choice, end);

                          // Keeps whichever drop lies farthest from 6 dB on either side. If the
                          // drops were 5.98 and 6.05, 6.05 is returned and is still inside the
                          // 0.06 tolerance.
                          if (std::abs (taken - 6.0) > std::abs (farthest - 6.0))
                              farthest = taken;
                      }
                  }
              }

              return farthest;
          } },
        { "The dry share of \"Dry/Wet\" is not filtered", 0.0, 0.01,
          [&] { return level ({ { dryWet, 0.0f } }, { 20.0 }); } },
    };

    juce::StringArray paragraphs;

    for (const auto* paragraph : RenderOptions::voicing)
        paragraphs.add (normalised (paragraph));

    // Joined with spaces so that every row's phrase can be searched for in a single string.
    const auto manual = paragraphs.joinIntoString (" ");
    const auto readme = normalised (readmeSection ("How it is voiced"));

    // Each paragraph, once normalised, must appear whole inside README's normalised section.
    for (const auto& paragraph : paragraphs)
        EXPECT_TRUE (readme.contains (paragraph)) << "README's \"How it is voiced\" lacks: " << paragraph;

    for (const auto& row : rows)
    {
        // The figure is written with one decimal, so 15.2 gives "15.2" and 6.0 gives "6.0".
        const auto phrase = juce::String (row.phrase).replace ("{}", juce::String (row.figure, 1));
        SCOPED_TRACE (phrase);
        EXPECT_TRUE (manual.contains (phrase)) << "the manual page does not say it";

        const auto measured = row.measure();
        // A tolerance of 0.0 demands an exact match.
        EXPECT_NEAR (measured, row.figure, row.tolerance);
    }
}
