#pragma once

// What the model tests put on the other side: recorded DAW answers in a folder, the stand-in
// DAW as a child process with its request log, and stems loud enough to pass the streaming row.

#include "loudness/meter/LoudnessMeter.hpp"
#include "loudness/testing/TestSignals.hpp"
#include "loudness/wav/WAVFile.hpp"
#include "support/process/ChildProcess.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace TessalyModelTest {

/// Writes "<command>.json" into `folder`: one recorded exchange answering every request of the
/// command with `body` (a JSON text), or failing it with `errorJSON` when that is given.
inline void writeFixture(const std::filesystem::path& folder, const std::string& command, const std::string& body,
                         const std::string& errorJSON = "") {
    std::filesystem::create_directories(folder);
    const nlohmann::json fixture = {
        {"command", command},
        {"exchanges",
         {{{"response_body_json", body},
           {"response_error_json", errorJSON},
           {"status", errorJSON.empty() ? "Completed" : "Failed"}}}}};
    std::ofstream(folder / (command + ".json")) << fixture.dump(2);
}

/// A DAW session "Nightdrive" on PTSL `version` with three tracks and two buses.
inline void writeSessionFixtures(const std::filesystem::path& folder, const std::string& version = "2025.10.2") {
    int major = 0, minor = 0, revision = 0;
    std::sscanf(version.c_str(), "%d.%d.%d", &major, &minor, &revision);
    writeFixture(folder, "RegisterConnection", R"({"session_id":"s-1"})");
    writeFixture(folder, "GetPTSLVersion", nlohmann::json{{"version", major},
                                                          {"version_minor", minor},
                                                          {"version_revision", revision}}
                                               .dump());
    writeFixture(folder, "GetSessionName", R"({"session_name":"Nightdrive"})");
    writeFixture(folder, "GetTrackList",
                 R"({"track_list":[{"name":"Kick","type":"AudioTrack"},{"name":"Kick In","type":"AudioTrack"},)"
                 R"({"name":"Snare Top","type":"AudioTrack"},{"name":"Snare Bottom","type":"AudioTrack"}]})");
    writeFixture(folder, "GetExportMixSourceList", R"({"source_list":["Print Bus","Print Bus - Unlimited"]})");
    writeFixture(folder, "SetTrackMuteState", "{}");
    writeFixture(folder, "SetTrackSoloState", "{}");
}

/// The stand-in DAW on a free loopback port, with its state and request log in `folder`;
/// stopped by its process when the object goes.
class StandInDAW {
public:
    /// Started on `port` (0: a free one); a stand-in started again on the port of one that
    /// ended is the DAW restarted: its registrations are gone, and so are the tracks (the
    /// stand-in writes its state file but starts from an empty session).
    explicit StandInDAW(const std::filesystem::path& folder, std::vector<std::string> extra = {}, int port = 0)
        : log_(folder / "requests.jsonl"), process_(arguments(folder, std::move(extra), port)) {
        const std::string line = process_.firstLine(std::chrono::seconds(20)).value_or("");
        if (std::sscanf(line.c_str(), "listening on 127.0.0.1:%d", &port_) != 1)
            throw std::runtime_error("tessaly-daw said '" + line + "' " + process_.errors());
    }
    ~StandInDAW() { process_.terminate(std::chrono::seconds(5)); }
    StandInDAW(const StandInDAW&) = delete;
    StandInDAW& operator=(const StandInDAW&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return process_.pid(); }
    /// What it wrote on its standard output so far.
    std::string output() const { return process_.output(); }

    /// The request bodies of `command` in the order they came.
    std::vector<nlohmann::json> requests(const std::string& command) const {
        std::vector<nlohmann::json> bodies;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) {
            const auto entry = nlohmann::json::parse(line, nullptr, false);
            if (!entry.is_discarded() && entry.value("command", "") == command) bodies.push_back(entry["body"]);
        }
        return bodies;
    }

private:
    static std::vector<std::string> arguments(const std::filesystem::path& folder, std::vector<std::string> extra,
                                              int port) {
        std::filesystem::create_directories(folder);
        std::vector<std::string> words{TESSALY_DAW, "--port", std::to_string(port), "--state", (folder / "state.json").string(),
                                       "--log", (folder / "requests.jsonl").string()};
        words.insert(words.end(), extra.begin(), extra.end());
        return words;
    }

    std::filesystem::path log_;
    Support::ChildProcess process_;
    int port_ = 0;
};

/// Stems of a small band in `folder`, each a steady stereo tone of 6 s (file name without ".wav"
/// → its frequency), scaled together so that their sum measures -14 LUFS, the streaming row's
/// target.
inline void writeBandStems(const std::filesystem::path& folder,
                           const std::map<std::string, double>& stems = {{"Kick", 110}, {"Bass DI", 220},
                                                                         {"Lead Vox", 880}}) {
    constexpr double rate = 48000, seconds = 6;
    std::vector<std::vector<double>> signals;
    std::vector<double> sum(static_cast<std::size_t>(rate * seconds), 0.0);
    for (const auto& [name, frequency] : stems) {
        signals.push_back(TestSignals::tone(rate, frequency, {{-20.0, seconds}}));
        for (std::size_t i = 0; i < sum.size() && i < signals.back().size(); ++i)
            sum[i] += signals.back()[i];
    }
    const auto measured = ZuzaridiZid::LoudnessMeter::measure(TestSignals::stereo(rate, sum, sum));
    const double gain = std::pow(10.0, (-14.0 - measured.integratedLUFS.value()) / 20.0);
    std::filesystem::create_directories(folder);
    std::size_t index = 0;
    for (const auto& [name, frequency] : stems) {
        std::vector<double> scaled = signals[index++];
        for (double& sample : scaled)
            sample *= gain;
        ZuzaridiZid::WAVFile::write(TestSignals::stereo(rate, scaled, scaled), ZuzaridiZid::WAVFormat{48000, 2, 24, false},
                                    folder / (name + ".wav"));
    }
}

} // namespace TessalyModelTest
