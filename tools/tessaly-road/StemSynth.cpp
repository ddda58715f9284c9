/*
 * Computes each stem as a function of time, sums the stems, measures the loudness of that sum and
 * writes every stem scaled by one common gain. The signal functions keep no state between samples:
 * noise, envelopes and notes all follow from the time alone, so stems can be rendered in any order
 * with the same result. All stems must be rendered before the first is written, because the gain
 * depends on their sum.
 */
#include "tools/tessaly-road/StemSynth.hpp"

#include "loudness/meter/LoudnessMeter.hpp"
#include "loudness/wav/WAVFile.hpp"
#include "support/files/AtomicFile.hpp"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TessalyRoad {

namespace {

using ZuzaridiZid::AudioBuffer;

constexpr double rate = 48000;
constexpr double twoPi = 2 * M_PI;
constexpr double beat = 0.5; // s, 120 bpm

// The level the full mix is set to: inside the streaming row's -14 ± 1 LUFS with room for
// the instrumental, which loses the vocals, to stay inside as well.
constexpr double mixTargetLUFS = -13.6;

struct Stem {
    const char* name;
    double pan; // -1 left … 1 right
    std::function<double(double)> signal;
};

// A small deterministic noise source, so the files are the same on every machine.
double noiseAt(std::uint64_t index) {
    // Hashes the sample index with wrapping unsigned arithmetic, then maps the top 53 bits, as
    // many as a double holds exactly, to a value from -1 up to but not including 1.
    std::uint64_t x = index * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    return static_cast<double>(x >> 11) / static_cast<double>(1ull << 53) * 2 - 1;
}

double drumKit(double t) {
    const double inBeat = std::fmod(t, beat);
    // The phase is the integral of a falling pitch, 50 + 40·exp(-30t) Hz, so each kick drops from
    // 90 Hz towards 50 Hz.
    const double kick =
        std::sin(twoPi * (50 * inBeat + 40 * (1 - std::exp(-inBeat * 30)) / 30)) * std::exp(-inBeat * 9);
    // Zero halfway through each beat (t = 0.25, 0.75, …), which is where the hat is loudest.
    const double offbeat = std::fmod(t + beat / 2, beat);
    const double hat = noiseAt(static_cast<std::uint64_t>(t * rate)) * 0.25 * std::exp(-offbeat * 60);
    return 1.6 * kick + 2 * hat;
}

double bassDI(double t) {
    static const double roots[] = {55.0, 73.42, 61.74, 82.41};
    // Each root lasts 3 s, so t = 7 picks index 2, 61.74 Hz; keys() steps on the same grid, and
    // the two change together.
    const double f = roots[static_cast<int>(t / 3.0) % 4];
    const double phase = twoPi * f * t;
    return 0.7 * std::sin(phase) + 0.2 * std::sin(2 * phase);
}

double keys(double t) {
    static const double chords[][3] = {
        {220.0, 277.18, 329.63}, {293.66, 369.99, 440.0}, {246.94, 311.13, 369.99}, {329.63, 415.30, 493.88}};
    const auto& chord = chords[static_cast<int>(t / 3.0) % 4];
    const double swell = 0.6 + 0.4 * std::sin(twoPi * 0.25 * t);
    return swell *
           (std::sin(twoPi * chord[0] * t) + std::sin(twoPi * chord[1] * t) +
            std::sin(twoPi * chord[2] * t)) /
           3;
}

// Phrases of 1.75 s with a short breath between them.
double phrase(double t) {
    const double inPhrase = std::fmod(t, 2.0);
    if (inPhrase > 1.75) return 0;
    // Fades of 0.05 s at both ends (0.025 s into a phrase gives 0.5) bring the level to zero
    // without a click.
    return std::min(1.0, inPhrase * 20) * std::min(1.0, (1.75 - inPhrase) * 20);
}

double leadVocal(double t) {
    static const double melody[] = {440.0, 493.88, 523.25, 493.88, 440.0, 392.0};
    // Notes last 2 s, the length of phrase()'s cycle, so the pitch changes where the gain is zero
    // and the jump in phase is not heard.
    const double f = melody[static_cast<int>(t / 2.0) % 6];
    const double phase = twoPi * f * t + 0.6 * std::sin(twoPi * 5.5 * t);
    return phrase(t) * 0.33 *
           (0.6 * std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.15 * std::sin(3 * phase));
}

double backingVocals(double t) {
    const double phase = twoPi * 329.63 * t + 0.4 * std::sin(twoPi * 4.8 * t);
    const double third = twoPi * 392.0 * t + 0.4 * std::sin(twoPi * 5.1 * t);
    // The shift of 0.5 s puts these breaths at 1.25 to 1.5 s of each cycle, while the lead's come
    // after 1.75 s.
    return phrase(t + 0.5) * 0.16 * (std::sin(phase) + std::sin(third));
}

const Stem stems[] = {
    {"Drum Kit", 0.0, drumKit},   {"Bass", 0.0, bassDI},       {"Rhodes", -0.4, keys},
    {"Lead Vox", 0.0, leadVocal}, {"BGV", 0.4, backingVocals},
};

AudioBuffer render(const Stem& stem) {
    const auto frames = static_cast<std::size_t>(StemSynth::seconds * rate);
    AudioBuffer buffer{rate, {std::vector<double>(frames), std::vector<double>(frames)}};
    // Constant-power panning: the squares of both gains add up to 1. Pan 0 gives 0.707 on each
    // side, pan -1 gives 1 and 0.
    const double left = std::cos((stem.pan + 1) * M_PI / 4);
    const double right = std::sin((stem.pan + 1) * M_PI / 4);
    for (std::size_t i = 0; i < frames; ++i) {
        const double x = stem.signal(static_cast<double>(i) / rate);
        buffer.channels[0][i] = left * x;
        buffer.channels[1][i] = right * x;
    }
    return buffer;
}

void addInto(AudioBuffer& sum, const AudioBuffer& stem) {
    for (std::size_t c = 0; c < sum.channels.size(); ++c)
        for (std::size_t i = 0; i < sum.channels[c].size(); ++i)
            sum.channels[c][i] += stem.channels[c][i];
}

} // namespace

std::vector<std::filesystem::path> StemSynth::write(const std::filesystem::path& folder) {
    std::vector<AudioBuffer> buffers;
    for (const Stem& stem : stems)
        buffers.push_back(render(stem));

    AudioBuffer mix = buffers.front();
    // The copy only supplies the rate and length; its samples are replaced by silence, or the
    // first stem would count twice.
    mix.channels.assign(2, std::vector<double>(mix.frameCount()));
    for (const AudioBuffer& buffer : buffers)
        addInto(mix, buffer);
    const auto measured = ZuzaridiZid::LoudnessMeter::measure(mix);
    // Decibels to a factor: a mix measured at -19.6 LUFS needs 6 dB, about 2.0. Without a measured
    // loudness the difference is 0 and the gain 1.
    const double gain =
        std::pow(10.0, (mixTargetLUFS - measured.integratedLUFS.value_or(mixTargetLUFS)) / 20);

    std::vector<std::filesystem::path> files;
    for (std::size_t s = 0; s < buffers.size(); ++s) {
        for (auto& channel : buffers[s].channels)
            for (double& x : channel)
                x *= gain;
        files.push_back(folder / (std::string(stems[s].name) + ".wav"));
        ZuzaridiZid::WAVFile::write(buffers[s], {48000, 2, 24, false}, files.back());
    }
    Support::writeFileAtomically(folder / "markers.txt",
                                 "Intro\t00:00:00:00\nVerse\t00:00:04:00\nChorus\t00:00:08:00\n");
    return files;
}

} // namespace TessalyRoad
