// tessaly-road [--out DIR] [--stems DIR] [--daw-port N] [--versions a,b,...] [--replace | --keep-both]
//              [--answer-limit SECONDS] [--restore-mutes | --keep-mutes]
// tessaly-road [--out DIR] --forget PLACE
//
// The whole road of a print on this machine: stems → session in the DAW → prints measured,
// checked and receipted → run saved → prints delivered to a folder and a zip archive. Without
// --daw-port it runs the stand-in DAW (tessaly-daw, beside this program) for the length of
// the road; without --stems it writes a small song as stems first.

#include "PTSLKit/client/PTSLClient.hpp"
#include "PTSLKit/transport/PTSLEndpoint.hpp"
#include "PTSLKit/transport/PTSLNIOTransport.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrack.hpp"
#include "core/delivery/DeliveryDestination.hpp"
#include "core/delivery/DeliveryEngine.hpp"
#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/DeliveryRecovery.hpp"
#include "core/delivery/DeliverySite.hpp"
#include "core/print/MutesLedger.hpp"
#include "core/print/PrintRunner.hpp"
#include "core/print/RunFolder.hpp"
#include "core/print/SHA256.hpp"
#include "core/recipes/Shipped.hpp"
#include "core/session/SessionBuilder.hpp"
#include "core/session/SessionPlan.hpp"
#include "core/session/StemScanner.hpp"
#include "core/store/LocalStore.hpp"
#include "support/errors/SupportError.hpp"
#include "support/process/ProgramVersion.hpp"
#include "support/text/Text.hpp"
#include "support/time/TimeText.hpp"
#include "tools/tessaly-road/RoadError.hpp"
#include "tools/tessaly-road/StandInDAW.hpp"
#include "tools/tessaly-road/StemSynth.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fmt/core.h>
#include <fmt/ranges.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace TessalyCore;
using TessalyRoad::RoadError;

constexpr const char* usage = "usage: tessaly-road [--out DIR] [--stems DIR] [--daw-port N] [--versions "
                              "a,b,...] [--replace | --keep-both]\n"
                              "                    [--answer-limit SECONDS] [--restore-mutes | --keep-mutes]\n"
                              "       tessaly-road [--out DIR] --forget PLACE\n"
                              "       tessaly-road --help | --version";
constexpr const char* clashHelp =
    "  --replace    another run's delivery in DIR/delivery or at DIR/delivery.zip is replaced by this one\n"
    "               (deliveries kept beside them stay)\n"
    "  --keep-both  this run's delivery goes beside another run's, its name followed by the run's start\n"
    "               (the archive as DIR/delivery <start time>.zip)\n"
    "  (neither: a delivery place that holds another run's delivery is refused)\n"
    "  --answer-limit SECONDS  how long the DAW may leave a request unanswered, or a bounce without\n"
    "               progress, before the road takes it for one that stopped answering (default 120)\n"
    "  --restore-mutes  tracks an earlier print left muted in the session (its note names them) are\n"
    "               un-muted before this print\n"
    "  --keep-mutes  those tracks stay as they are, and this print goes on with them\n"
    "  (neither: while a track such a note names is muted, nothing is printed or delivered)\n"
    "  --forget PLACE  instead of the road, forget Tessaly's record of an interrupted delivery into\n"
    "               PLACE (as Tessaly's words name it): nothing in PLACE changes, and what of that\n"
    "               delivery stays there is said";
constexpr const char* printListName = "Full delivery";
constexpr const char* recipeName = "Band";
const std::vector<std::string> defaultVersions = {"Master", "Instrumental"};

struct Options {
    std::optional<fs::path> out;
    std::optional<fs::path> stems;
    std::optional<int> dawPort;
    std::vector<std::string> versions = defaultVersions;
    DeliveryEngine::Clash clash = DeliveryEngine::Clash::refuse;
    std::chrono::nanoseconds answerLimit = PTSLKit::PTSLClient::defaultAnswerLimit;
    std::optional<std::string> forget;
    PrintRunner::Job::MutesAnswer mutes = PrintRunner::Job::MutesAnswer::none;
};

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        const std::string part(Support::Text::trimmed(text.substr(start, comma - start)));
        if (!part.empty()) parts.push_back(part);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            std::puts(usage);
            std::puts(clashHelp);
            std::exit(0);
        }
        if (flag == "--replace" || flag == "--keep-both") {
            const auto chosen =
                flag == "--replace" ? DeliveryEngine::Clash::replace : DeliveryEngine::Clash::keepBoth;
            if (options.clash != DeliveryEngine::Clash::refuse && options.clash != chosen)
                throw RoadError(RoadError::Kind::usage, "--replace and --keep-both exclude each other");
            options.clash = chosen;
            continue;
        }
        if (flag == "--restore-mutes" || flag == "--keep-mutes") {
            const auto chosen = flag == "--restore-mutes" ? PrintRunner::Job::MutesAnswer::takeBack
                                                          : PrintRunner::Job::MutesAnswer::keep;
            if (options.mutes != PrintRunner::Job::MutesAnswer::none && options.mutes != chosen)
                throw RoadError(RoadError::Kind::usage, "--restore-mutes and --keep-mutes exclude each other");
            options.mutes = chosen;
            continue;
        }
        if (flag == "--version") {
            std::puts(Support::ProgramVersion::line("tessaly-road").c_str());
            std::exit(0);
        }
        if (i + 1 >= argc) throw RoadError(RoadError::Kind::usage, flag + " needs a value");
        const std::string value = argv[++i];
        if (flag == "--out") {
            options.out = value;
        } else if (flag == "--stems") {
            options.stems = value;
        } else if (flag == "--daw-port") {
            std::size_t used = 0;
            int port = 0;
            try {
                port = std::stoi(value, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used != value.size() || port < 1 || port > 65535)
                throw RoadError(RoadError::Kind::usage,
                                "--daw-port wants a port number from 1 to 65535, not \"" + value + "\"");
            options.dawPort = port;
        } else if (flag == "--answer-limit") {
            const auto limit = PTSLKit::PTSLClient::answerLimitFrom(value);
            if (!limit)
                throw RoadError(RoadError::Kind::usage,
                                "--answer-limit wants seconds from 0.001 to 86400, not \"" + value + "\"");
            options.answerLimit = *limit;
        } else if (flag == "--versions") {
            options.versions = splitList(value);
            if (options.versions.empty())
                throw RoadError(RoadError::Kind::usage, "--versions names no version");
        } else if (flag == "--forget") {
            if (value.empty()) throw RoadError(RoadError::Kind::usage, "--forget names no place");
            options.forget = value;
        } else {
            throw RoadError(RoadError::Kind::usage, "unknown option " + flag);
        }
    }
    return options;
}

/// One line of the road's output: what the DAW, the stems, the ledger or a drive put in it is
/// shown escaped, so nothing from outside moves, recolours or retitles the terminal.
void put(std::FILE* to, const std::string& line) {
    std::fputs((Support::Text::shown(line) + "\n").c_str(), to);
}

void say(const std::string& step, const std::string& text) {
    put(stdout, fmt::format("{:<8}{}", step, text));
    std::fflush(stdout);
}

const PrintList& shippedList(const std::string& name) {
    for (const PrintList& list : Shipped::printLists())
        if (list.name == name) return list;
    throw RoadError("no shipped print list \"" + name + "\"");
}

const SessionRecipe& shippedRecipe(const std::string& name) {
    for (const SessionRecipe& recipe : Shipped::recipes())
        if (recipe.name == name) return recipe;
    throw RoadError("no shipped session recipe \"" + name + "\"");
}

/// The list's versions named on the command line, in the order named (names compared
/// without regard to case).
std::vector<PrintVersion> chosenVersions(const PrintList& list, const std::vector<std::string>& names) {
    std::vector<PrintVersion> chosen;
    for (const std::string& name : names) {
        const std::string wanted = Support::Text::lowercased(name);
        const PrintVersion* found = nullptr;
        for (const PrintVersion& version : list.versions)
            if (Support::Text::lowercased(version.name) == wanted) found = &version;
        if (!found) {
            std::vector<std::string> known;
            for (const PrintVersion& version : list.versions)
                known.push_back(version.name);
            throw RoadError(fmt::format("the print list \"{}\" has no version \"{}\" (it has {})", list.name,
                                        name, fmt::join(known, ", ")));
        }
        chosen.push_back(*found);
    }
    return chosen;
}

/// A new folder under the current one named after the run's start, "tessaly-road-" and the
/// local time; "-2", "-3", … when that name is taken.
fs::path newRunFolder() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const fs::path base = fs::current_path() / (std::string("tessaly-road-") + stamp);
    for (int n = 1;; ++n) {
        const fs::path candidate = n == 1 ? base : fs::path(base.string() + "-" + std::to_string(n));
        if (fs::create_directory(candidate)) return candidate;
    }
}

/// What a killed road, or a DAW that wrote after the road gave up on it, left: the exports the
/// engineer's record names go, and nothing is taken by its name alone (the output folder may be
/// synced or shared, and anyone who can rename a file there can give it a name of ours). Every
/// delivery the user's ledger holds as interrupted, wherever and whenever it went, is finished
/// or taken back from that record, and said; records and notes of mutes an earlier version kept in
/// `out`'s store are named, never read, and what a killed writer of a note left goes.
void removeLeftovers(const fs::path& out) {
    ExportTemporaries::ofUser().carryOut();
    const DeliveryLedger ledger = DeliveryLedger::forUser();
    // The road's own places first; a place elsewhere that does not answer is said and kept.
    for (const std::string& line : DeliveryRecovery::all(ledger, DeliveryRecovery::By::road, {}, {out.string()}))
        say("deliver", line);
    if (const auto earlier = ledger.earlierRecords(out / "store" / "placements")) say("deliver", *earlier);
    const MutesLedger mutes = MutesLedger::forUser();
    mutes.sweep();
    if (const auto earlier = mutes.notesIn(out / "store" / "mutes")) say("print", *earlier);
}

std::string figure(const std::optional<double>& value, const char* unit) {
    return value ? fmt::format("{:.1f} {}", *value, unit) : fmt::format("— {}", unit);
}

struct PrintProgress {
    std::string version; // the version being printed, for events that carry none
    bool mutesFailed = false;

    /// "Master: ", or nothing before the first version starts (a note found later is settled then).
    std::string current() const { return version.empty() ? "" : version + ": "; }

    void operator()(const PrintEvent& event) {
        std::visit(
            [&](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, PrintEvent::Started>) {
                    version = e.version;
                    say("print", e.version + ": started");
                } else if constexpr (std::is_same_v<E, PrintEvent::Printed>) {
                    say("print", fmt::format("{}: printed {}", e.version, fmt::join(e.files, ", ")));
                } else if constexpr (std::is_same_v<E, PrintEvent::Measured>) {
                    say("print", fmt::format("{}: measured {}: {} · {}", e.receipt.version, e.receipt.file,
                                             e.receipt.verdict.pass ? "PASS" : "FAIL", e.receipt.summary()));
                } else if constexpr (std::is_same_v<E, PrintEvent::Failed>) {
                    if (e.version == "(mutes)") {
                        mutesFailed = true;
                        say("print", current() + e.reason);
                    } else {
                        say("print", e.version + ": failed: " + e.reason);
                    }
                } else if constexpr (std::is_same_v<E, PrintEvent::Muted>) {
                    say("print", fmt::format("{}: muted {}", version, fmt::join(e.tracks, ", ")));
                } else if constexpr (std::is_same_v<E, PrintEvent::Warned>) {
                    say("print", (e.version == "(mutes)" ? current() : e.version + ": ") + "\u26A0\uFE0E " + e.warning);
                } else if constexpr (std::is_same_v<E, PrintEvent::RestoredMutes>) {
                    say("print", fmt::format("{}un-muted {}{}", current(), fmt::join(e.tracks, ", "),
                                             e.leftByEarlierRun ? ", which an earlier print left muted" : ""));
                } else if constexpr (std::is_same_v<E, PrintEvent::NotSaved>) {
                    say("print", fmt::format("could not save {} in {}: {}", e.what, e.folder, e.reason));
                } else if constexpr (std::is_same_v<E, PrintEvent::Finished>) {
                    say("print", fmt::format("finished: {} passed, {} failed", e.passed, e.failed));
                }
            },
            event.value);
    }
};

/// The archive is "delivery.zip" in `out`; another run's archive there is refused, replaced, or
/// kept, this one then going beside it as "delivery <start time>.zip".
std::string deliverZip(const PrintRun& run, const fs::path& out, DeliveryEngine::Clash clash) {
    const auto ledger = DeliveryLedger::forUser();
    const auto plan = DeliveryPlan::ofSite(run, DeliveryDestination::zip(out.string()),
                                           DeliverySite::ofArchive(run, out / "delivery.zip"), ledger);
    const std::string archive = DeliveryEngine::deliver(run, plan, false, nullptr, clash, ledger).paths.front();
    say("deliver", archive);
    return archive;
}

int road(const Options& options) {
    bool allWell = true;
    const PrintList& list = shippedList(printListName);
    const std::vector<PrintVersion> versions = chosenVersions(list, options.versions);
    // Full paths from here on: they end up in receipts and runs, read from anywhere.
    const fs::path out = options.out ? fs::absolute(*options.out).lexically_normal() : newRunFolder();
    fs::create_directories(out);
    removeLeftovers(out);

    fs::path stems;
    if (options.stems) {
        stems = fs::absolute(*options.stems).lexically_normal();
    } else {
        stems = out / "stems";
        fs::create_directories(stems);
        const auto files = TessalyRoad::StemSynth::write(stems);
        std::vector<std::string> names;
        for (const fs::path& file : files)
            names.push_back(file.filename().string());
        say("stems", fmt::format("wrote {} and markers.txt into {}", fmt::join(names, ", "), stems.string()));
    }

    std::unique_ptr<TessalyRoad::StandInDAW> daw;
    int port = 0;
    if (options.dawPort) {
        port = *options.dawPort;
    } else {
        fs::create_directories(out / "daw");
        daw = std::make_unique<TessalyRoad::StandInDAW>(
            TessalyRoad::StandInDAW::besideThisProgram(),
            std::vector<std::string>{"--state", (out / "daw" / "state.json").string(), "--log",
                                     (out / "daw" / "requests.jsonl").string()},
            std::chrono::seconds(30));
        port = daw->port();
        say("daw", fmt::format("started tessaly-daw on 127.0.0.1:{} (state in {})", port,
                               (out / "daw" / "state.json").string()));
    }

    const std::stop_token never;
    auto transport = std::make_shared<PTSLKit::PTSLNIOTransport>(PTSLKit::PTSLEndpoint{"127.0.0.1", port});
    auto client = std::make_shared<PTSLKit::PTSLClient>(transport);
    client->setAnswerLimit(options.answerLimit);
    const PTSLKit::PTSLVersion version = client->connect("Tessaly", "Tessaly", never);
    const PTSLKit::PTSLClient::SessionFacts facts = client->sessionFacts(never);
    say("daw", fmt::format("connected: {}, session \"{}\"", version.description(), facts.name));

    const StemInventory inventory = StemScanner::scan(stems);
    for (const std::string& line : inventory.summary())
        say("scan", line);
    const SessionPlan plan = SessionPlan::make(inventory, shippedRecipe(recipeName));
    if (!plan.isBuildable()) {
        for (const std::string& step : plan.steps())
            say("plan", step);
        throw RoadError("the session plan cannot be built");
    }
    SessionBuilder builder(client);
    // A track of a planned name is this song's own only where the road's kept record says these
    // stems, with these bytes, made it; the record is kept in the output folder's store, as the
    // app keeps its own.
    const LocalStore builds(out / "store");
    // What the build asks the DAW to import is noted before it asks, as the app notes it: a DAW
    // that carries out an import it left unanswered has those tracks the next build must know.
    SessionBuilder::Earlier earlier{builds.loadBuild(facts.name, facts.path), {}, false,
                                    [&builds, &facts](const SessionBuild& note) {
                                        SessionBuild noted = note;
                                        noted.session = facts.name;
                                        noted.sessionPath = facts.path;
                                        builds.saveBuild(noted);
                                    }};
    for (const PlannedTrack& track : plan.tracks) {
        try {
            earlier.sha256.push_back(SHA256::hexOfFile(track.stem));
        } catch (const std::exception&) {
            earlier.sha256.emplace_back();
        }
    }
    const auto keepBuild = [&] {
        if (SessionBuild made = builder.made(facts.name, facts.path); !made.folders.empty() || !made.tracks.empty())
            builds.saveBuild(made);
    };
    try {
        builder.build(plan, [](const std::string& line) { say("build", line); }, {}, earlier);
    } catch (...) {
        keepBuild();
        throw;
    }
    keepBuild();

    const NamingContext context("Tessaly Road", "", "Road", facts.name, std::chrono::system_clock::now());
    const fs::path runFolder = RunFolder::claim(out / "prints", std::chrono::system_clock::now());
    PrintRunner::Job job{list,
                         versions,
                         Shipped::starterSpecSheet("Tessaly Road"),
                         runFolder,
                         context,
                         facts,
                         version,
                         builder.made(facts.name, facts.path)};
    // What a run muted and has not un-muted is noted in the user's state before each mute, the
    // app's note too, whatever its output folder: a note found now is the engineer's to settle.
    // One writer of the note at a time: the run waits, and says so, for another print of the
    // session, and holds the turn until the run is done.
    const MutesLedger mutes = MutesLedger::forUser();
    std::optional<MutesLedger::Turn> turn;
    try {
        turn = mutes.turn(facts.name, facts.path, false);
        if (!turn) {
            say("print", fmt::format("waiting for another print of the session \"{}\" to end (it holds the note of "
                                     "the tracks its print mutes in '{}')",
                                     facts.name, mutes.folder().string()));
            turn = mutes.turn(facts.name, facts.path, true);
        }
    } catch (const Support::SupportError& error) {
        say("print", error.description());
    }
    const MutesLedger::Found left = mutes.read(facts.name, facts.path);
    if (left.said) say("print", *left.said);
    job.mutesFound = left.note;
    job.mutesAnswer = options.mutes;
    // Nothing is printed, saved or delivered over what the note still holds muted without the
    // engineer's word: the run would only fail each version for it.
    if (left.note && options.mutes == PrintRunner::Job::MutesAnswer::none) {
        std::optional<MutesLeft::InSession> now;
        try {
            now = left.note->inSession(client->trackList(never));
        } catch (const std::exception&) {
            // The run says what could not be read.
        }
        if (now && !now->settled()) {
            say("print", PrintRunner::mutesQuestion(*left.note, *now) +
                             ": run the road again with --restore-mutes to un-mute them first, or with "
                             "--keep-mutes to print with them as they are");
            std::fflush(stdout);
            put(stderr, "tessaly-road: nothing printed or delivered: tracks an earlier print left muted wait for "
                        "--restore-mutes or --keep-mutes");
            return 1;
        }
    }
    job.noteMutes = [&mutes](const MutesLeft& note) {
        MutesLeft kept = note;
        if (!kept.tracks.empty()) kept.program = Support::ProgramVersion::line("tessaly-road");
        mutes.keep(kept);
    };
    PrintProgress progress;
    const PrintRun run =
        PrintRunner(client, ExportTemporaries::ofUser()).run(job, never, std::ref(progress));
    if (!run.failures.empty() || progress.mutesFailed ||
        run.passed() != static_cast<int>(run.receipts.size()))
        allWell = false;

    const LocalStore store(out / "store");
    store.saveRun(run);
    say("store", "saved run " + run.id + " in " + store.root().string());

    // From here on the run is saved: a step that fails still lets the summary say what was
    // printed and delivered, and its reason ends the output.
    std::vector<std::string> delivered;
    std::optional<std::string> failure;
    if (run.passed() > 0) {
        try {
            const std::string pattern = job.specs.row(run.specIds.front()).value_or(SpecRow{}).folderPattern;
            const auto folder =
                DeliveryEngine::deliver(run, DeliveryDestination::folder((out / "delivery").string(), pattern),
                                        context, false, nullptr, DeliveryLedger::forUser(), options.clash);
            for (const std::string& line : folder.finished)
                say("deliver", line);
            if (folder.account) say("deliver", *folder.account);
            for (const std::string& path : folder.paths)
                say("deliver", path);
            delivered.push_back(fs::path(folder.paths.back()).parent_path().string());
            delivered.push_back(deliverZip(run, out, options.clash));
        } catch (const DeliveryError& error) {
            const bool clash = error.kind() == DeliveryError::Kind::otherDelivery;
            failure = std::string(error.what()) + (clash ? " (--replace or --keep-both)" : "");
        } catch (const std::exception& error) {
            failure = error.what();
        }
    } else {
        allWell = false;
        say("deliver", "nothing passed, nothing delivered");
    }

    // The DAW may be gone by now, or have stopped answering during the print (the client then
    // sends nothing more); what was printed and delivered stands all the same.
    std::string tracks = "unknown: Pro Tools stopped answering";
    if (!client->lastRequestUnanswered()) {
        try {
            std::vector<std::string> names;
            for (const PTSLKit::PTSLTrack& track : client->trackList(never))
                names.push_back(track.name);
            tracks = fmt::format("{}", fmt::join(names, ", "));
        } catch (const std::exception& error) {
            tracks = fmt::format("not read ({})", error.what());
            if (!failure)
                failure = fmt::format("the DAW's tracks could not be read after {}: {}",
                                      delivered.empty() ? "the print" : "the delivery", error.what());
        }
    }
    std::puts("");
    put(stdout, fmt::format("Run {} · {} · session \"{}\"", run.id, run.list, run.session));
    put(stdout, "Tracks in the DAW: " + tracks);
    std::size_t width = 0;
    for (const PrintReceipt& receipt : run.receipts)
        width = std::max(width, receipt.version.size());
    for (const auto& [name, reason] : run.failures)
        width = std::max(width, name.size());
    for (const PrintReceipt& receipt : run.receipts) {
        std::string line = fmt::format("  {:<{}}  {}  {}  {}  LRA {}  {}", receipt.version, width,
                                       receipt.verdict.pass ? "PASS" : "FAIL",
                                       figure(receipt.measurement.integratedLUFS, "LUFS"),
                                       figure(receipt.measurement.truePeakDBTP, "dBTP"),
                                       figure(receipt.measurement.loudnessRangeLU, "LU"), receipt.file);
        if (!receipt.verdict.pass)
            line += fmt::format(" \u2014 {}", fmt::join(receipt.verdict.reasons, "; "));
        put(stdout, line);
    }
    for (const auto& [name, reason] : run.failures)
        put(stdout, fmt::format("  {:<{}}  FAILED  {}", name, width, reason));
    put(stdout, "Delivered to: " + (delivered.empty() ? std::string("nowhere") : fmt::format("{}", fmt::join(delivered, ", "))));
    put(stdout, "Output folder: " + out.string());
    std::fflush(stdout);
    if (failure) {
        put(stderr, "tessaly-road: " + *failure);
        return 1;
    }
    return allWell ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const RoadError& error) {
        put(stderr, std::string("tessaly-road: ") + error.what());
        std::fprintf(stderr, "%s\n", usage);
        return 2;
    }
    try {
        if (options.forget) {
            const auto forgot = DeliveryRecovery::forget(DeliveryLedger::forUser(), *options.forget);
            if (forgot.forgotten) {
                for (const std::string& line : forgot.lines)
                    say("forget", line);
                return 0;
            }
            // Nothing forgotten is a failure, with its reason, for whoever asked.
            std::fflush(stdout);
            for (const std::string& line : forgot.lines)
                put(stderr, "tessaly-road: " + line);
            return 1;
        }
        return road(options);
    } catch (const TessalyCore::DeliveryError& error) {
        std::fflush(stdout);
        const bool clash = error.kind() == TessalyCore::DeliveryError::Kind::otherDelivery;
        put(stderr, std::string("tessaly-road: ") + error.what() + (clash ? " (--replace or --keep-both)" : ""));
        return 1;
    } catch (const std::exception& error) {
        std::fflush(stdout);
        put(stderr, std::string("tessaly-road: ") + error.what());
        return 1;
    }
}
