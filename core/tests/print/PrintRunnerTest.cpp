#include "core/print/PrintRunner.hpp"

#include "PTSLKit/client/PTSLClient.hpp"
#include "PTSLKit/fixtures/PTSLRecordedTransport.hpp"
#include "PTSLKit/testing/ScriptedTransport.hpp"
#include "PTSLKit/vocabulary/common/PTSLTripleBool.hpp"
#include "PTSLKit/vocabulary/export/PTSLEMFileType.hpp"
#include "PTSLKit/vocabulary/export/PTSLEMSourceType.hpp"
#include "core/documents/KeloDocText.hpp"
#include "core/print/SHA256.hpp"
#include "core/session/FolderMutes.hpp"
#include "core/testing/TestSupport.hpp"
#include "loudness/meter/LoudnessMeter.hpp"
#include "loudness/testing/TestSignals.hpp"
#include "loudness/wav/WAVError.hpp"
#include "loudness/wav/WAVFile.hpp"
#include "support/concurrency/CancellableSleep.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/files/TemporaryName.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <nlohmann/json.hpp>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace TessalyCore;
using namespace TessalyCoreTest;
using PTSLKit::JSONScalar;
using PTSLKit::PTSLExchange;
using PTSLKit::PTSLFixture;
using PTSLKit::PTSLTaskStatus;

namespace {

// Prints are named "A - T - <version> - 48k24" under the default pattern and this context.
const NamingContext context("A", "T", "C", "S", std::string("2026-03-14"));

SpecRow row(const std::string& id) {
    SpecRow r;
    r.id = id;
    return r;
}

/// A row with the streaming limits, so a quiet print fails its check.
SpecRow loudRow(const std::string& id) {
    SpecRow r = row(id);
    r.integratedLUFS = -14;
    r.toleranceLU = 1;
    r.truePeakMaxDBTP = -1;
    return r;
}

PrintVersion version(const std::string& name, std::vector<std::string> mutes = {},
                     const std::string& spec = "plain") {
    PrintVersion v;
    v.name = name;
    v.source = "Print Bus";
    v.mutes = std::move(mutes);
    v.spec = spec;
    return v;
}

std::string printName(const std::string& version) {
    return "A - T - " + version + " - 48k24";
}

std::string toneBytes(double seconds, double amplitude = 0.1) {
    const auto samples = TestSignals::tone(48000, 1000, {{20 * std::log10(amplitude), seconds}});
    return ZuzaridiZid::WAVFile::data(TestSignals::stereo(48000, samples, samples), {48000, 2, 24, false});
}

PTSLExchange answer(PTSLTaskStatus status, std::string error = "") {
    PTSLExchange exchange;
    exchange.status = status;
    exchange.responseErrorJSON = std::move(error);
    return exchange;
}

PTSLExchange when(std::map<std::string, JSONScalar> match, PTSLExchange exchange) {
    exchange.match = std::move(match);
    return exchange;
}

std::string commandError(const std::string& message) {
    return nlohmann::json{{"errors",
                           {{{"command_error_type", "PT_UnknownError"},
                             {"command_error_message", message},
                             {"is_warning", false}}}}}
        .dump();
}

const PTSLExchange done = answer(PTSLTaskStatus::completed);

/// A GetTrackList answer: each name, muted when it ends in " (muted)".
PTSLExchange trackList(const std::vector<std::string>& names) {
    nlohmann::json list = nlohmann::json::array();
    for (std::string name : names) {
        const bool muted = name.ends_with(" (muted)");
        if (muted) name.erase(name.size() - std::string(" (muted)").size());
        list.push_back({{"name", name}, {"track_attributes", {{"is_muted", muted}}}});
    }
    PTSLExchange exchange = done;
    exchange.responseBodyJSON = nlohmann::json{{"track_list", list}}.dump();
    return exchange;
}

/// A DAW that mutes, un-mutes and exports whatever it is asked, and whose session has no track
/// muted.
std::vector<PTSLFixture> willingDAW(std::vector<std::string> tracks = {}) {
    return {{"SetTrackMuteState", {done}, std::nullopt},
            {"ExportMix", {done}, std::nullopt},
            {"GetTrackList", {trackList(tracks)}, std::nullopt}};
}

/// One line per event, so a whole run compares as one list.
std::string describe(const PrintEvent& event) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, PrintEvent::Started>) return "started " + e.version;
            if constexpr (std::is_same_v<E, PrintEvent::Printed>) {
                std::string text = "printed " + e.version + ":";
                for (const auto& file : e.files)
                    text += " [" + file + "]";
                return text;
            }
            if constexpr (std::is_same_v<E, PrintEvent::Measured>)
                return "measured " + e.receipt.version + ": " + e.receipt.file +
                       (e.receipt.verdict.pass ? " pass" : " fail");
            if constexpr (std::is_same_v<E, PrintEvent::Failed>)
                return "failed " + e.version + ": " + e.reason;
            if constexpr (std::is_same_v<E, PrintEvent::Muted> ||
                          std::is_same_v<E, PrintEvent::RestoredMutes>) {
                std::string text = std::is_same_v<E, PrintEvent::Muted> ? "muted" : "restored";
                for (const auto& track : e.tracks)
                    text += " " + track;
                return text;
            }
            if constexpr (std::is_same_v<E, PrintEvent::NotSaved>)
                return "not saved " + e.what + " in " + e.folder + ": " + e.reason;
            if constexpr (std::is_same_v<E, PrintEvent::Warned>)
                return "warned " + e.version + ": " + e.warning;
            if constexpr (std::is_same_v<E, PrintEvent::Finished>)
                return "finished " + std::to_string(e.passed) + " passed " + std::to_string(e.failed) +
                       " failed";
        },
        event.value);
}

/// The commands sent, mutes with their switch and track names, exports with their file name;
/// the track lists read before each bounce left out.
std::vector<std::string> requests(const PTSLKit::PTSLRecordedTransport& transport) {
    std::vector<std::string> lines;
    for (const auto& request : transport.sent()) {
        const std::string name = PTSLKit::jsonName(request.header.command);
        if (name == "GetTrackList") continue;
        const auto body = nlohmann::json::parse(request.bodyJSON.empty() ? "{}" : request.bodyJSON);
        if (name == "SetTrackMuteState") {
            std::string line = std::string(body.at("enabled").get<bool>() ? "mute" : "unmute");
            for (const auto& track : body.at("track_names"))
                line.append(" ").append(track.get<std::string>());
            lines.push_back(line);
        } else if (name == "ExportMix") {
            lines.push_back("export " + body.at("file_name").get<std::string>());
        } else {
            lines.push_back(name);
        }
    }
    return lines;
}

/// The body of the first export sent.
nlohmann::json exportBody(const PTSLKit::PTSLRecordedTransport& transport) {
    for (const auto& request : transport.sent())
        if (request.header.command == PTSLKit::PTSLCommand::exportMix)
            return nlohmann::json::parse(request.bodyJSON);
    ADD_FAILURE() << "no export was sent";
    return nlohmann::json::object();
}

/// What the DAW writes into the export's folder when it exports a print (by the print's name);
/// each writer is given the folder and the hidden name the runner asked for.
using Printing = std::map<
    std::string,
    std::vector<std::function<void(const std::filesystem::path& folder, const std::string& exportName)>>>;

/// The hidden names the runner exported under, each with the print's own name.
struct ExportNames {
    std::map<std::string, std::string> printOf;
    std::string last; ///< the hidden name of the latest export
};

/// A DAW that writes prints as it exports: on an export of a print it does what `printing`
/// holds for the print's name, before `inner` answers. `inner` sees the export under the
/// print's own name, so fixtures and request lists read as the prints they are.
class PrintingDAW : public PTSLKit::PTSLTransport {
public:
    PrintingDAW(std::shared_ptr<PTSLKit::PTSLTransport> inner, const Printing& printing, ExportNames& names)
        : inner_(std::move(inner)), printing_(printing), names_(names) {}
    PTSLKit::PTSLResponse send(const PTSLKit::PTSLRequest& request, std::stop_token stop) override {
        if (request.header.command != PTSLKit::PTSLCommand::exportMix) return inner_->send(request, stop);
        auto body = nlohmann::json::parse(request.bodyJSON);
        const std::filesystem::path folder = body.at("location_info").at("directory").get<std::string>();
        const std::string exportName = body.at("file_name");
        names_.last = exportName;
        const auto print = names_.printOf.find(exportName);
        const std::string printedAs = print == names_.printOf.end() ? exportName : print->second;
        if (const auto found = printing_.find(printedAs); found != printing_.end())
            for (const auto& write : found->second)
                write(folder, exportName);
        body["file_name"] = printedAs;
        PTSLKit::PTSLRequest shown = request;
        shown.bodyJSON = body.dump();
        return inner_->send(shown, stop);
    }
    void close() noexcept override {}

private:
    std::shared_ptr<PTSLKit::PTSLTransport> inner_;
    const Printing& printing_;
    ExportNames& names_;
};

/// A DAW that stops at the `call`-th request (from 1) of `command`: the request reaches `inner`
/// (and so its list of what was sent) but no answer comes back until the caller gives up, as
/// from a process that was stopped there. Every other request is answered by `inner`.
class StallsAt : public PTSLKit::PTSLTransport {
public:
    StallsAt(std::shared_ptr<PTSLKit::PTSLTransport> inner, PTSLKit::PTSLCommand command, int call)
        : inner_(std::move(inner)), command_(command), call_(call) {}
    PTSLKit::PTSLResponse send(const PTSLKit::PTSLRequest& request, std::stop_token stop) override {
        PTSLKit::PTSLResponse reply = inner_->send(request, stop);
        if (request.header.command != command_ || ++calls_ != call_) return reply;
        PTSLKitTest::answerNothing(stop);
    }
    void close() noexcept override {}

private:
    std::shared_ptr<PTSLKit::PTSLTransport> inner_;
    PTSLKit::PTSLCommand command_;
    int call_;
    int calls_ = 0;
};

/// A DAW that answers nothing from the first request of `command` on, as a process stopped there:
/// each request from then reaches `inner` (and so its list of what was sent), `arrived` hears of
/// it, and no answer comes back until the caller gives up. Every earlier request is answered.
class SilentFrom : public PTSLKit::PTSLTransport {
public:
    SilentFrom(std::shared_ptr<PTSLKit::PTSLTransport> inner, PTSLKit::PTSLCommand command,
               std::function<void(const PTSLKit::PTSLRequest&)> arrived)
        : inner_(std::move(inner)), command_(command), arrived_(std::move(arrived)) {}
    PTSLKit::PTSLResponse send(const PTSLKit::PTSLRequest& request, std::stop_token stop) override {
        PTSLKit::PTSLResponse reply = inner_->send(request, stop);
        silent_ = silent_ || request.header.command == command_;
        if (!silent_) return reply;
        arrived_(request);
        PTSLKitTest::answerNothing(stop);
    }
    void close() noexcept override {}

private:
    std::shared_ptr<PTSLKit::PTSLTransport> inner_;
    PTSLKit::PTSLCommand command_;
    std::function<void(const PTSLKit::PTSLRequest&)> arrived_;
    bool silent_ = false;
};

/// A DAW that keeps its session's mutes and solos: its track list says them, mute requests
/// change them, and mix() is the sum of the tracks that play, as a DAW sums them (not muted, and
/// soloed while any is soloed). Every other request is answered by `inner`.
class MixingDAW : public PTSLKit::PTSLTransport {
public:
    struct Track {
        std::string name;
        std::vector<double> samples; ///< empty for a folder track
        bool muted = false, soloed = false;
        std::string id{}; ///< the DAW's id; "" gives "id-" and the first name
    };

    MixingDAW(std::shared_ptr<PTSLKit::PTSLTransport> inner, std::vector<Track> tracks)
        : inner_(std::move(inner)), tracks_(std::move(tracks)) {
        for (Track& track : tracks_)
            if (track.id.empty()) track.id = "id-" + track.name;
    }

    PTSLKit::PTSLResponse send(const PTSLKit::PTSLRequest& request, std::stop_token stop) override {
        PTSLKit::PTSLResponse reply = inner_->send(request, stop);
        std::scoped_lock lock(mutex_);
        if (request.header.command == PTSLKit::PTSLCommand::setTrackMuteState) {
            const auto body = nlohmann::json::parse(request.bodyJSON);
            for (const auto& name : body.at("track_names"))
                for (Track& track : tracks_)
                    if (track.name == name) track.muted = body.at("enabled").get<bool>();
        } else if (request.header.command == PTSLKit::PTSLCommand::getTrackList) {
            nlohmann::json list = nlohmann::json::array();
            for (const Track& track : tracks_)
                list.push_back({{"name", track.name},
                                {"id", track.id},
                                {"type", track.samples.empty() ? "RoutingFolder" : "AudioTrack"},
                                {"track_attributes", {{"is_muted", track.muted}, {"is_soloed", track.soloed}}}});
            reply.bodyJSON = nlohmann::json{{"track_list", list}}.dump();
        }
        return reply;
    }
    void close() noexcept override {}

    std::vector<double> mix() const {
        std::scoped_lock lock(mutex_);
        const bool anySolo = std::any_of(tracks_.begin(), tracks_.end(),
                                         [](const Track& t) { return !t.samples.empty() && t.soloed; });
        std::vector<double> sum;
        for (const Track& track : tracks_) {
            if (track.samples.empty() || track.muted || (anySolo && !track.soloed)) continue;
            sum.resize(std::max(sum.size(), track.samples.size()));
            for (std::size_t i = 0; i < track.samples.size(); ++i)
                sum[i] += track.samples[i];
        }
        return sum;
    }
    /// What the engineer does by hand: renames the track `name`, or mutes or un-mutes it.
    void rename(const std::string& name, const std::string& to) {
        std::scoped_lock lock(mutex_);
        for (Track& track : tracks_)
            if (track.name == name) track.name = to;
    }
    void mute(const std::string& name, bool muted) {
        std::scoped_lock lock(mutex_);
        for (Track& track : tracks_)
            if (track.name == name) track.muted = muted;
    }
    /// The names of the tracks muted (or soloed) now, in the session's order.
    std::vector<std::string> switched(bool solo) const {
        std::scoped_lock lock(mutex_);
        std::vector<std::string> names;
        for (const Track& track : tracks_)
            if (solo ? track.soloed : track.muted) names.push_back(track.name);
        return names;
    }

private:
    std::shared_ptr<PTSLKit::PTSLTransport> inner_;
    mutable std::mutex mutex_;
    std::vector<Track> tracks_;
};

class PrintRunnerTest : public testing::Test {
protected:
    ScratchFolder scratch{"print-runner"};
    std::filesystem::path prints = scratch / "prints";
    std::vector<std::string> events;
    std::vector<PrintReceipt> measured;
    Printing printing;
    ExportNames exportNames;
    std::function<void(const PrintEvent&)> observe; ///< sees each event as it comes
    std::chrono::nanoseconds answerLimit = PTSLKit::PTSLClient::defaultAnswerLimit;

    void SetUp() override { std::filesystem::create_directories(prints); }

    /// A file that lies in the output folder before the run, as an earlier run left it.
    void place(const std::string& name, const std::string& bytes) { writeBytes(prints / name, bytes); }

    /// The DAW writes `bytes` as `file` (atomically, as a DAW does) when it exports the print
    /// `print`; under the export's hidden name, `file` beginning with `print`.
    void willPrint(const std::string& print, const std::string& file, const std::string& bytes) {
        printing[print].push_back(
            [print, file, bytes](const std::filesystem::path& folder, const std::string& exportName) {
                Support::writeFileAtomically(folder / (exportName + file.substr(print.size())), bytes);
            });
    }
    /// The DAW prints `version` under its default name as one WAV file.
    void willPrint(const std::string& version, const std::string& bytes) {
        willPrint(printName(version), printName(version) + ".wav", bytes);
    }

    PrintRunner::Job job(std::vector<PrintVersion> versions, std::vector<SpecRow> rows = {row("plain")}) {
        PrintRunner::Job j;
        j.list.name = "Album";
        j.versions = std::move(versions);
        j.specs.rows = std::move(rows);
        j.directory = prints;
        j.context = context;
        j.session.name = "Night Drive";
        j.ptslVersion = PTSLKit::PTSLVersion{2025, 10, 0};
        return j;
    }

    PrintRun run(std::shared_ptr<PTSLKit::PTSLTransport> transport, const PrintRunner::Job& j,
                 std::stop_token stop = {}) {
        auto client = std::make_shared<PTSLKit::PTSLClient>(
            std::make_shared<PrintingDAW>(std::move(transport), printing, exportNames));
        client->setPollInterval(std::chrono::milliseconds(1));
        client->setAnswerLimit(answerLimit);
        const auto exportName = [this](const std::string& fileName) {
            std::string hidden = Support::TemporaryName::make("export");
            exportNames.printOf[hidden] = fileName;
            return hidden;
        };
        return PrintRunner(client, exportName).run(j, stop, [&](const PrintEvent& event) {
            events.push_back(describe(event));
            if (observe) observe(event);
            if (const auto* m = std::get_if<PrintEvent::Measured>(&event.value))
                measured.push_back(m->receipt);
        });
    }
};

// Each stem a tone of its own pitch (an octave apart) and level, a quarter of a second long, so
// a print equals one sum of stems only.
std::map<std::string, std::vector<double>> stemTones(const std::vector<std::pair<std::string, double>>& stems) {
    std::map<std::string, std::vector<double>> tones;
    double frequency = 110;
    for (const auto& [name, amplitude] : stems) {
        tones[name] = TestSignals::tone(48000, frequency, {{20 * std::log10(amplitude), 0.25}});
        frequency *= 2;
    }
    return tones;
}

TEST_F(PrintRunnerTest, PrintsMeasuresAndReceiptsEachVersionInOrder) {
    const std::string master = toneBytes(2.0);
    willPrint("Master", master);
    willPrint("Instrumental", toneBytes(2.0, 0.05));
    auto transport = std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW());

    const PrintRun result =
        run(transport, job({version("Master"), version("Instrumental", {"Lead Vocal", "BVs"})}));

    EXPECT_EQ(events, (std::vector<std::string>{
                          "started Master",
                          "printed Master: [" + printName("Master") + ".wav]",
                          "measured Master: " + printName("Master") + ".wav pass",
                          "started Instrumental",
                          "muted Lead Vocal BVs",
                          "restored Lead Vocal BVs",
                          "printed Instrumental: [" + printName("Instrumental") + ".wav]",
                          "measured Instrumental: " + printName("Instrumental") + ".wav pass",
                          "finished 2 passed 0 failed",
                      }));
    EXPECT_EQ(requests(*transport),
              (std::vector<std::string>{"export " + printName("Master"), "mute Lead Vocal BVs",
                                        "export " + printName("Instrumental"), "unmute Lead Vocal BVs"}));

    ASSERT_EQ(result.receipts.size(), 2u);
    EXPECT_EQ(result.receipts, measured);
    const PrintReceipt& first = result.receipts[0];
    EXPECT_EQ(first.path, (prints / (printName("Master") + ".wav")).string());
    EXPECT_EQ(first.sha256, sha256sum(prints / (printName("Master") + ".wav")));
    EXPECT_EQ(first.bytes, static_cast<std::int64_t>(master.size()));
    EXPECT_EQ(first.specId, "plain");
    EXPECT_EQ(first.proToolsPTSL, "2025.10.0");
    EXPECT_EQ(first.session, "Night Drive");
    EXPECT_EQ(first.wav, (ZuzaridiZid::WAVFormat{48000, 2, 24, false}));
    EXPECT_NEAR(first.measurement.durationSeconds, 2.0, 1e-9);
    EXPECT_EQ(result.receipts[1].mutes, (std::vector<std::string>{"Lead Vocal", "BVs"}));
    EXPECT_LT(*result.receipts[1].measurement.integratedLUFS, *first.measurement.integratedLUFS - 5);

    EXPECT_EQ(result.list, "Album");
    EXPECT_EQ(result.directory, prints.string());
    EXPECT_EQ(result.specIds, std::vector<std::string>{"plain"});
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(result.finishedAt.has_value());
    EXPECT_EQ(result.id.size(), 36u);
    for (const auto& receipt : result.receipts) {
        const std::string document = readBytes(receipt.path + ".receipt.kelo");
        EXPECT_NE(document.find(receipt.sha256), std::string::npos) << receipt.file;
    }
    EXPECT_NE(readBytes(prints / "delivery.kelo").find(result.id), std::string::npos);
}

TEST_F(PrintRunnerTest, FailuresAreRecordedPerVersionAndEveryExportIsFollowedByItsUnmute) {
    // Master: its export is refused. Instrumental: muting works, the export fails, the
    // un-mute is still sent. Stems: no print appears. Acapella: its print is not a WAV file.
    // Each failure stays with its version and the run goes on.
    willPrint("Acapella", "not audio at all");
    const auto byName = [](const std::string& version) {
        return std::map<std::string, JSONScalar>{{"file_name", JSONScalar::string(printName(version))}};
    };
    auto transport = std::make_shared<PTSLKit::PTSLRecordedTransport>(std::vector<PTSLFixture>{
        {"SetTrackMuteState", {done}, std::nullopt},
        {"GetTrackList", {trackList({})}, std::nullopt},
        {"ExportMix",
         {when(byName("Master"), answer(PTSLTaskStatus::failed, commandError("bounce refused"))),
          when(byName("Instrumental"), answer(PTSLTaskStatus::failed, "")), done},
         std::nullopt},
    });

    const PrintRun result = run(transport, job({version("Master"), version("Instrumental", {"Vocals"}),
                                                version("Stems"), version("Acapella")}));

    const std::string noPrint = "the bounce reported done but no file starting with \"" + printName("Stems") +
                                "\" appeared in " + prints.string();
    const std::string unreadable =
        "printed " + printName("Acapella") + ".wav but could not read it: not a RIFF/WAVE file";
    EXPECT_EQ(events, (std::vector<std::string>{
                          "started Master",
                          "failed Master: ExportMix failed: PT_UnknownError: bounce refused",
                          "started Instrumental",
                          "muted Vocals",
                          "failed Instrumental: ExportMix failed: ?: failed without a reason",
                          "restored Vocals",
                          "started Stems",
                          "failed Stems: " + noPrint,
                          "started Acapella",
                          "printed Acapella: [" + printName("Acapella") + ".wav]",
                          "failed Acapella: " + unreadable,
                          "finished 0 passed 4 failed",
                      }));
    EXPECT_EQ(requests(*transport),
              (std::vector<std::string>{"export " + printName("Master"), "mute Vocals",
                                        "export " + printName("Instrumental"), "unmute Vocals",
                                        "export " + printName("Stems"), "export " + printName("Acapella")}));
    EXPECT_EQ(result.failures, (std::map<std::string, std::string>{
                                   {"Master", "ExportMix failed: PT_UnknownError: bounce refused"},
                                   {"Instrumental", "ExportMix failed: ?: failed without a reason"},
                                   {"Stems", noPrint},
                                   {"Acapella", unreadable},
                               }));
    EXPECT_TRUE(result.receipts.empty());
    EXPECT_EQ(result.specIds, std::vector<std::string>{"plain"});
}

// A DAW that cannot write its export (a full prints folder) names the file it was writing, which
// is this system's hidden export name: the engineer reads the print's own name.
TEST_F(PrintRunnerTest, AnExportThatFailsNamesThePrintNotItsHiddenExport) {
    printing[printName("Master")].push_back([](const std::filesystem::path& folder, const std::string& exportName) {
        throw std::runtime_error("cannot write '" + (folder / (exportName + ".wav")).string() +
                                 "': No space left on device");
    });
    auto transport = std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW());
    const PrintRun result = run(transport, job({version("Master")}));
    ASSERT_EQ(result.failures.count("Master"), 1u);
    EXPECT_EQ(result.failures.at("Master"), "cannot write '" + (prints / (printName("Master") + ".wav")).string() +
                                                "': No space left on device");
}

TEST_F(PrintRunnerTest, AFailedMuteSkipsTheExportAndAFailedUnmuteIsReportedApart) {
    willPrint("Instrumental", toneBytes(1.0));
    auto transport = std::make_shared<PTSLKit::PTSLRecordedTransport>(std::vector<PTSLFixture>{
        {"SetTrackMuteState",
         {when({{"enabled", JSONScalar::boolean(false)}},
               answer(PTSLTaskStatus::failed, commandError("track is busy"))),
          done},
         std::nullopt},
        {"ExportMix", {done}, std::nullopt},
        {"GetTrackList", {trackList({})}, std::nullopt},
    });
    auto refuseGhost = std::make_shared<PTSLKit::PTSLRecordedTransport>(std::vector<PTSLFixture>{
        {"SetTrackMuteState", {answer(PTSLTaskStatus::failed, commandError("no track Ghost"))}, std::nullopt},
        {"GetTrackList", {trackList({"Kick"})}, std::nullopt},
    });
    auto noList = std::make_shared<PTSLKit::PTSLRecordedTransport>(std::vector<PTSLFixture>{
        {"SetTrackMuteState", {done}, std::nullopt},
        {"ExportMix", {done}, std::nullopt},
    });

    const PrintRun unmuteFails = run(transport, job({version("Instrumental", {"Vocals"}, "missing")}));
    EXPECT_EQ(events, (std::vector<std::string>{
                          "started Instrumental",
                          "muted Vocals",
                          "failed (mutes): could not un-mute Vocals: SetTrackMuteState failed: "
                          "PT_UnknownError: track is busy",
                          "printed Instrumental: [" + printName("Instrumental") + ".wav]",
                          "measured Instrumental: " + printName("Instrumental") + ".wav pass",
                          // Asked again as the run ends, and said again.
                          "failed (mutes): could not un-mute Vocals: SetTrackMuteState failed: "
                          "PT_UnknownError: track is busy",
                          "finished 1 passed 0 failed",
                      }));
    EXPECT_TRUE(unmuteFails.failures.empty());
    // The version's spec names no row, so the sheet's first row stands in.
    EXPECT_EQ(unmuteFails.receipts.at(0).specId, "plain");

    events.clear();
    const PrintRun muteFails = run(refuseGhost, job({version("TV Mix", {"Ghost"})}));
    EXPECT_EQ(events, (std::vector<std::string>{
                          "started TV Mix",
                          "failed TV Mix: SetTrackMuteState failed: PT_UnknownError: no track Ghost",
                          "finished 0 passed 1 failed",
                      }));
    EXPECT_EQ(requests(*refuseGhost), std::vector<std::string>{"mute Ghost"});
    EXPECT_EQ(muteFails.specIds, std::vector<std::string>{"plain"});

    // A DAW that reads no track list, and no build kept: whether Ghost is a folder whose tracks
    // would go on playing nobody can tell, and the version says so instead of muting it alone.
    events.clear();
    const PrintRun untold = run(noList, job({version("TV Mix", {"Ghost"})}));
    EXPECT_EQ(events, (std::vector<std::string>{
                          "started TV Mix",
                          "failed TV Mix: " + FolderMutes::expand({"Ghost"}, std::nullopt, std::nullopt).failure.value(),
                          "finished 0 passed 1 failed",
                      }));
    EXPECT_TRUE(requests(*noList).empty());
    EXPECT_EQ(untold.failures.size(), 1u);
}

TEST_F(PrintRunnerTest, ADAWThatStopsAnsweringFailsItsVersionAndTheRestUnsentAndItsUnmuteIsSaidUndone) {
    using PTSLKit::PTSLCommand;
    // Long enough that no answered request of a busy machine runs into it.
    answerLimit = std::chrono::milliseconds(500);
    const auto unanswered = [](const std::string& command) {
        return command + ": Pro Tools stopped answering: the request had no answer within 0.5 s";
    };
    struct Case {
        const char* name;
        PTSLCommand command;
        int call;
        std::vector<std::string> events;
        std::vector<std::string> requests;
    };
    const std::string notPrinted = "not printed: ";
    const std::string muteStall = unanswered("SetTrackMuteState");
    const std::string listStall = unanswered("GetTrackList");
    const std::string exportStall = unanswered("ExportMix");
    // The client fails an un-mute at once, unsent, once the DAW left a request unanswered.
    const auto unsent = [](const std::string& stall) {
        return "SetTrackMuteState was not sent, as Pro Tools had stopped answering (" + stall + ")";
    };
    const Case cases[] = {
        {"at the first export",
         PTSLCommand::exportMix,
         1,
         {"started Master", "failed Master: " + exportStall, "started Instrumental",
          "failed Instrumental: " + notPrinted + exportStall, "started TV Mix",
          "failed TV Mix: " + notPrinted + exportStall, "finished 0 passed 3 failed"},
         {"export " + printName("Master")}},
        {"at a mute",
         PTSLCommand::setTrackMuteState,
         1,
         {"started Master", "printed Master: [" + printName("Master") + ".wav]",
          "measured Master: " + printName("Master") + ".wav pass", "started Instrumental",
          "failed Instrumental: " + muteStall,
          // The mute left unanswered may yet be carried out: it is taken back as any other.
          "failed (mutes): could not un-mute Vocals: " + unsent(muteStall), "started TV Mix",
          "failed TV Mix: " + notPrinted + muteStall, "finished 1 passed 2 failed"},
         {"export " + printName("Master"), "mute Vocals"}},
        {"at the track list read before the mutes",
         PTSLCommand::getTrackList,
         2,
         {"started Master", "printed Master: [" + printName("Master") + ".wav]",
          "measured Master: " + printName("Master") + ".wav pass", "started Instrumental",
          "failed Instrumental: " + listStall, "started TV Mix", "failed TV Mix: " + notPrinted + listStall,
          "finished 1 passed 2 failed"},
         {"export " + printName("Master")}},
        {"at an export with tracks muted",
         PTSLCommand::exportMix,
         2,
         {"started Master", "printed Master: [" + printName("Master") + ".wav]",
          "measured Master: " + printName("Master") + ".wav pass", "started Instrumental", "muted Vocals",
          "failed Instrumental: " + exportStall,
          // Asked for, and failed by the client at once: the words name the un-mute, and the export
          // only as what the DAW left unanswered.
          "failed (mutes): could not un-mute Vocals: " + unsent(exportStall), "started TV Mix",
          "failed TV Mix: " + notPrinted + exportStall, "finished 1 passed 2 failed"},
         {"export " + printName("Master"), "mute Vocals", "export " + printName("Instrumental")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        printing.clear();
        willPrint("Master", toneBytes(1.0));
        auto recorded = std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW({"Vocals", "Lead"}));
        const PrintRun result =
            run(std::make_shared<StallsAt>(recorded, c.command, c.call),
                job({version("Master"), version("Instrumental", {"Vocals"}), version("TV Mix", {"Lead"})}));
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(requests(*recorded), c.requests);
        EXPECT_EQ(result.failures.size(), 3u - result.receipts.size());
    }
}

// The engineer cancels a print to quit while the DAW answers nothing, and gives up on the DAW
// then, or once the un-mute waits too: the un-mute is not waited for, nothing more is asked,
// and the tracks stay in the note for a later print to take back.
TEST_F(PrintRunnerTest, ADAWGivenUpOnIsAskedNothingMoreAndWhatThePrintMutedStaysNoted) {
    using PTSLKit::PTSLCommand;
    // Only a run that waits for the un-mute runs into it, and then fails in other words.
    answerLimit = std::chrono::seconds(2);
    struct Case {
        const char* name;
        bool atTheUnmute; // given up on as the un-mute arrives, not as the cancel is asked for
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"given up on with the cancel", false, {"mute Vocals", "export " + printName("Instrumental")}},
        {"given up on as the un-mute waits",
         true,
         {"mute Vocals", "export " + printName("Instrumental"), "unmute Vocals"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        std::stop_source stop, giveUp;
        std::vector<std::vector<std::string>> noted;
        PrintRunner::Job j = job({version("Instrumental", {"Vocals"}), version("TV Mix")});
        j.giveUp = giveUp.get_token();
        j.noteMutes = [&noted](const MutesLeft& note) { noted.push_back(note.tracks); };
        auto recorded = std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW({"Vocals", "Lead"}));
        const auto silent =
            std::make_shared<SilentFrom>(recorded, PTSLCommand::exportMix, [&](const PTSLKit::PTSLRequest& request) {
                stop.request_stop();
                if (!c.atTheUnmute || request.header.command == PTSLCommand::setTrackMuteState)
                    giveUp.request_stop();
            });
        const PrintRun result = run(silent, j, stop.get_token());
        EXPECT_EQ(events, (std::vector<std::string>{
                              "started Instrumental", "muted Vocals", "failed Instrumental: Operation canceled",
                              "failed (mutes): could not un-mute Vocals: given up, as Pro Tools did not answer; "
                              "they stay muted and noted, and the next print of the session asks whether to take "
                              "them back",
                              "finished 0 passed 1 failed"}));
        EXPECT_EQ(requests(*recorded), c.requests);
        EXPECT_EQ(noted, (std::vector<std::vector<std::string>>{{"Vocals"}})) << "noted before the mute, never emptied";
        EXPECT_TRUE(result.receipts.empty());
    }
}

TEST_F(PrintRunnerTest, TheDeliveryDocumentIsWrittenBeforeFinishedIsReported) {
    willPrint("Master", toneBytes(1.0));
    std::string documentAtFinish;
    observe = [&](const PrintEvent& event) {
        if (std::holds_alternative<PrintEvent::Finished>(event.value))
            documentAtFinish = readBytes(prints / "delivery.kelo");
    };
    const PrintRun result =
        run(std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW()), job({version("Master")}));
    EXPECT_NE(documentAtFinish.find(result.id), std::string::npos);
    EXPECT_NE(documentAtFinish.find(printName("Master") + ".wav"), std::string::npos);
}

TEST_F(PrintRunnerTest, AReceiptOrDocumentThatCannotBeWrittenIsReportedAndThePrintStillCounts) {
    const std::string file = printName("Master") + ".wav";
    willPrint("Master", toneBytes(1.0));
    // Folders where the files should go.
    std::filesystem::create_directory(prints / (file + ".receipt.kelo"));
    std::filesystem::create_directory(prints / "delivery.kelo");
    const PrintRun result =
        run(std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW()), job({version("Master")}));
    EXPECT_EQ(events, (std::vector<std::string>{
                          "started Master",
                          "printed Master: [" + file + "]",
                          "measured Master: " + file + " pass",
                          "not saved the receipt of " + file + " in " + prints.string() + ": cannot write '" +
                              file + ".receipt.kelo': Is a directory",
                          "not saved the run's delivery document in " + prints.string() +
                              ": cannot write 'delivery.kelo': Is a directory",
                          "finished 1 passed 0 failed",
                      }));
    EXPECT_EQ(result.passed(), 1);
}

// What fails once the DAW has exported names the print the engineer knows, and where, never the
// hidden name it was exported under: a print that cannot be read, or one that cannot be given
// its name (as in a prints folder with no room for another name).
TEST_F(PrintRunnerTest, APrintThatFailsAfterItsExportIsNamedNotItsHiddenExport) {
    const std::string file = printName("Master") + ".wav";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& prints, const std::filesystem::path& exported)> plant;
        std::string reason;
    };
    const Case cases[] = {
        {"the export cannot be read",
         [](const std::filesystem::path&, const std::filesystem::path& exported) {
             std::filesystem::create_directory(exported);
         },
         "printed " + file + " but could not read it: cannot read '" + file + "': Is a directory"},
        {"the print cannot take its name",
         [&file](const std::filesystem::path& prints, const std::filesystem::path& exported) {
             Support::writeFileAtomically(exported, toneBytes(1.0));
             std::filesystem::create_directories(prints / file / "kept");
         },
         "printed " + file + " but could not give it its name in " + prints.string() + ": Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(prints);
        std::filesystem::create_directories(prints);
        events.clear();
        printing.clear();
        printing[printName("Master")].push_back(
            [&c, this](const std::filesystem::path& folder, const std::string& exportName) {
                c.plant(prints, folder / (exportName + ".wav"));
            });
        const PrintRun result =
            run(std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW()), job({version("Master")}));
        EXPECT_EQ(result.failures, (std::map<std::string, std::string>{{"Master", c.reason}}));
        EXPECT_TRUE(result.receipts.empty());
    }
}

TEST_F(PrintRunnerTest, RunsThatPrintNothing) {
    struct Case {
        const char* name;
        std::vector<PrintVersion> versions;
        std::vector<SpecRow> rows;
        bool cancelled;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"no versions", {}, {row("plain")}, false, {"finished 0 passed 0 failed"}},
        {"cancelled before the first version",
         {version("Master")},
         {row("plain")},
         true,
         {"finished 0 passed 0 failed"}},
        {"a Spec Sheet without rows",
         {version("Master", {}, "spotify"), version("Instrumental", {"Vocals"}, "tv")},
         {},
         false,
         {"started Master", "failed Master: no Spec Sheet row spotify", "started Instrumental",
          "failed Instrumental: no Spec Sheet row tv", "finished 0 passed 2 failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        std::filesystem::remove(prints / "delivery.kelo");
        auto transport = std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW());
        std::stop_source stop;
        if (c.cancelled) stop.request_stop();
        const PrintRun result = run(transport, job(c.versions, c.rows), stop.get_token());
        EXPECT_EQ(events, c.events);
        EXPECT_TRUE(transport->sent().empty());
        EXPECT_TRUE(result.receipts.empty());
        EXPECT_TRUE(result.specIds.empty());
        EXPECT_TRUE(std::filesystem::exists(prints / "delivery.kelo"));
    }
}

TEST_F(PrintRunnerTest, AbsentVersionsPrintTheListsEnabledOnesAndAbsentScriptingVersionIsQuestionMark) {
    willPrint("Master", toneBytes(1.0));
    willPrint("TV Mix", toneBytes(1.0));
    PrintRunner::Job j = job({});
    j.versions.reset();
    j.ptslVersion.reset();
    PrintVersion disabled = version("Instrumental", {"Vocals"});
    disabled.enabled = false;
    j.list.versions = {version("Master"), disabled, version("TV Mix")};
    auto transport = std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW());

    const PrintRun result = run(transport, j);

    EXPECT_EQ(requests(*transport),
              (std::vector<std::string>{"export " + printName("Master"), "export " + printName("TV Mix")}));
    EXPECT_EQ(result.proToolsPTSL, "?");
    ASSERT_EQ(result.receipts.size(), 2u);
    EXPECT_EQ(result.receipts[1].proToolsPTSL, "?");
}

TEST_F(PrintRunnerTest, TheSearchTakesEveryPrintOfTheVersionInNameOrderAndNothingElse) {
    const std::string stems = printName("Stems");
    for (const std::string& name :
         {stems + " - Vocals Bus.wav", stems + " - Bass Bus.WAV", stems + ".aif",
          stems + " - Drums Bus.wav.receipt.kelo", stems + ".txt", stems, "Other - " + stems + ".wav"})
        place(name, "x");
    EXPECT_EQ(PrintRunner::printedFiles(prints, stems),
              (std::vector<std::filesystem::path>{prints / (stems + " - Bass Bus.WAV"),
                                                  prints / (stems + " - Vocals Bus.wav"),
                                                  prints / (stems + ".aif")}));
    EXPECT_TRUE(PrintRunner::printedFiles(scratch / "missing", stems).empty());
}

TEST_F(PrintRunnerTest, SeveralPrintsOfOneVersionAreEachReceipted) {
    const std::string stems = printName("Stems");
    willPrint(stems, stems + " - Drums Bus.wav", toneBytes(1.0));
    willPrint(stems, stems + " - Bass Bus.wav", toneBytes(1.0, 0.2));
    willPrint(stems, stems + " - Keys Bus.wav", toneBytes(1.0).substr(0, 40));
    willPrint(stems, stems + " - Vox Bus.wav", "junk");
    PrintVersion multi = version("Stems");
    multi.sources = std::vector<std::string>{"Drums Bus", "Bass Bus"};
    auto transport = std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW());

    const PrintRun result = run(transport, job({multi}));

    EXPECT_EQ(
        events,
        (std::vector<std::string>{
            "started Stems",
            "printed Stems: [" + stems + " - Bass Bus.wav] [" + stems + " - Drums Bus.wav] [" + stems +
                " - Keys Bus.wav] [" + stems + " - Vox Bus.wav]",
            "measured Stems: " + stems + " - Bass Bus.wav pass",
            "measured Stems: " + stems + " - Drums Bus.wav pass",
            "failed Stems: printed " + stems + " - Keys Bus.wav but could not read it: no data chunk",
            "failed Stems: printed " + stems + " - Vox Bus.wav but could not read it: not a RIFF/WAVE file",
            "finished 2 passed 1 failed",
        }));
    // Two unreadable prints leave the later reason only.
    EXPECT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.receipts.at(0).source, "Print Bus");
    const auto body = exportBody(*transport);
    EXPECT_EQ(body.at("mix_source_list").size(), 2u);
    EXPECT_EQ(body.at("mix_source_list").at(1).at("name"), "Bass Bus");
}

TEST_F(PrintRunnerTest, AVersionTakesOnlyThePrintsItsOwnExportMade) {
    // Under a list pattern that ends in the version's name, "A - T - Master" begins
    // "A - T - Master - No Limiter". Each version takes its own print and no other, whichever
    // prints first and whatever an earlier run left in the folder.
    const std::string master = toneBytes(1.0, 0.3);
    const std::string hot = toneBytes(1.0, 0.9); // over the limiter-off headroom
    const std::string masterFile = "A - T - Master.wav", noLimiterFile = "A - T - Master - No Limiter.wav";
    SpecRow mastering = row("mastering");
    mastering.headroomDBTP = -3;
    PrintVersion noLimiter = version("Master - No Limiter", {}, "mastering");
    noLimiter.limiterOff = true;
    const std::vector<std::string> limiterOffFirst = {
        "started Master - No Limiter",
        "printed Master - No Limiter: [" + noLimiterFile + "]",
        "measured Master - No Limiter: " + noLimiterFile + " fail",
        "started Master",
        "printed Master: [" + masterFile + "]",
        "measured Master: " + masterFile + " pass",
        "finished 1 passed 1 failed",
    };
    const std::vector<std::string> masterFirst = {
        "started Master",
        "printed Master: [" + masterFile + "]",
        "measured Master: " + masterFile + " pass",
        "started Master - No Limiter",
        "printed Master - No Limiter: [" + noLimiterFile + "]",
        "measured Master - No Limiter: " + noLimiterFile + " fail",
        "finished 1 passed 1 failed",
    };
    struct Case {
        const char* name;
        std::vector<PrintVersion> versions;
        bool earlierRun;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"the limiter-off print first", {noLimiter, version("Master")}, false, limiterOffFirst},
        {"the master first", {version("Master"), noLimiter}, false, masterFirst},
        {"the limiter-off print first, over an earlier run's prints",
         {noLimiter, version("Master")},
         true,
         limiterOffFirst},
        {"the master first, over an earlier run's prints", {version("Master"), noLimiter}, true, masterFirst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(prints);
        std::filesystem::create_directories(prints);
        events.clear();
        printing.clear();
        if (c.earlierRun) {
            place(masterFile, toneBytes(1.0, 0.05));
            place(noLimiterFile, toneBytes(1.0, 0.05));
        }
        willPrint("A - T - Master", masterFile, master);
        willPrint("A - T - Master - No Limiter", noLimiterFile, hot);
        PrintRunner::Job j = job(c.versions, {row("plain"), mastering});
        j.list.namingPattern = "{artist} - {title} - {version}";

        const PrintRun result = run(std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW()), j);

        EXPECT_EQ(events, c.events);
        ASSERT_EQ(result.receipts.size(), 2u);
        for (const PrintReceipt& receipt : result.receipts) {
            const bool isMaster = receipt.version == "Master";
            EXPECT_EQ(receipt.file, isMaster ? masterFile : noLimiterFile);
            EXPECT_EQ(receipt.sha256, sha256Hex(isMaster ? master : hot)) << receipt.version;
        }
        // The failed print's receipt document still says so: no other version wrote over it.
        EXPECT_NE(readBytes(prints / (noLimiterFile + ".receipt.kelo")).find("\nFAIL \u00b7 "),
                  std::string::npos);
    }
}

TEST_F(PrintRunnerTest, APrintTakesItsNameOnlyOnceItsReceiptIsWrittenAndNeverAnotherVersionsName) {
    // A pattern without the version gives both versions one name: the second must not take it.
    const std::string master = toneBytes(1.0), instrumental = toneBytes(1.0, 0.05);
    const std::string file = "A - T.wav";
    willPrint("A - T", file, master);
    PrintRunner::Job j = job({version("Master"), version("Instrumental", {"Vocals"})});
    j.list.namingPattern = "{artist} - {title}";
    std::vector<std::string> seen;
    observe = [&](const PrintEvent& event) {
        const bool named = std::filesystem::exists(prints / file);
        const bool receipted = std::filesystem::exists(prints / (file + ".receipt.kelo"));
        if (std::holds_alternative<PrintEvent::Printed>(event.value) && seen.empty()) {
            seen.push_back(std::string("printed: ") + (named ? "named" : "hidden") +
                           (receipted ? ", receipted" : ""));
            // The instrumental's export comes out with the same name, and other bytes.
            printing.clear();
            willPrint("A - T", file, instrumental);
        }
        if (std::holds_alternative<PrintEvent::Measured>(event.value))
            seen.push_back(std::string("measured: ") + (named ? "named" : "hidden") +
                           (receipted ? ", receipted" : ""));
    };

    const PrintRun result = run(std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW()), j);

    EXPECT_EQ(seen, (std::vector<std::string>{"printed: hidden", "measured: named, receipted"}));
    ASSERT_EQ(exportNames.printOf.size(), 2u);
    for (const auto& [hidden, name] : exportNames.printOf) {
        EXPECT_TRUE(Support::TemporaryName::isOurs(hidden, "export")) << hidden;
        EXPECT_EQ(name, "A - T");
    }
    ASSERT_EQ(result.receipts.size(), 1u);
    EXPECT_EQ(result.receipts[0].version, "Master");
    EXPECT_EQ(result.receipts[0].path, (prints / file).string());
    EXPECT_EQ(readBytes(prints / file), master);
    EXPECT_EQ(result.failures,
              (std::map<std::string, std::string>{
                  {"Instrumental", "printed " + file + " but an earlier version of the run has that name"}}));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(prints))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{file, file + ".receipt.kelo", "delivery.kelo"}));
}

TEST_F(PrintRunnerTest, APatternThatGivesAnEmptyNameIsRefusedBeforeTheExport) {
    // An empty name begins every name in the folder: this print would be taken for it.
    place(printName("Master") + ".wav", toneBytes(1.0));
    auto transport = std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW());
    PrintRunner::Job j = job({version("Master"), version("Instrumental", {"Vocals"})});
    j.list.namingPattern = "{artist}";
    j.context = NamingContext("", "T", "C", "S", std::string("2026-03-14"));

    const PrintRun result = run(transport, j);

    const std::string refused = "the naming pattern \"{artist}\" gives an empty file name";
    EXPECT_EQ(events,
              (std::vector<std::string>{"started Master", "failed Master: " + refused, "started Instrumental",
                                        "failed Instrumental: " + refused, "finished 0 passed 2 failed"}));
    EXPECT_TRUE(transport->sent().empty());
    EXPECT_TRUE(result.receipts.empty());
    EXPECT_EQ(result.specIds, std::vector<std::string>{"plain"});
}

TEST_F(PrintRunnerTest, TracksMutedInTheSessionBeyondTheVersionsAreNamedBeforeTheBounce) {
    willPrint("Master", toneBytes(1.0));
    willPrint("Instrumental", toneBytes(1.0, 0.05));
    // The kick, the vocals and the bass were muted in the session (from the palette, say); the
    // instrumental mutes the vocals and the bass as well, and leaves them muted as it found them.
    auto transport = std::make_shared<PTSLKit::PTSLRecordedTransport>(
        willingDAW({"Kick (muted)", "Snare", "Vocals (muted)", "Bass (muted)"}));

    const PrintRun result =
        run(transport, job({version("Master"), version("Instrumental", {"Vocals", "Bass"})}));

    const std::string master = printName("Master") + ".wav",
                      instrumental = printName("Instrumental") + ".wav";
    EXPECT_EQ(events, (std::vector<std::string>{
                          "started Master",
                          "warned Master: also muted in the session: Kick, Vocals, Bass",
                          "printed Master: [" + master + "]",
                          "measured Master: " + master + " pass",
                          "started Instrumental",
                          "warned Instrumental: also muted in the session: Kick",
                          "muted Vocals Bass",
                          "printed Instrumental: [" + instrumental + "]",
                          "measured Instrumental: " + instrumental + " pass",
                          "finished 2 passed 0 failed",
                      }));
    // Each version's track list is read before anything of it is muted or exported.
    std::vector<std::string> commands;
    for (const auto& request : transport->sent())
        commands.push_back(PTSLKit::jsonName(request.header.command));
    EXPECT_EQ(commands, (std::vector<std::string>{"GetTrackList", "ExportMix", "GetTrackList",
                                                  "SetTrackMuteState", "ExportMix"}));

    ASSERT_EQ(result.receipts.size(), 2u);
    EXPECT_EQ(result.receipts[0].mutedInSession, (std::vector<std::string>{"Kick", "Vocals", "Bass"}));
    EXPECT_EQ(result.receipts[1].mutedInSession, std::vector<std::string>{"Kick"});
    EXPECT_EQ(result.receipts[1].mutes, (std::vector<std::string>{"Vocals", "Bass"}));
    // The delivery document names them in the print's notes, and the receipt keeps them.
    const std::string delivery = readBytes(prints / "delivery.kelo");
    EXPECT_NE(delivery.find("| 48000/24 | pass | also muted in the session: Kick, Vocals, Bass |\n"),
              std::string::npos)
        << delivery;
    EXPECT_NE(delivery.find("| 48000/24 | pass | also muted in the session: Kick |\n"), std::string::npos)
        << delivery;
    EXPECT_EQ(PrintRun::fromJSON(nlohmann::json::parse(result.jsonText())), result);
    EXPECT_NE(readBytes(prints / (instrumental + ".receipt.kelo")).find("\"mutedInSession\": [\n"),
              std::string::npos);
}

TEST_F(PrintRunnerTest, EveryPrintIsTheEngineersMixAndTheSessionEndsWithTheMutesAndSolosItHad) {
    // The band as built: Vocals is a folder the build put BVs and Lead Vocal in. Each stem is a
    // tone of its own pitch and level, so a print equals one sum of stems only.
    const std::vector<std::pair<std::string, double>> stems = {
        {"Bass", 0.02}, {"Drum Kit", 0.04}, {"Rhodes", 0.08}, {"BVs", 0.16}, {"Lead Vocal", 0.32}};
    auto stem = stemTones(stems);
    SessionBuild built;
    built.session = "Night Drive";
    built.folders = {{"Vocals", "Vocals"}};
    built.tracks = {{"BVs", "BGV", "Vocals"}, {"Lead Vocal", "Lead Vox", "Vocals"}};
    const std::vector<PrintVersion> versions = {version("Master"), version("Instrumental", {"Vocals"}),
                                                version("TV Mix", {"Lead Vocal"})};
    using Names = std::vector<std::string>;
    const Names band = {"Bass", "Drum Kit", "Rhodes"};
    const auto with = [&band](const Names& more) {
        Names names = band;
        names.insert(names.end(), more.begin(), more.end());
        return names;
    };

    struct Case {
        const char* name;
        Names muted, soloed;           // by hand, before the run, by the names in the session
        std::map<std::string, Names> plays; // the stems each version's print must sum
        Names requests;
        Names warnings;
        std::map<std::string, std::string> renamed{}; // a stem's track the engineer named otherwise
    };
    const Case cases[] = {
        {"nothing by hand",
         {},
         {},
         {{"Master", with({"BVs", "Lead Vocal"})}, {"Instrumental", band}, {"TV Mix", with({"BVs"})}},
         {"export Master", "mute Vocals BVs Lead Vocal", "export Instrumental", "unmute Vocals BVs Lead Vocal",
          "mute Lead Vocal", "export TV Mix", "unmute Lead Vocal"},
         {}},
        {"BVs muted by hand, in the folder the instrumental mutes",
         {"BVs"},
         {},
         {{"Master", with({"Lead Vocal"})}, {"Instrumental", band}, {"TV Mix", band}},
         {"export Master", "mute Vocals BVs Lead Vocal", "export Instrumental", "unmute Vocals Lead Vocal",
          "mute Lead Vocal", "export TV Mix", "unmute Lead Vocal"},
         // With BVs muted by hand the TV mix is the instrumental: their mutes differ only by the
         // folder track Vocals, which silences nothing of its own, so the equal bytes are no surprise.
         {"Master: also muted in the session: BVs", "TV Mix: also muted in the session: BVs"}},
        {"Lead Vocal muted by hand, which two versions mute too",
         {"Lead Vocal"},
         {},
         {{"Master", with({"BVs"})}, {"Instrumental", band}, {"TV Mix", with({"BVs"})}},
         {"export Master", "mute Vocals BVs Lead Vocal", "export Instrumental", "unmute Vocals BVs",
          "mute Lead Vocal", "export TV Mix"},
         {"Master: also muted in the session: Lead Vocal"}},
        {"Drum Kit soloed by hand",
         {},
         {"Drum Kit"},
         {{"Master", {"Drum Kit"}}, {"Instrumental", {"Drum Kit"}}, {"TV Mix", {"Drum Kit"}}},
         {"export Master", "mute Vocals BVs Lead Vocal", "export Instrumental", "unmute Vocals BVs Lead Vocal",
          "mute Lead Vocal", "export TV Mix", "unmute Lead Vocal"},
         {"Master: soloed in the session: Drum Kit", "Instrumental: soloed in the session: Drum Kit",
          "TV Mix: soloed in the session: Drum Kit"}},
        // The DAW gives the names as they are: a line end in one is told, never carried into the
        // engineer's lines.
        {"Rhodes named with a line end and muted by hand",
         {"Rhodes\nPad"},
         {},
         {{"Master", {"Bass", "Drum Kit", "BVs", "Lead Vocal"}},
          {"Instrumental", {"Bass", "Drum Kit"}},
          {"TV Mix", {"Bass", "Drum Kit", "BVs"}}},
         {"export Master", "mute Vocals BVs Lead Vocal", "export Instrumental", "unmute Vocals BVs Lead Vocal",
          "mute Lead Vocal", "export TV Mix", "unmute Lead Vocal"},
         {"Master: also muted in the session: Rhodes\\nPad", "Instrumental: also muted in the session: Rhodes\\nPad",
          "TV Mix: also muted in the session: Rhodes\\nPad"},
         {{"Rhodes", "Rhodes\nPad"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(prints);
        std::filesystem::create_directories(prints);
        printing.clear();
        events.clear();
        std::vector<MixingDAW::Track> tracks = {{"Vocals", {}}};
        for (const auto& [name, amplitude] : stems) {
            const auto renamed = c.renamed.find(name);
            const std::string inSession = renamed == c.renamed.end() ? name : renamed->second;
            const auto has = [&](const Names& names) {
                return std::find(names.begin(), names.end(), inSession) != names.end();
            };
            tracks.push_back({inSession, stem[name], has(c.muted), has(c.soloed)});
        }
        auto recorded = std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW());
        auto daw = std::make_shared<MixingDAW>(recorded, tracks);
        for (const PrintVersion& v : versions)
            printing[printName(v.name)].push_back(
                [daw](const std::filesystem::path& folder, const std::string& exportName) {
                    const auto mix = daw->mix();
                    Support::writeFileAtomically(
                        folder / (exportName + ".wav"),
                        ZuzaridiZid::WAVFile::data(TestSignals::stereo(48000, mix, mix), {48000, 2, 24, false}));
                });
        PrintRunner::Job j = job(versions);
        j.built = built;

        const PrintRun result = run(daw, j);

        Names sent = requests(*recorded);
        for (std::string& line : sent)
            if (line.starts_with("export A - T - ")) line = "export " + line.substr(15, line.size() - 15 - 8);
        EXPECT_EQ(sent, c.requests);
        Names warnings;
        for (const std::string& event : events)
            if (event.starts_with("warned ")) warnings.push_back(event.substr(7));
        EXPECT_EQ(warnings, c.warnings);
        // The session ends the run as the engineer left it.
        EXPECT_EQ(daw->switched(false), c.muted);
        EXPECT_EQ(daw->switched(true), c.soloed);

        ASSERT_EQ(result.receipts.size(), versions.size());
        const std::string delivery = readBytes(prints / "delivery.kelo");
        for (const PrintReceipt& receipt : result.receipts) {
            SCOPED_TRACE(receipt.version);
            // Each print against the sum of the stems that must play in it.
            std::vector<double> expected(stem.at("Bass").size(), 0.0);
            for (const std::string& name : c.plays.at(receipt.version))
                for (std::size_t i = 0; i < expected.size(); ++i)
                    expected[i] += stem.at(name)[i];
            // 24-bit steps are 1.2e-7.
            EXPECT_LT(TestSignals::largestDifference(ZuzaridiZid::WAVFile::read(receipt.path).buffer, expected), 1e-5);
            // A solo is noted in every receipt, its document and the delivery document's notes.
            const std::optional<Names> soloed = c.soloed.empty() ? std::nullopt : std::optional(c.soloed);
            EXPECT_EQ(receipt.soloedInSession, soloed);
            const std::string document = readBytes(receipt.path + ".receipt.kelo");
            EXPECT_EQ(document.find("\"soloedInSession\": ") != std::string::npos, soloed.has_value());
            const auto row = delivery.find("| " + receipt.version + " | " + receipt.file + " | ");
            ASSERT_NE(row, std::string::npos) << delivery;
            const std::string line = delivery.substr(row, delivery.find('\n', row) - row);
            EXPECT_EQ(line.find("soloed in the session: Drum Kit") != std::string::npos, soloed.has_value()) << line;
            // The notes name what else was muted as the warning did, read back from the table.
            std::optional<std::string> notes;
            for (const KeloTable& table : KeloDocText::tablesOf(delivery))
                for (const std::vector<std::string>& cells : table.rows)
                    if (cells.size() == 7 && cells[0] == receipt.version) notes = cells[6];
            ASSERT_TRUE(notes) << delivery;
            for (const std::string& warning : c.warnings)
                if (warning.starts_with(receipt.version + ": also muted")) {
                    EXPECT_NE(notes->find(warning.substr(receipt.version.size() + 2)), std::string::npos) << *notes;
                }
            // A print of the soloed track alone is no mix of the version: it fails, and no gain
            // would mend it.
            EXPECT_EQ(receipt.verdict.pass, !soloed.has_value());
            const auto& reasons = receipt.verdict.reasons;
            EXPECT_EQ(std::find(reasons.begin(), reasons.end(),
                                "printed with Drum Kit soloed: it holds that track alone") != reasons.end(),
                      soloed.has_value());
            if (soloed) {
                EXPECT_EQ(receipt.verdict.suggestedGainDB, std::nullopt);
            }
        }
        EXPECT_EQ(PrintRun::fromJSON(nlohmann::json::parse(result.jsonText())), result);
    }
}

/// Sees each mute request as it goes out, with the note of the run's mutes kept by then.
class NotedMutes : public PTSLKit::PTSLTransport {
public:
    NotedMutes(std::shared_ptr<PTSLKit::PTSLTransport> inner, const MutesLeft& kept)
        : inner_(std::move(inner)), kept_(kept) {}
    PTSLKit::PTSLResponse send(const PTSLKit::PTSLRequest& request, std::stop_token stop) override {
        if (request.header.command == PTSLKit::PTSLCommand::setTrackMuteState &&
            nlohmann::json::parse(request.bodyJSON).at("enabled").get<bool>())
            seen.push_back(kept_.tracks);
        return inner_->send(request, stop);
    }
    void close() noexcept override {}
    std::vector<std::vector<std::string>> seen; ///< the note as each mute went out

private:
    std::shared_ptr<PTSLKit::PTSLTransport> inner_;
    const MutesLeft& kept_;
};

TEST_F(PrintRunnerTest, AMuteOrUnmuteTheDAWCarriesOutPastTheLimitIsUndoneBeforeTheNextRunPrintsAnything) {
    // Long enough that no answered request of a busy machine runs into it.
    answerLimit = std::chrono::milliseconds(500);
    const std::vector<std::pair<std::string, double>> stems = {
        {"Bass", 0.02}, {"Drum Kit", 0.04}, {"BVs", 0.16}, {"Lead Vocal", 0.32}};
    auto stem = stemTones(stems);
    SessionBuild built;
    built.session = "Night Drive";
    built.folders = {{"Vocals", "Vocals"}};
    built.tracks = {{"BVs", "BGV", "Vocals"}, {"Lead Vocal", "Lead Vox", "Vocals"}};
    const std::vector<PrintVersion> versions = {version("Master"), version("Instrumental", {"Vocals"}),
                                                version("TV Mix", {"Lead Vocal"})};
    using Names = std::vector<std::string>;
    // BVs muted by hand. What each version's print must sum.
    const std::map<std::string, Names> plays = {
        {"Master", {"Bass", "Drum Kit", "Lead Vocal"}}, {"Instrumental", {"Bass", "Drum Kit"}},
        {"TV Mix", {"Bass", "Drum Kit"}}};
    struct Case {
        int call;               // the SetTrackMuteState request of the run the DAW stops at
        Names mutedAfterStall;  // as the DAW carried it out after the limit
        Names kept;             // the note the stalled run leaves
        Names seen;             // the note as that run's first mute went out
    };
    const Case cases[] = {
        {1, {"Vocals", "BVs", "Lead Vocal"}, {"Vocals", "Lead Vocal"}, {"Vocals", "Lead Vocal"}},
        {2, {"BVs"}, {"Vocals", "Lead Vocal"}, {"Vocals", "Lead Vocal"}},
        {3, {"BVs", "Lead Vocal"}, {"Lead Vocal"}, {"Vocals", "Lead Vocal"}},
        {4, {"BVs"}, {"Lead Vocal"}, {"Vocals", "Lead Vocal"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("stopped at mute request " + std::to_string(c.call));
        std::vector<MixingDAW::Track> tracks = {{"Vocals", {}}};
        for (const auto& [name, amplitude] : stems)
            tracks.push_back({name, stem[name], name == "BVs", false});
        auto daw = std::make_shared<MixingDAW>(std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW()), tracks);
        printing.clear();
        for (const PrintVersion& v : versions)
            printing[printName(v.name)].push_back(
                [daw](const std::filesystem::path& folder, const std::string& exportName) {
                    const auto mix = daw->mix();
                    Support::writeFileAtomically(
                        folder / (exportName + ".wav"),
                        ZuzaridiZid::WAVFile::data(TestSignals::stereo(48000, mix, mix), {48000, 2, 24, false}));
                });
        MutesLeft kept;
        PrintRunner::Job j = job(versions);
        j.built = built;
        j.noteMutes = [&kept](const MutesLeft& note) { kept = note; };

        // The DAW carries out the request it stops at, but its answer never comes.
        auto noted = std::make_shared<NotedMutes>(
            std::make_shared<StallsAt>(daw, PTSLKit::PTSLCommand::setTrackMuteState, c.call), kept);
        std::filesystem::remove_all(prints);
        std::filesystem::create_directories(prints);
        const PrintRun stalled = run(noted, j);
        // Stopped at the last un-mute, every version printed.
        EXPECT_EQ(stalled.failures.empty(), c.call == 4);
        ASSERT_FALSE(noted->seen.empty());
        EXPECT_EQ(noted->seen.front(), c.seen);
        EXPECT_EQ(daw->switched(false), c.mutedAfterStall);
        EXPECT_EQ(kept.tracks, c.kept);
        // What it could not take back is said, with why.
        EXPECT_NE(std::find_if(events.begin(), events.end(),
                               [](const std::string& event) {
                                   return event.starts_with("failed (mutes): could not un-mute ") &&
                                          event.find("Pro Tools stopped answering") != std::string::npos;
                               }),
                  events.end())
            << fmt::format("{}", fmt::join(events, "\n"));

        // The next run, over a DAW that answers, told to take them back (as the app's run takes
        // back its own), takes back first what of the note the session still holds muted; an
        // un-mute the DAW carried out leaves nothing to take back.
        events.clear();
        j.mutesFound = kept;
        j.mutesAnswer = PrintRunner::Job::MutesAnswer::takeBack;
        std::filesystem::remove_all(prints);
        std::filesystem::create_directories(prints);
        Names stillMuted = c.mutedAfterStall;
        std::erase(stillMuted, "BVs");
        const PrintRun next = run(daw, j);
        EXPECT_TRUE(next.failures.empty()) << (next.failures.empty() ? "" : next.failures.begin()->second);
        ASSERT_GE(events.size(), 2u);
        if (stillMuted.empty()) {
            EXPECT_FALSE(events[0].starts_with("restored")) << fmt::format("{}", fmt::join(events, "\n"));
        } else {
            EXPECT_EQ(events[0], "restored " + fmt::format("{}", fmt::join(stillMuted, " ")));
        }
        EXPECT_EQ(daw->switched(false), Names{"BVs"});
        EXPECT_TRUE(kept.tracks.empty());
        ASSERT_EQ(next.receipts.size(), versions.size());
        for (const PrintReceipt& receipt : next.receipts) {
            SCOPED_TRACE(receipt.version);
            std::vector<double> expected(stem.at("Bass").size(), 0.0);
            for (const std::string& name : plays.at(receipt.version))
                for (std::size_t i = 0; i < expected.size(); ++i)
                    expected[i] += stem.at(name)[i];
            EXPECT_LT(TestSignals::largestDifference(ZuzaridiZid::WAVFile::read(receipt.path).buffer, expected), 1e-5);
            // The instrumental mutes BVs itself.
            if (receipt.version != "Instrumental") {
                EXPECT_EQ(receipt.mutedInSession, std::optional(Names{"BVs"}));
            }
        }
        events.clear();
    }
}

TEST_F(PrintRunnerTest, NoVersionIsPrintedOverMutesAnEarlierRunLeftWhileTheyCannotBeUndone) {
    willPrint("Master", toneBytes(1.0));
    auto refusing = std::make_shared<PTSLKit::PTSLRecordedTransport>(std::vector<PTSLFixture>{
        {"SetTrackMuteState", {answer(PTSLTaskStatus::failed, commandError("track is busy"))}, std::nullopt},
        {"ExportMix", {done}, std::nullopt},
        {"GetTrackList", {trackList({"Vocals (muted)", "Kick"})}, std::nullopt},
    });
    PrintRunner::Job j = job({version("Master"), version("Instrumental", {"Kick"})});
    j.mutesFound = MutesLeft{"Night Drive", std::nullopt, {"Vocals"}};
    j.mutesAnswer = PrintRunner::Job::MutesAnswer::takeBack;
    std::vector<std::vector<std::string>> notes;
    j.noteMutes = [&notes](const MutesLeft& note) { notes.push_back(note.tracks); };
    const PrintRun blocked = run(refusing, j);
    const std::string refused = "could not un-mute Vocals, which an earlier print left muted: SetTrackMuteState "
                                "failed: PT_UnknownError: track is busy";
    EXPECT_EQ(events, (std::vector<std::string>{"failed (mutes): " + refused, "started Master",
                                                "failed Master: not printed: " + refused, "started Instrumental",
                                                "failed Instrumental: not printed: " + refused,
                                                "finished 0 passed 2 failed"}));
    // Nothing was exported or muted.
    EXPECT_EQ(requests(*refusing), (std::vector<std::string>{"unmute Vocals"}));
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(blocked.receipts.empty());

    // Once the DAW takes them back, the run prints, and the note is emptied.
    events.clear();
    auto willing = std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW());
    // A DAW whose track list follows its mutes: the versions read it after the un-mute.
    const PrintRun printed =
        run(std::make_shared<MixingDAW>(willing, std::vector<MixingDAW::Track>{{"Vocals", {0.1}, true}, {"Kick", {0.1}}}),
            j);
    EXPECT_EQ(events.at(0), "restored Vocals");
    EXPECT_EQ(requests(*willing), (std::vector<std::string>{"unmute Vocals", "export " + printName("Master"),
                                                            "mute Kick", "export " + printName("Instrumental"),
                                                            "unmute Kick"}));
    EXPECT_EQ(notes, (std::vector<std::vector<std::string>>{{}, {"Kick"}, {}}));
    // Vocals is the engineer's un-muted track now: no print names it muted in the session.
    ASSERT_FALSE(printed.receipts.empty());
    EXPECT_EQ(printed.receipts.front().mutedInSession, std::nullopt);
}

TEST(PrintReceiptSolo, APrintUnderASoloFailsNamingTheTracksJoinedNaturally) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"Drum Kit"}, "printed with Drum Kit soloed: it holds that track alone"},
        {{"Drum Kit", "Bass"}, "printed with Drum Kit and Bass soloed: it holds those tracks alone"},
        {{"Drum Kit", "Bass", "Keys"}, "printed with Drum Kit, Bass and Keys soloed: it holds those tracks alone"},
    };
    for (const auto& [tracks, reason] : cases)
        EXPECT_EQ(PrintReceipt::soloedReason(tracks), reason);
}

TEST_F(PrintRunnerTest, APrintUnderASoloGetsNoGainAdvice) {
    // Far below the row's loudness: without the solo, its check would suggest a gain.
    willPrint("Master", toneBytes(1.0, 0.01));
    auto transport = std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW());
    const PrintRun quiet = run(transport, job({version("Master", {}, "loud")}, {loudRow("loud")}));
    ASSERT_EQ(quiet.receipts.size(), 1u);
    EXPECT_TRUE(quiet.receipts[0].verdict.suggestedGainDB.has_value());

    std::filesystem::remove_all(prints);
    std::filesystem::create_directories(prints);
    std::vector<MixingDAW::Track> tracks = {{"Drum Kit", {0.1}, false, true}, {"Bass", {0.1}, false, false}};
    auto soloed = std::make_shared<MixingDAW>(std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW()), tracks);
    const PrintRun solo = run(soloed, job({version("Master", {}, "loud")}, {loudRow("loud")}));
    ASSERT_EQ(solo.receipts.size(), 1u);
    const QCVerdict& verdict = solo.receipts[0].verdict;
    EXPECT_FALSE(verdict.pass);
    EXPECT_EQ(verdict.suggestedGainDB, std::nullopt);
    EXPECT_EQ(verdict.reasons.back(), "printed with Drum Kit soloed: it holds that track alone");
    EXPECT_EQ(solo.passed(), 0);
}

TEST_F(PrintRunnerTest, AMutedFolderIsMutedAsTheTracksOfTheSessionBeingPrinted) {
    // The session the build made: the bass stem kept its import's name beside the folder Bass,
    // and nothing was dragged into a folder.
    PTSLExchange session = done;
    session.responseBodyJSON =
        R"({"track_list":[{"name":"Bass","type":"RoutingFolder"},{"name":"Bass DI","type":"AudioTrack"},)"
        R"({"name":"Kick","type":"AudioTrack"}]})";
    SessionBuild built;
    built.session = "Night Drive";
    built.folders = {{"Bass", "Bass"}};
    built.tracks = {{"Bass DI", "Bass", "Bass"}, {"Kick", "Kick", "Drums"}};
    const std::string untold = FolderMutes::unknownFolderText("Bass");
    EXPECT_EQ(untold, "cannot tell which tracks the folder Bass holds: Tessaly kept no build of this session that "
                      "made it, and Pro Tools does not say; build the session with Tessaly, or mute its tracks by "
                      "name");
    struct Case {
        const char* name;
        std::optional<SessionBuild> built;
        std::vector<std::string> requests;
        std::vector<std::string> receipted; // the versions with a receipt
        std::map<std::string, std::string> failures;
    };
    const Case cases[] = {
        {"what the build made",
         built,
         {"export " + printName("Master"), "mute Bass Bass DI", "export " + printName("No Bass"), "unmute Bass Bass DI"},
         {"Master", "No Bass"},
         {}},
        {"nothing known of a build: refused before anything is muted or exported",
         std::nullopt,
         {"export " + printName("Master")},
         {"Master"},
         {{"No Bass", untold}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(prints);
        std::filesystem::create_directories(prints);
        printing.clear();
        willPrint("Master", toneBytes(1.0));
        willPrint("No Bass", toneBytes(1.0, 0.05));
        auto transport = std::make_shared<PTSLKit::PTSLRecordedTransport>(std::vector<PTSLFixture>{
            {"SetTrackMuteState", {done}, std::nullopt}, {"ExportMix", {done}, std::nullopt},
            {"GetTrackList", {session}, std::nullopt}});
        PrintRunner::Job j = job({version("Master"), version("No Bass", {"Bass"})});
        j.built = c.built;

        const PrintRun result = run(transport, j);

        EXPECT_EQ(requests(*transport), c.requests);
        std::vector<std::string> receipted;
        for (const PrintReceipt& receipt : result.receipts)
            receipted.push_back(receipt.version);
        EXPECT_EQ(receipted, c.receipted);
        EXPECT_EQ(result.failures, c.failures);
        if (c.built) {
            // The receipt names the track that was silenced, and nothing looks muted beyond it.
            EXPECT_EQ(result.receipts.at(1).mutes, (std::vector<std::string>{"Bass", "Bass DI"}));
            EXPECT_FALSE(result.receipts.at(1).mutedInSession);
        }
    }
}

TEST_F(PrintRunnerTest, APrintIdenticalToOneItShouldDifferFromIsWarnedAboutAndTheWarningIsKept) {
    const std::string mix = toneBytes(1.0), bus = toneBytes(1.0, 0.2);
    const std::string stems = printName("Stems");
    willPrint("Master", mix);
    willPrint("Radio Edit", mix);   // no mutes either: the same print is right
    willPrint("Instrumental", mix); // the vocals' mute silenced nothing
    willPrint("TV Mix", toneBytes(1.0, 0.05));
    // One bus carries the whole mix the master was printed from (as the stand-in DAW's Bass
    // Bus does), two others one mix between them, the last its own.
    willPrint(stems, stems + " (Bass Bus).wav", mix);
    willPrint(stems, stems + " (Drums Bus).wav", bus);
    willPrint(stems, stems + " (Gtrs Bus).wav", bus);
    willPrint(stems, stems + " (Vocals Bus).wav", toneBytes(1.0, 0.3));
    PrintVersion multi = version("Stems");
    multi.sources = std::vector<std::string>{"Bass Bus", "Drums Bus", "Gtrs Bus", "Vocals Bus"};

    const PrintRun result =
        run(std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW()),
            job({version("Master"), version("Radio Edit"), version("Instrumental", {"Vocals"}),
                 version("TV Mix", {"Lead Vocal"}), multi}));

    const std::string file = printName("Instrumental") + ".wav", bass = stems + " (Bass Bus).wav",
                      gtrs = stems + " (Gtrs Bus).wav";
    const std::string mutesDiffer = file + " has the same SHA-256 as " + printName("Master") +
                                    ".wav of Master, though their mutes differ: the mutes silenced nothing";
    const std::string oneBus = bass + " has the same SHA-256 as " + printName("Master") + ".wav of Master, though " +
                               bass + " is the print of one bus of several: the buses printed the same mix";
    const std::string sourcesDiffer = gtrs + " has the same SHA-256 as " + stems +
                                      " (Drums Bus).wav of the same version, though their sources differ: the "
                                      "buses printed the same mix";
    std::vector<std::string> warnings;
    for (const std::string& event : events)
        if (event.starts_with("warned ")) warnings.push_back(event);
    EXPECT_EQ(warnings, (std::vector<std::string>{"warned Instrumental: " + mutesDiffer, "warned Stems: " + oneBus,
                                                  "warned Stems: " + sourcesDiffer}));
    // Right after the print it concerns; a warning fails nothing.
    const auto at = std::find(events.begin(), events.end(), warnings.at(2));
    EXPECT_EQ(*(at - 1), "measured Stems: " + gtrs + " pass");
    EXPECT_EQ(result.passed(), 8);

    // Kept with the run: in each receipt, its document and the delivery document's notes.
    const std::string delivery = readBytes(prints / "delivery.kelo");
    for (const PrintReceipt& receipt : result.receipts) {
        SCOPED_TRACE(receipt.file);
        const std::optional<std::string> warning = receipt.file == file   ? std::optional(mutesDiffer)
                                                   : receipt.file == bass ? std::optional(oneBus)
                                                   : receipt.file == gtrs ? std::optional(sourcesDiffer)
                                                                          : std::nullopt;
        EXPECT_EQ(receipt.identicalPrint, warning);
        const auto row = delivery.find("| " + receipt.version + " | " + receipt.file + " | ");
        ASSERT_NE(row, std::string::npos) << delivery;
        const std::string line = delivery.substr(row, delivery.find('\n', row) - row);
        EXPECT_TRUE(line.ends_with("| pass | " + warning.value_or("") + " |")) << line;
        const std::string document = readBytes(receipt.path + ".receipt.kelo");
        EXPECT_EQ(document.find("\"identicalPrint\": "), warning ? document.find("\"identicalPrint\": \"" + *warning + "\"")
                                                                 : std::string::npos);
    }
    EXPECT_EQ(PrintRun::fromJSON(nlohmann::json::parse(result.jsonText())), result);
    // A receipt from before the warning was kept reads as one without it.
    nlohmann::json old = result.receipts[2].toJSON();
    old.erase("identicalPrint");
    PrintReceipt expected = result.receipts[2];
    expected.identicalPrint.reset();
    EXPECT_EQ(PrintReceipt::fromJSON(old), expected);
}

// The other way round: a whole mix printed after a stem that held it names the stem.
TEST_F(PrintRunnerTest, AWholeMixIdenticalToAnEarlierStemIsWarnedAbout) {
    const std::string mix = toneBytes(1.0), stems = printName("Stems");
    willPrint(stems, stems + " (Bass Bus).wav", mix);
    willPrint(stems, stems + " (Drums Bus).wav", toneBytes(1.0, 0.2));
    willPrint("Master", mix);
    PrintVersion multi = version("Stems");
    multi.sources = std::vector<std::string>{"Bass Bus", "Drums Bus"};

    const PrintRun result =
        run(std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW()), job({multi, version("Master")}));

    ASSERT_EQ(result.receipts.size(), 3u);
    const std::string bass = stems + " (Bass Bus).wav";
    EXPECT_EQ(result.receipts[0].identicalPrint, std::nullopt);
    EXPECT_EQ(result.receipts[1].identicalPrint, std::nullopt);
    EXPECT_EQ(result.receipts[2].identicalPrint,
              printName("Master") + ".wav has the same SHA-256 as " + bass + " of Stems, though " + bass +
                  " is the print of one bus of several: the buses printed the same mix");
}

TEST_F(PrintRunnerTest, LaterVersionsAreCheckedAgainstTheFirstMasterPrint) {
    // The reference is the first print whose version begins with "master"; a version named
    // exactly "master" is itself checked without one.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, double>> prints; // version, seconds
        std::vector<bool> passes;
    };
    const Case cases[] = {
        {"master then a shorter instrumental", {{"Master", 2.0}, {"Instrumental", 1.5}}, {true, false}},
        {"instrumental before any master", {{"Instrumental", 1.5}, {"Master", 2.0}}, {true, true}},
        {"unlimited master first, then master, then a version of master's length",
         {{"Master - No Limiter", 1.5}, {"MASTER", 2.0}, {"TV Mix", 2.0}},
         {true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(prints);
        std::filesystem::create_directories(prints);
        printing.clear();
        std::vector<PrintVersion> versions;
        for (const auto& [name, seconds] : c.prints) {
            willPrint(name, toneBytes(seconds));
            versions.push_back(version(name));
        }
        const PrintRun result =
            run(std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW()), job(versions));
        ASSERT_EQ(result.receipts.size(), c.passes.size());
        for (std::size_t i = 0; i < c.passes.size(); ++i)
            EXPECT_EQ(result.receipts[i].verdict.pass, c.passes[i]) << result.receipts[i].version;
    }
}

TEST_F(PrintRunnerTest, AQuietPrintIsReceiptedWithAFailingVerdictNotRecordedAsAFailure) {
    willPrint("Master", toneBytes(1.0, 0.01));
    const PrintRun result = run(std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW()),
                                job({version("Master", {}, "streaming")}, {loudRow("streaming")}));
    EXPECT_EQ(events.back(), "finished 0 passed 1 failed");
    ASSERT_EQ(result.receipts.size(), 1u);
    EXPECT_FALSE(result.receipts[0].verdict.pass);
    EXPECT_TRUE(result.failures.empty());
}

TEST_F(PrintRunnerTest, TheExportRequestFollowsTheRow) {
    struct Case {
        const char* name;
        std::string fileType;
        std::int64_t sampleRate, bitDepth;
        std::string wantType, wantRate, wantDepth;
    };
    using PTSLKit::jsonName;
    const Case cases[] = {
        {"aiff in any case", "aIfF", 44100, 16, jsonName(PTSLKit::PTSLEMFileType::emfTypeAIFF),
         jsonName(PTSLKit::PTSLSampleRate::sr44100), jsonName(PTSLKit::PTSLBitDepth::bit16)},
        {"mp3", "mp3", 96000, 32, jsonName(PTSLKit::PTSLEMFileType::emfTypeMP3),
         jsonName(PTSLKit::PTSLSampleRate::sr96000), jsonName(PTSLKit::PTSLBitDepth::bit32Float)},
        {"flac falls back to wav, an odd rate to 48 kHz", "FLAC", 32000, 20,
         jsonName(PTSLKit::PTSLEMFileType::emfTypeWAV), jsonName(PTSLKit::PTSLSampleRate::sr48000),
         jsonName(PTSLKit::PTSLBitDepth::bit24)},
        {"empty type, rate 0", "", 0, 24, jsonName(PTSLKit::PTSLEMFileType::emfTypeWAV),
         jsonName(PTSLKit::PTSLSampleRate::sRateUnknown), jsonName(PTSLKit::PTSLBitDepth::bit24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpecRow r = row("plain");
        r.fileType = c.fileType;
        r.sampleRate = c.sampleRate;
        r.bitDepth = c.bitDepth;
        PrintVersion v = version("Master");
        v.sources = std::vector<std::string>{};
        auto transport = std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW());
        PrintRunner::Job j = job({v}, {r});
        j.directory = prints.string() + "/";
        events.clear();
        run(transport, j);
        EXPECT_TRUE(events.at(1).ends_with("\" appeared in " + prints.string())) << events.at(1);
        const auto body = exportBody(*transport);
        EXPECT_EQ(body.at("file_type"), c.wantType);
        EXPECT_EQ(body.at("audio_info").at("sample_rate"), c.wantRate);
        EXPECT_EQ(body.at("audio_info").at("bit_depth"), c.wantDepth);
        EXPECT_EQ(body.at("location_info").at("directory"), prints.string() + "/");
        EXPECT_EQ(body.at("offline_bounce"), jsonName(PTSLKit::PTSLTripleBool::tbTrue));
        // Empty `sources`: the single source is the mix source.
        ASSERT_EQ(body.at("mix_source_list").size(), 1u);
        EXPECT_EQ(body.at("mix_source_list").at(0).at("name"), "Print Bus");
        EXPECT_EQ(body.at("mix_source_list").at(0).at("source_type"),
                  jsonName(PTSLKit::PTSLEMSourceType::emsTypeBus));
    }
}

TEST_F(PrintRunnerTest, AFolderGivenRelativeIsSentReceiptedAndRecordedAsAFullPath) {
    willPrint("Master", toneBytes(1.0));
    // The DAW runs in a folder of its own, and receipts and runs are read from anywhere.
    struct InFolder {
        explicit InFolder(const std::filesystem::path& folder) : before(std::filesystem::current_path()) {
            std::filesystem::current_path(folder);
        }
        ~InFolder() { std::filesystem::current_path(before); }
        std::filesystem::path before;
    };
    auto transport = std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW());
    PrintRunner::Job j = job({version("Master")});
    j.directory = "./takes/../prints";
    PrintRun result;
    {
        const InFolder inScratch(scratch.path());
        result = run(transport, j);
    }
    ASSERT_TRUE(prints.is_absolute());
    const std::string print = (prints / (printName("Master") + ".wav")).string();
    EXPECT_EQ(exportBody(*transport).at("location_info").at("directory"), prints.string() + "/");
    EXPECT_EQ(result.directory, prints.string());
    ASSERT_EQ(result.receipts.size(), 1u);
    EXPECT_EQ(result.receipts[0].path, print);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_NE(readBytes(print + ".receipt.kelo").find(print), std::string::npos);
    // The delivery document may be sent on as it is: it names the print folder, not its place.
    EXPECT_NE(readBytes(prints / "delivery.kelo").find("`" + prints.filename().string() + "`"), std::string::npos);
}

TEST(PrintRunnerBitDepth, RowBitsAndDAWBitDepthsConvertBothWays) {
    using PTSLKit::PTSLBitDepth;
    const std::pair<std::int64_t, PTSLBitDepth> toDAW[] = {
        {16, PTSLBitDepth::bit16}, {24, PTSLBitDepth::bit24}, {32, PTSLBitDepth::bit32Float},
        {20, PTSLBitDepth::bit24}, {8, PTSLBitDepth::bit24},  {0, PTSLBitDepth::bit24}};
    for (const auto& [bits, depth] : toDAW)
        EXPECT_EQ(PrintRunner::bitDepth(bits), depth) << bits;
    const std::pair<PTSLBitDepth, int> toBits[] = {{PTSLBitDepth::bit16, 16},
                                                   {PTSLBitDepth::bit24, 24},
                                                   {PTSLBitDepth::bit32Float, 32},
                                                   {PTSLBitDepth::bDepthUnknown, 24},
                                                   {PTSLBitDepth::bitNone, 24}};
    for (const auto& [depth, bits] : toBits)
        EXPECT_EQ(PrintRunner::bits(depth), bits) << PTSLKit::jsonName(depth);
}

// The DAW transport contract: once `stop` is requested, a send ends promptly with an error.
// This one also stands for a user who cancels while the export's task is being polled.
class CancelDuringExport : public PTSLKit::PTSLTransport {
public:
    CancelDuringExport(std::shared_ptr<PTSLKit::PTSLRecordedTransport> inner, std::stop_source& source)
        : inner_(std::move(inner)), source_(source) {}
    PTSLKit::PTSLResponse send(const PTSLKit::PTSLRequest& request, std::stop_token stop) override {
        if (request.header.command == PTSLKit::PTSLCommand::getTaskStatus) source_.request_stop();
        if (stop.stop_requested()) throw std::runtime_error("the request was cancelled");
        return inner_->send(request, stop);
    }
    void close() noexcept override {}

private:
    std::shared_ptr<PTSLKit::PTSLRecordedTransport> inner_;
    std::stop_source& source_;
};

TEST_F(PrintRunnerTest, CancellingDuringAnExportStillUnmutesTheVersionsTracks) {
    PTSLExchange task = answer(PTSLTaskStatus::inProgress);
    task.taskId = "bounce-1";
    auto recorded = std::make_shared<PTSLKit::PTSLRecordedTransport>(std::vector<PTSLFixture>{
        {"SetTrackMuteState", {done}, std::nullopt},
        {"ExportMix", {task}, std::nullopt},
        {"GetTaskStatus", {answer(PTSLTaskStatus::inProgress)}, std::nullopt},
        {"GetTrackList", {trackList({})}, std::nullopt},
    });
    std::stop_source stop;
    const PrintRun result =
        run(std::make_shared<CancelDuringExport>(recorded, stop),
            job({version("Instrumental", {"Vocals"}), version("Master")}), stop.get_token());

    EXPECT_EQ(events, (std::vector<std::string>{"started Instrumental", "muted Vocals",
                                                "failed Instrumental: the request was cancelled",
                                                "restored Vocals", "finished 0 passed 1 failed"}));
    EXPECT_EQ(
        requests(*recorded),
        (std::vector<std::string>{"mute Vocals", "export " + printName("Instrumental"), "unmute Vocals"}));
    EXPECT_TRUE(result.finishedAt.has_value());
}

// A DAW that has written part of a print when its export ends without a finished file: it
// writes `partial` under the requested (hidden) name as the export starts, then the user
// cancels while the task is polled, or the task fails.
class WritesPartOfThePrint : public PTSLKit::PTSLTransport {
public:
    WritesPartOfThePrint(std::shared_ptr<PTSLKit::PTSLRecordedTransport> inner, std::stop_source* cancel,
                         std::string partial, const ExportNames& names)
        : inner_(std::move(inner)), cancel_(cancel), partial_(std::move(partial)), names_(names) {}
    PTSLKit::PTSLResponse send(const PTSLKit::PTSLRequest& request, std::stop_token stop) override {
        if (request.header.command == PTSLKit::PTSLCommand::exportMix) {
            const auto body = nlohmann::json::parse(request.bodyJSON);
            writeBytes(body.at("location_info").at("directory").get<std::string>() + names_.last + ".wav",
                       partial_);
        }
        if (cancel_ && request.header.command == PTSLKit::PTSLCommand::getTaskStatus) cancel_->request_stop();
        if (stop.stop_requested()) throw std::runtime_error("the request was cancelled");
        return inner_->send(request, stop);
    }
    void close() noexcept override {}

private:
    std::shared_ptr<PTSLKit::PTSLRecordedTransport> inner_;
    std::stop_source* cancel_;
    std::string partial_;
    const ExportNames& names_;
};

TEST_F(PrintRunnerTest, AnExportThatDoesNotFinishLeavesNoFileUnderThePrintsName) {
    const std::string partial = toneBytes(2.0).substr(0, 1000);
    const std::string earlierBytes = toneBytes(1.0);
    PTSLExchange task = answer(PTSLTaskStatus::inProgress);
    task.taskId = "bounce-1";
    struct Case {
        const char* name;
        bool cancel;
        PTSLExchange status;
        bool earlierPrintOfTheSameName; // an earlier run's, which the failed export leaves alone
        std::string reason;
    };
    const Case cases[] = {
        {"cancelled while the task runs", true, answer(PTSLTaskStatus::inProgress), false,
         "the request was cancelled"},
        {"the task fails mid-way", false, answer(PTSLTaskStatus::failed, commandError("disk full")), false,
         "ExportMix failed: PT_UnknownError: disk full"},
        {"the task fails over an earlier print of the same name", false,
         answer(PTSLTaskStatus::failed, commandError("disk full")), true,
         "ExportMix failed: PT_UnknownError: disk full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(prints);
        std::filesystem::create_directories(prints);
        events.clear();
        // An earlier run's print of another version, with its receipt: never touched.
        place(printName("Master") + ".wav", earlierBytes);
        place(printName("Master") + ".wav.receipt.kelo", "receipt");
        if (c.earlierPrintOfTheSameName) place(printName("Instrumental") + ".wav", earlierBytes);
        auto recorded = std::make_shared<PTSLKit::PTSLRecordedTransport>(std::vector<PTSLFixture>{
            {"SetTrackMuteState", {done}, std::nullopt},
            {"ExportMix", {task}, std::nullopt},
            {"GetTaskStatus", {c.status}, std::nullopt},
            {"GetTrackList", {trackList({})}, std::nullopt},
        });
        std::stop_source stop;
        const PrintRun result = run(std::make_shared<WritesPartOfThePrint>(
                                        recorded, c.cancel ? &stop : nullptr, partial, exportNames),
                                    job({version("Instrumental", {"Vocals"})}), stop.get_token());

        EXPECT_EQ(result.failures, (std::map<std::string, std::string>{{"Instrumental", c.reason}}));
        EXPECT_TRUE(result.receipts.empty());
        EXPECT_EQ(events, (std::vector<std::string>{"started Instrumental", "muted Vocals",
                                                    "failed Instrumental: " + c.reason, "restored Vocals",
                                                    "finished 0 passed 1 failed"}));
        if (c.earlierPrintOfTheSameName)
            EXPECT_EQ(readBytes(prints / (printName("Instrumental") + ".wav")), earlierBytes);
        else
            EXPECT_FALSE(std::filesystem::exists(prints / (printName("Instrumental") + ".wav")));
        EXPECT_FALSE(std::filesystem::exists(prints / (printName("Instrumental") + ".wav.receipt.kelo")));
        EXPECT_EQ(readBytes(prints / (printName("Master") + ".wav")), earlierBytes);
        EXPECT_EQ(readBytes(prints / (printName("Master") + ".wav.receipt.kelo")), "receipt");
        // Nor is anything left under the hidden name the DAW wrote to.
        for (const auto& entry : std::filesystem::directory_iterator(prints))
            EXPECT_FALSE(Support::TemporaryName::isOurs(entry.path().filename().string())) << entry.path();
    }
}

TEST_F(PrintRunnerTest, APrintThatIsAPipeIsRefusedRatherThanCertified) {
    // The print is a pipe that hands out one file to its first reader and another one to any
    // later reader: a receipt of it would certify bytes nobody can read again. Only a regular
    // file is read, so it fails, and no read hangs on it.
    const std::string measuredBytes = toneBytes(1.0, 0.1);
    const std::string laterBytes = toneBytes(1.0, 0.5);
    // Made under the export's hidden name, which is known only once the export is asked for.
    std::promise<std::filesystem::path> made;
    printing[printName("Master")].push_back(
        [&made](const std::filesystem::path& folder, const std::string& name) {
            const auto fifo = folder / (name + ".wav");
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            made.set_value(fifo);
        });
    std::jthread writer([&, madeAt = made.get_future()](std::stop_token stop) mutable {
        // A reader that lets go before all is written makes the write fail with EPIPE; the signal
        // that comes with it would end the whole test program.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        while (madeAt.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            if (stop.stop_requested()) return;
        const std::filesystem::path pipe = madeAt.get();
        // Opening a pipe for writing without blocking succeeds only while a reader has it open.
        const auto nextReader = [&] {
            for (;;) {
                const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0 || !Support::sleepFor(std::chrono::milliseconds(1), stop)) return fd;
            }
        };
        const auto handOut = [](int fd, const std::string& bytes) {
            ::fcntl(fd, F_SETFL, 0);
            for (std::size_t done = 0; done < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(fd);
        };
        if (const int fd = nextReader(); fd >= 0) handOut(fd, measuredBytes);
        // Let the first reader go before a later one gets other bytes.
        for (int fd; (fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) >= 0;) {
            ::close(fd);
            if (!Support::sleepFor(std::chrono::milliseconds(1), stop)) return;
        }
        while (!stop.stop_requested())
            if (const int fd = nextReader(); fd >= 0) handOut(fd, laterBytes);
    });

    const PrintRun result =
        run(std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW()), job({version("Master")}));
    writer.request_stop();
    writer.join();

    EXPECT_TRUE(result.receipts.empty());
    ASSERT_EQ(result.failures.count("Master"), 1u);
    EXPECT_NE(result.failures.at("Master").find("not a regular file"), std::string::npos)
        << result.failures.at("Master");
}

TEST_F(PrintRunnerTest, MeasuresAndHashesEachPrintInOneRead) {
    // Several read blocks long; and a file whose later format chunk recodes the samples, which
    // only a whole decode can measure.
    const std::string stereo = toneBytes(12.0);
    const std::string samples = stereo.substr(44);
    std::string monoFormat = stereo.substr(12, 24);
    monoFormat[10] = 1;
    const std::string recoded =
        "RIFF" + std::string("\0\0\0\0", 4) + "WAVE" + monoFormat + stereo.substr(36, 8) + samples + stereo.substr(12, 24);
    for (const std::string& bytes : {stereo, recoded}) {
        place("print.wav", bytes);
        const PrintRunner::MeasuredPrint print = PrintRunner::measurePrint(prints / "print.wav");
        const auto contents = ZuzaridiZid::WAVFile::readData(bytes);
        EXPECT_EQ(print.measurement, ZuzaridiZid::LoudnessMeter::measure(contents.buffer));
        EXPECT_EQ(print.format, contents.format);
        EXPECT_EQ(print.sha256, sha256Hex(bytes));
        EXPECT_EQ(print.bytes, static_cast<std::int64_t>(bytes.size()));
    }
    place("broken.wav", stereo.substr(0, 30));
    try {
        PrintRunner::measurePrint(prints / "broken.wav");
        ADD_FAILURE() << "accepted";
    } catch (const ZuzaridiZid::WAVError& error) {
        EXPECT_EQ(error.description(), "truncated WAV");
    }
}

} // namespace

// A stall at the Instrumental's export left its three vocal tracks muted and noted. The note is
// found later (the next road, the app's next start or print): whatever the engineer did by hand
// since, nothing prints over a noted track that is still muted without the engineer's word, and
// after it every print is the sum of the stems that play.
TEST_F(PrintRunnerTest, ANoteFoundLaterIsSettledByTheEngineersWordNeverByAGuess) {
    answerLimit = std::chrono::milliseconds(500);
    const std::vector<std::pair<std::string, double>> stems = {
        {"Bass", 0.02}, {"Vocals", 0.04}, {"BVs", 0.08}, {"Lead Vocal", 0.16}};
    const auto stem = stemTones(stems);
    using Names = std::vector<std::string>;
    using Answer = PrintRunner::Job::MutesAnswer;
    const auto sum = [&](const Names& names) {
        std::vector<double> total(stem.at("Bass").size(), 0.0);
        for (const std::string& name : names)
            for (std::size_t i = 0; i < total.size(); ++i)
                total[i] += stem.at(name)[i];
        return total;
    };
    const auto makeDAW = [&] {
        std::vector<MixingDAW::Track> tracks;
        for (const auto& [name, amplitude] : stems)
            tracks.push_back({name, stem.at(name)});
        return std::make_shared<MixingDAW>(std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW()), tracks);
    };
    const auto writesMix = [](std::shared_ptr<MixingDAW> daw) {
        return [daw](const std::filesystem::path& folder, const std::string& name) {
            const auto mix = daw->mix();
            Support::writeFileAtomically(folder / (name + ".wav"),
                                         ZuzaridiZid::WAVFile::data(TestSignals::stereo(48000, mix, mix),
                                                                    {48000, 2, 24, false}));
        };
    };
    struct HandChange {
        const char* name;
        std::function<void(MixingDAW&)> change;
        Names stillMuted; // the noted tracks muted after it, by their names now
        Names keptPlays;  // what a print sums where the engineer keeps them (stems by their first names)
    };
    const std::vector<HandChange> changes = {
        {"no change", [](MixingDAW&) {}, {"Vocals", "BVs", "Lead Vocal"}, {"Bass"}},
        {"BVs renamed Backing Vox", [](MixingDAW& daw) { daw.rename("BVs", "Backing Vox"); },
         {"Vocals", "Backing Vox", "Lead Vocal"}, {"Bass"}},
        {"BVs un-muted by hand", [](MixingDAW& daw) { daw.mute("BVs", false); }, {"Vocals", "Lead Vocal"},
         {"Bass", "BVs"}},
        {"Lead Vocal un-muted, then muted again by hand",
         [](MixingDAW& daw) {
             daw.mute("Lead Vocal", false);
             daw.mute("Lead Vocal", true);
         },
         {"Vocals", "BVs", "Lead Vocal"}, {"Bass"}},
    };
    for (const HandChange& hand : changes) {
        SCOPED_TRACE(hand.name);
        for (const Answer answer : {Answer::none, Answer::takeBack, Answer::keep}) {
            SCOPED_TRACE("answer " + std::to_string(static_cast<int>(answer)));
            // The stall: the export is never answered, so the un-mute is not sent.
            auto daw = makeDAW();
            printing.clear();
            printing[printName("Instrumental")].push_back(writesMix(daw));
            printing[printName("Master")].push_back(writesMix(daw));
            std::filesystem::remove_all(prints);
            std::filesystem::create_directories(prints);
            MutesLeft kept;
            PrintRunner::Job stalled = job({version("Instrumental", {"Vocals", "BVs", "Lead Vocal"})});
            stalled.noteMutes = [&kept](const MutesLeft& note) { kept = note; };
            run(std::make_shared<StallsAt>(daw, PTSLKit::PTSLCommand::exportMix, 1), stalled);
            ASSERT_EQ(kept.tracks, (Names{"Vocals", "BVs", "Lead Vocal"}));
            EXPECT_EQ(kept.trackIds, (Names{"id-Vocals", "id-BVs", "id-Lead Vocal"}));
            EXPECT_EQ(kept.version, "Instrumental");
            EXPECT_EQ(kept.list, "Album");
            ASSERT_TRUE(kept.run && kept.since);
            EXPECT_EQ(kept.leftBy(), "the print of Instrumental ('Album', " + *kept.since + ")");
            hand.change(*daw);

            // The next print of all tracks, with the note found.
            events.clear();
            std::filesystem::remove_all(prints);
            std::filesystem::create_directories(prints);
            std::vector<MutesLeft> notes;
            PrintRunner::Job next = job({version("Master")});
            next.mutesFound = kept;
            next.mutesAnswer = answer;
            next.noteMutes = [&notes](const MutesLeft& note) { notes.push_back(note); };
            const PrintRun printed = run(daw, next);
            if (answer == Answer::none) {
                const std::string question = PrintRunner::mutesQuestion(kept, {hand.stillMuted, {}});
                EXPECT_EQ(question, fmt::format("{} are still muted, as the print of Instrumental ('Album', {}) "
                                                "left them when it could not un-mute them. Nothing is printed over "
                                                "them until you say whether to take them back or keep them as they "
                                                "are",
                                                fmt::join(hand.stillMuted, ", "), *kept.since));
                EXPECT_EQ(events, (Names{"failed (mutes): " + question, "started Master",
                                         "failed Master: not printed: " + question, "finished 0 passed 1 failed"}));
                EXPECT_TRUE(printed.receipts.empty());
                EXPECT_TRUE(notes.empty()) << "the note stays for the engineer";
                EXPECT_EQ(daw->switched(false), hand.stillMuted);
                continue;
            }
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_TRUE(notes.front().tracks.empty()) << "the answer is carried out once and the note goes";
            ASSERT_EQ(printed.receipts.size(), 1u) << fmt::format("{}", fmt::join(events, "\n"));
            Names plays = hand.keptPlays;
            if (answer == Answer::takeBack) {
                EXPECT_EQ(events.front(), "restored " + fmt::format("{}", fmt::join(hand.stillMuted, " ")));
                EXPECT_TRUE(daw->switched(false).empty());
                plays = {"Bass", "Vocals", "BVs", "Lead Vocal"};
                EXPECT_EQ(printed.receipts[0].mutedInSession, std::nullopt);
            } else {
                EXPECT_EQ(daw->switched(false), hand.stillMuted);
                EXPECT_EQ(printed.receipts[0].mutedInSession, hand.stillMuted);
            }
            EXPECT_LT(TestSignals::largestDifference(ZuzaridiZid::WAVFile::read(printed.receipts[0].path).buffer,
                                                     sum(plays)),
                      1e-5);
        }
    }
}

// Outside a print: the app's own stalled print is taken back once the DAW answers, track by
// track by id; a note found later waits for the engineer's answer, then is settled once.
TEST_F(PrintRunnerTest, OutsideAPrintTheRunsOwnNoteIsTakenBackByIdAndAFoundOneOnlyOnTheEngineersWord) {
    using Names = std::vector<std::string>;
    using Answer = PrintRunner::Job::MutesAnswer;
    const MutesLeft noted{"Night Drive", std::nullopt, {"Vocals", "BVs", "Lead Vocal"},
                          Names{"id-Vocals", "id-BVs", "id-Lead Vocal"}};
    struct Case {
        const char* name;
        std::function<void(MixingDAW&)> change;
        Names restored; // the un-mute the app's own take-back asks for
        Names question; // what a found note asks about
    };
    const Case cases[] = {
        {"no change", [](MixingDAW&) {}, {"Vocals", "BVs", "Lead Vocal"}, {"Vocals", "BVs", "Lead Vocal"}},
        {"BVs renamed Backing Vox", [](MixingDAW& daw) { daw.rename("BVs", "Backing Vox"); },
         {"Vocals", "Backing Vox", "Lead Vocal"}, {"Vocals", "Backing Vox", "Lead Vocal"}},
        {"BVs un-muted by hand", [](MixingDAW& daw) { daw.mute("BVs", false); }, {"Vocals", "Lead Vocal"},
         {"Vocals", "Lead Vocal"}},
        {"all un-muted by hand", [](MixingDAW& daw) {
             for (const char* name : {"Vocals", "BVs", "Lead Vocal"})
                 daw.mute(name, false);
         },
         {}, {}},
    };
    const auto makeDAW = [] {
        std::vector<MixingDAW::Track> tracks;
        for (const char* name : {"Bass", "Vocals", "BVs", "Lead Vocal"})
            tracks.push_back({name, {0.1}, std::string(name) != "Bass"});
        return std::make_shared<MixingDAW>(std::make_shared<PTSLKit::PTSLRecordedTransport>(willingDAW()), tracks);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("the run's own note, once the DAW answers");
            auto daw = makeDAW();
            c.change(*daw);
            std::vector<Names> notes;
            Names said;
            PrintRunner(std::make_shared<PTSLKit::PTSLClient>(daw))
                .undoMutesLeft(noted, [&notes](const MutesLeft& note) { notes.push_back(note.tracks); },
                               [&said](const PrintEvent& event) { said.push_back(describe(event)); });
            EXPECT_EQ(said, c.restored.empty() ? Names{}
                                               : Names{"restored " + fmt::format("{}", fmt::join(c.restored, " "))});
            EXPECT_TRUE(daw->switched(false).empty());
            EXPECT_EQ(notes, std::vector<Names>{Names{}});
        }
        for (const Answer answer : {Answer::none, Answer::takeBack, Answer::keep}) {
            SCOPED_TRACE("a note found later, answer " + std::to_string(static_cast<int>(answer)));
            auto daw = makeDAW();
            c.change(*daw);
            const Names before = daw->switched(false);
            std::vector<Names> notes;
            Names said;
            const bool settled =
                PrintRunner(std::make_shared<PTSLKit::PTSLClient>(daw))
                    .settleMutes(noted, answer, [&notes](const MutesLeft& note) { notes.push_back(note.tracks); },
                                 [&said](const PrintEvent& event) { said.push_back(describe(event)); });
            const bool asks = answer == Answer::none && !c.question.empty();
            EXPECT_EQ(settled, !asks);
            EXPECT_EQ(notes, asks ? std::vector<Names>{} : std::vector<Names>{Names{}});
            EXPECT_EQ(daw->switched(false), answer == Answer::takeBack ? Names{} : before);
            if (asks) {
                EXPECT_EQ(said, Names{"failed (mutes): " + PrintRunner::mutesQuestion(noted, {c.question, {}})});
            }
        }
    }
}
