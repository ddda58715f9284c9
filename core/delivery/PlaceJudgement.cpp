#include "core/delivery/PlaceJudgement.hpp"

#include "core/delivery/ProvenCopy.hpp"
#include "core/delivery/ZipArchiver.hpp"
#include "core/documents/KeloDocText.hpp"
#include "core/print/PrintReceipt.hpp"
#include "core/print/RunFolder.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/TemporaryName.hpp"
#include "support/text/Text.hpp"
#include "support/time/TimeText.hpp"

#include <algorithm>
#include <fcntl.h>
#include <fmt/core.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

constexpr std::size_t documentDepth = 64;
// A receipt document speaks for one print: a few kilobytes.
constexpr std::size_t receiptLimit = 1u << 20;

// What desktops leave in every folder they show (Finder's ".DS_Store" and "._" companions,
// Explorer's "Thumbs.db" and "desktop.ini"): nobody's work, so a folder holding only these is
// still free. They are kept like any other file.
bool leftByDesktop(const std::string& name) {
    const std::string lower = Support::Text::lowercased(name);
    return name == ".DS_Store" || name.starts_with("._") || lower == "thumbs.db" || lower == "desktop.ini";
}

// The regular file `name` in `folder` as found now, with `text` up to `limit` when given; what
// was read is kept in `held`.
std::optional<PlaceJudgement::Found> found(PlaceJudgement& held, int folder, const std::string& name,
                                           std::string* text = nullptr, std::size_t limit = 0) {
    auto read = ProvenCopy::readAt(folder, name, text, limit);
    if (!read) return std::nullopt;
    PlaceJudgement::Found file{name, read->sha256};
    held.reads[name] = std::move(*read);
    return file;
}

// Whether the file `name` in `folder` may hold the bytes of a print of one of `sizes` (0: a size
// not known). One of another size holds none of their bytes, so is not read: a file under a
// print's name costs a look at its size, never a read of gigabytes its receipt does not have.
bool maySize(int folder, const std::string& name, const std::vector<std::int64_t>& sizes) {
    struct stat facts {};
    if (::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(facts.st_mode)) return true;
    return std::any_of(sizes.begin(), sizes.end(), [&](std::int64_t size) { return size <= 0 || size == facts.st_size; });
}

std::string printOf(const std::string& receiptName) {
    return receiptName.substr(0, receiptName.size() - std::string_view(PlaceJudgement::receiptSuffix).size());
}

// A staging folder of an earlier delivery as found: its files by subfolder, each with its bytes,
// documents read; `whole` false where it holds anything but plain files in "in" and "out".
struct StagingLook {
    PlaceJudgement::LeftStaging left;
    std::map<std::string, std::string> texts; // "in/name" -> a document's text
    bool whole = true;
};

std::optional<StagingLook> lookInStaging(int place, const std::string& name) {
    const Support::FileDescriptor folder(
        ::openat(place, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat facts {};
    // Only a folder of this user's own is one of this user's deliveries' temporaries.
    if (!folder.valid() || ::fstat(folder.get(), &facts) != 0 || facts.st_uid != ::geteuid()) return std::nullopt;
    StagingLook look;
    look.left.name = name;
    for (const auto& sub : Support::FileDescriptor::namesIn(folder.get())) {
        const Support::FileDescriptor inner(
            ::openat(folder.get(), sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if ((sub != "in" && sub != "out") || !inner.valid()) {
            look.whole = false;
            continue;
        }
        auto& files = look.left.files[sub];
        for (const auto& file : Support::FileDescriptor::namesIn(inner.get())) {
            const bool document = file == PlaceJudgement::documentName || file.ends_with(PlaceJudgement::receiptSuffix);
            std::string text;
            const auto digest = document ? ProvenCopy::digestAt(inner.get(), file, &text, PlaceJudgement::documentLimit)
                                         : ProvenCopy::digestAt(inner.get(), file);
            if (!digest) {
                look.whole = false;
                continue;
            }
            files.push_back({file, *digest});
            if (document) look.texts[sub + "/" + file] = std::move(text);
        }
        // Prints first, then what certifies them: a removal stopped part-way leaves every file
        // still proven by what is left.
        std::stable_partition(files.begin(), files.end(), [](const PlaceJudgement::Found& file) {
            return file.name != PlaceJudgement::documentName && !file.name.ends_with(PlaceJudgement::receiptSuffix);
        });
        std::stable_partition(files.begin(), files.end(), [](const PlaceJudgement::Found& file) {
            return file.name != PlaceJudgement::documentName;
        });
    }
    return look;
}

// Whether `staging`, the temporary `record` names, holds nothing but what that record proves (its
// copies in "in", the files it was taking away in "out", each with its bytes), and whether it holds
// a print it brought. `holds` tells a name and its bytes the record brought (true) or took away.
template <class Holds>
std::pair<bool, bool> provenIn(StagingLook& staging, const Holds& holds, const PlacementRecord& record) {
    bool whole = staging.whole, holdsPrint = false;
    // An exchange leaves the replaced file where the copy waited: either folder may hold either
    // delivery's bytes, each proven by the record all the same.
    for (const auto& [sub, files] : staging.left.files)
        for (const auto& file : files) {
            if (file == record.document || (record.replacedDocument && file == *record.replacedDocument)) continue;
            if (!holds(file.name, file.sha256, true) && !holds(file.name, file.sha256, false)) {
                whole = false;
                continue;
            }
            if (!file.name.ends_with(PlaceJudgement::receiptSuffix)) holdsPrint = true;
        }
    staging.left.runId = record.runId;
    staging.left.startedAt = record.printedAt;
    return {whole, holdsPrint};
}

// Each name of `record`'s files with its bytes, and whether the delivery brought (true) or was
// taking away (false) them.
std::multimap<std::string, std::pair<std::string, bool>> bytesOf(const PlacementRecord& record) {
    std::multimap<std::string, std::pair<std::string, bool>> bytes;
    for (const auto& file : record.placed)
        bytes.emplace(file.name, std::make_pair(file.sha256, true));
    for (const auto& file : record.replaced)
        bytes.emplace(file.name, std::make_pair(file.sha256, false));
    return bytes;
}

bool holdsIn(const std::multimap<std::string, std::pair<std::string, bool>>& bytes, const std::string& name,
             const std::string& sha256, bool placed) {
    const auto [from, to] = bytes.equal_range(name);
    return std::any_of(from, to, [&](const auto& each) { return each.second == std::pair{sha256, placed}; });
}

// Among `names` that no document there accounts for (those not `judged`), and the staging folders
// `stagings` named as ours, what the engineer's own records prove a delivery of this Tessaly put
// there (`known`: deliveries whose record was forgotten): a file under a name such a delivery
// brought or was replacing, holding those very bytes, and its staging folder holding nothing but
// such files. Only names such a record lists are opened. A receipt or delivery document found in the
// place proves nothing: anyone who writes there can copy or forge one.
void judgeKnown(PlaceJudgement& held, int folder, const std::vector<std::string>& names, std::set<std::string>& judged,
                std::vector<StagingLook>& stagings, const std::vector<PlacementRecord>& known) {
    std::map<std::string, std::optional<PlaceJudgement::Found>> read; // each name read once
    const auto fileAt = [&](const std::string& name) -> const std::optional<PlaceJudgement::Found>& {
        auto at = read.find(name);
        if (at == read.end()) {
            // A receipt document speaks for one print: a larger file under its name is not read.
            std::string text;
            at = read.emplace(name, name.ends_with(PlaceJudgement::receiptSuffix)
                                        ? found(held, folder, name, &text, receiptLimit)
                                        : found(held, folder, name))
                     .first;
        }
        return at->second;
    };
    for (const auto& record : known) {
        bool proved = false;
        const auto bytes = bytesOf(record);
        const auto holds = [&](const std::string& name, const std::string& sha256, bool placed) {
            return holdsIn(bytes, name, sha256, placed);
        };
        const auto provenBy = [&](const std::string& name, const std::string& sha256) -> std::optional<bool> {
            if (holds(name, sha256, true)) return true;
            if (holds(name, sha256, false)) return false;
            return std::nullopt;
        };
        for (const auto& name : names) {
            if (judged.count(name) || !bytes.count(name)) continue;
            const auto& file = fileAt(name);
            if (!file) continue;
            const auto placed = provenBy(name, file->sha256);
            if (!placed) continue;
            // One the document there names with these bytes is accounted for: its delivery's.
            if (const auto listed = held.digests.find(name);
                held.readable && listed != held.digests.end() && listed->second == file->sha256)
                continue;
            proved = true;
            held.replaced.push_back(*file);
            judged.insert(name);
            if (name.ends_with(PlaceJudgement::receiptSuffix)) continue;
            held.proven.push_back(name);
            held.leftovers.push_back({name, "", *placed ? record.runId : record.replacedRunId,
                                      *placed ? record.printedAt : record.replacedPrintedAt});
        }
        for (auto& staging : stagings) {
            if (staging.left.name != record.staging) continue;
            proved = true;
            const auto [whole, holdsPrint] = provenIn(staging, holds, record);
            if (whole)
                held.leftStaging.push_back(staging.left);
            else if (holdsPrint)
                held.stagingWithPrints.push_back(staging.left.name);
        }
        if (proved) held.knownFound.push_back(record.staging);
    }
}

std::string timeText(const std::string& internetDateTime) {
    const auto time = Support::parseInternetDateTime(internetDateTime);
    return time ? RunFolder::name(*time) : internetDateTime;
}

} // namespace

std::optional<PlaceJudgement::LeftStaging> PlaceJudgement::forgottenStaging(int place, const PlacementRecord& record) {
    if (record.archive || record.staging.empty()) return std::nullopt;
    auto look = lookInStaging(place, record.staging);
    if (!look) return std::nullopt;
    const auto bytes = bytesOf(record);
    const auto holds = [&](const std::string& name, const std::string& sha256, bool placed) {
        return holdsIn(bytes, name, sha256, placed);
    };
    if (!provenIn(*look, holds, record).first) return std::nullopt;
    return std::move(look->left);
}

std::vector<std::string> PlaceJudgement::leftWords() const {
    std::vector<std::string> words;
    const auto ofRun = [](const std::string& runId, const std::string& startedAt) {
        if (!startedAt.empty()) return " of the run printed " + timeText(startedAt);
        if (!runId.empty()) return " of run " + runId.substr(0, 8);
        return std::string();
    };
    for (const auto& print : leftovers)
        words.push_back(fmt::format("'{}'{}{}", print.name, ofRun(print.runId, print.startedAt),
                                    print.printedAt.empty() ? "" : ", printed " + timeText(print.printedAt)));
    for (const auto& staging : leftStaging)
        words.push_back(fmt::format("'{}', the temporary folder of an interrupted delivery{}", staging.name,
                                    ofRun(staging.runId, staging.startedAt)));
    return words;
}

std::vector<std::string> PlaceJudgement::namesIn(int fd) {
    return Support::FileDescriptor::namesIn(fd);
}

PlaceJudgement PlaceJudgement::ofDocument(const std::string& text) {
    PlaceJudgement held;
    held.document = true;
    if (const auto data = KeloDocText::dataBlockOf(text, "json")) {
        try {
            const PrintRun run = PrintRun::fromJSON(Support::StrictJSON::parse(*data, documentDepth));
            held.readable = true;
            held.runId = run.id;
            held.startedAt = run.startedAt;
            for (const auto& receipt : run.receipts)
                if (const auto name = ProvenCopy::deliveredName(receipt.file)) {
                    held.digests[*name] = receipt.sha256;
                    held.sizes[*name] = receipt.bytes;
                }
            return held;
        } catch (const std::exception&) {
        }
    }
    const auto front = KeloDocText::frontmatterOf(text);
    if (const auto run = front.find("run"); run != front.end()) held.runId = run->second;
    return held;
}

PlaceJudgement PlaceJudgement::ofFolder(int folder, const PrintRun& run, const std::map<std::string, std::string>& brought,
                                       const std::string& own, const std::vector<PlacementRecord>& known) {
    PlaceJudgement held;
    // The document's entry as first seen: one read of its bytes proves what it is, and the entry
    // seen again at the end tells whether one came or went meanwhile.
    const auto before = ProvenCopy::identityAt(folder, documentName);
    std::string text;
    bool passing = false;
    if (before) {
        // A document too large or unreadable is a document all the same: one that cannot be
        // proven, which Replace refuses.
        if (const auto document = found(held, folder, documentName, &text, documentLimit)) {
            passing = held.reads[documentName].identity != before;
            auto read = std::move(held.reads[documentName]);
            held = ofDocument(text);
            held.documentFile = document;
            held.reads[documentName] = std::move(read);
        } else {
            held.document = true;
        }
    }
    const bool ours = held.readable && held.runId == run.id;
    std::vector<std::string> names;
    std::vector<StagingLook> stagings;
    for (const auto& name : namesIn(folder)) {
        if (Support::TemporaryName::isOurs(name)) {
            struct stat entry {};
            if (name == own || ::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;
            held.strangers.push_back({name, entry.st_uid});
            // Entered only where the engineer's records name it as a temporary of theirs.
            if (std::any_of(known.begin(), known.end(), [&](const PlacementRecord& record) {
                    return !record.archive && record.staging == name;
                }))
                if (auto look = lookInStaging(folder, name)) stagings.push_back(std::move(*look));
        } else if (name != lockName && !(name == documentName && held.document)) {
            names.push_back(name);
        }
    }
    // Prints first: a receipt document goes with the print it speaks for.
    std::map<std::string, std::string> printDigests; // of prints found replaced or present
    std::set<std::string> judged;
    const auto bringing = [&](const std::string& name, const std::string& digest) {
        const auto it = brought.find(name);
        return it != brought.end() && it->second == digest;
    };
    // The sizes this run's receipts give its prints: a file of another size is not read as one.
    std::map<std::string, std::int64_t> runSizes;
    for (const auto& receipt : run.receipts)
        if (const auto name = ProvenCopy::deliveredName(receipt.file)) runSizes[*name] = receipt.bytes;
    const auto sizeOf = [](const std::map<std::string, std::int64_t>& sizes, const std::string& name) {
        const auto it = sizes.find(name);
        return it == sizes.end() ? std::int64_t{0} : it->second;
    };
    for (const auto& name : names) {
        if (name.ends_with(receiptSuffix)) continue;
        const auto listed = held.readable ? held.digests.find(name) : held.digests.end();
        if (listed == held.digests.end() && !brought.count(name)) continue;
        // A size only ever spares a read, it never proves anything.
        std::vector<std::int64_t> sizes;
        if (listed != held.digests.end()) sizes.push_back(sizeOf(held.sizes, name));
        if (brought.count(name)) sizes.push_back(sizeOf(runSizes, name));
        if (!maySize(folder, name, sizes)) continue;
        const auto file = found(held, folder, name);
        if (!file) continue;
        const bool provenByDocument = !ours && listed != held.digests.end() && listed->second == file->sha256;
        // A print of the found delivery is what Replace takes away, even where this delivery
        // brings the very same bytes back.
        if (provenByDocument) held.proven.push_back(name);
        if (bringing(name, file->sha256))
            held.present.push_back(name);
        else if (provenByDocument)
            held.replaced.push_back(*file);
        else
            continue;
        printDigests[name] = file->sha256;
        judged.insert(name);
    }
    // A receipt document goes with its print when it names that print's digest; one that does
    // not (edited, or another file's) is someone's.
    for (const auto& name : names) {
        if (!name.ends_with(receiptSuffix)) continue;
        const auto print = printDigests.find(printOf(name));
        if (print == printDigests.end()) continue;
        std::string receipt;
        const auto file = found(held, folder, name, &receipt, receiptLimit);
        if (!file || receipt.find(print->second) == std::string::npos) continue;
        if (bringing(name, file->sha256))
            held.present.push_back(name);
        else
            held.replaced.push_back(*file);
        judged.insert(name);
    }
    judgeKnown(held, folder, names, judged, stagings, known);
    std::map<std::string, std::string> runs;
    for (const auto& receipt : run.receipts)
        if (const auto name = ProvenCopy::deliveredName(receipt.file)) runs[*name] = receipt.sha256;
    for (const auto& name : names) {
        if (judged.count(name)) continue;
        held.kept.push_back(name);
        const bool inTheWay = brought.count(name) || name == documentName;
        if (inTheWay) held.clashing.push_back(name);
        if (leftByDesktop(name) && !inTheWay) continue;
        const bool receipt = name.ends_with(receiptSuffix);
        const std::string print = receipt ? printOf(name) : name;
        // Named as a print of ours and its receipt document are by anyone who copies them: words only.
        if (receipt || std::binary_search(names.begin(), names.end(), name + receiptSuffix))
            held.lookAlikes.push_back(name);
        // This run's own print, with its bytes, and its receipt document are no one else's.
        if (const auto own = runs.find(print); own == runs.end() || !maySize(folder, print, {sizeOf(runSizes, print)}) ||
                                               ProvenCopy::digestAt(folder, print) != own->second)
            ++held.foreign;
    }
    // Every delivery takes the document there away before it places a file and puts its own in
    // last, each a rename that changes the entry: one that came or went while the place was read
    // shows that what was seen was passing. Only words of the question hang on it; the judgement
    // under the hold proves the place again by its bytes.
    const auto after = ProvenCopy::identityAt(folder, documentName);
    if (passing || after != before) {
        // A sync client re-saving the same bytes, touching the document or setting an attribute on
        // it changes its entry, not the delivery: only other bytes, or one come or gone, are passing.
        const auto now = after && before ? ProvenCopy::digestAt(folder, documentName) : std::nullopt;
        held.underWay = !now || !held.documentFile || *now != held.documentFile->sha256;
    }
    return held;
}

std::string PlaceJudgement::setAsideWords(const std::string& folder, const std::optional<std::string>& holds) {
    return "'" + folder + "' was set aside by an earlier Tessaly during a Replace that was stopped" +
           (holds ? " and holds " + *holds : std::string()) +
           "; it may hold a client's originals. Tessaly leaves it as it is: look through it and remove it by hand";
}

bool PlaceJudgement::sameDelivery(const PlaceJudgement& other) const {
    const auto sorted = [](std::vector<Found> files) {
        std::sort(files.begin(), files.end(), [](const Found& a, const Found& b) { return a.name < b.name; });
        return files;
    };
    return document == other.document && readable == other.readable && runId == other.runId &&
           digests == other.digests && sorted(replaced) == sorted(other.replaced) && leftStaging == other.leftStaging &&
           (documentFile ? documentFile->sha256 : "") == (other.documentFile ? other.documentFile->sha256 : "");
}

std::optional<PlaceJudgement> PlaceJudgement::ofFolder(const fs::path& path, bool follow, const PrintRun& run,
                                                       const std::map<std::string, std::string>& brought,
                                                       const std::string& own, const std::vector<PlacementRecord>& known) {
    const Support::FileDescriptor folder(
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
    if (!folder.valid()) return std::nullopt;
    return ofFolder(folder.get(), run, brought, own, known);
}

std::optional<PlaceJudgement> PlaceJudgement::ofArchive(const fs::path& archive, const std::string& top) {
    const Support::FileDescriptor folder(::open(archive.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return std::nullopt;
    return ofArchive(folder.get(), archive.filename().string(), top);
}

std::optional<PlaceJudgement> PlaceJudgement::ofArchive(int folder, const std::string& name, const std::string& top) {
    struct stat facts {};
    // Anything but a file there is no delivery: taking its name fails and says why.
    if (::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
    PlaceJudgement held;
    held.document = true;
    const Support::FileDescriptor in(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!in.valid() || ::fstat(in.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) return held;
    if (const auto document = ZipArchiver::readEntry(in.get(), top + "/" + documentName, documentLimit)) {
        held = ofDocument(*document);
        if (held.readable) held.proven = {name};
    }
    if (const auto digest = ProvenCopy::digestAt(folder, name)) held.documentFile = Found{name, *digest};
    return held;
}

} // namespace TessalyCore
