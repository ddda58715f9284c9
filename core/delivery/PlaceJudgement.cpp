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

std::string printOf(const std::string& receiptName) {
    return receiptName.substr(0, receiptName.size() - std::string_view(PlaceJudgement::receiptSuffix).size());
}

// The receipt a receipt document of ours holds, for the print named `print`: none for anything
// else (another format, another print's receipt).
std::optional<PrintReceipt> receiptIn(const std::string& text, const std::string& print) {
    const auto front = KeloDocText::frontmatterOf(text);
    const auto type = front.find("type");
    if (type == front.end() || type->second != "receipt") return std::nullopt;
    const auto data = KeloDocText::dataBlockOf(text, "json");
    if (!data) return std::nullopt;
    try {
        auto receipt = PrintReceipt::fromJSON(Support::StrictJSON::parse(*data, documentDepth));
        if (ProvenCopy::deliveredName(receipt.file) != print) return std::nullopt;
        return receipt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What documents of ours say a print is: by its name, each set of bytes one of them certifies,
// with its print time and the run of a delivery document naming it.
struct Certified {
    std::string printedAt, runId, startedAt;
};
using Certificates = std::map<std::pair<std::string, std::string>, Certified>;

void certify(Certificates& certificates, const std::string& print, const std::string& sha256, Certified what) {
    auto& known = certificates[{print, sha256}];
    if (known.printedAt.empty()) known.printedAt = what.printedAt;
    if (known.runId.empty()) {
        known.runId = what.runId;
        known.startedAt = what.startedAt;
    }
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

// Sorts out, among `names` that no document there accounts for (those not `judged`), and the
// staging folders `stagings` no record names, what a delivery of ours left: a print whose bytes a
// receipt document of ours certifies (there, or in such a folder), such a receipt document, and a
// staging folder holding nothing but files proven so. The client's own files stay as they are.
void judgeLeft(PlaceJudgement& held, int folder, const std::vector<std::string>& names, std::set<std::string>& judged,
               std::vector<StagingLook>& stagings) {
    Certificates certificates;
    std::map<std::string, std::pair<PlaceJudgement::Found, PrintReceipt>> receipts; // in the place
    for (const auto& name : names) {
        if (judged.count(name) || !name.ends_with(PlaceJudgement::receiptSuffix)) continue;
        std::string text;
        const auto file = found(held, folder, name, &text, receiptLimit);
        if (!file) continue;
        if (auto receipt = receiptIn(text, printOf(name))) {
            certify(certificates, printOf(name), receipt->sha256, {receipt->printedAt, "", ""});
            receipts.emplace(name, std::make_pair(*file, std::move(*receipt)));
        }
    }
    for (auto& staging : stagings) {
        for (const auto& [key, text] : staging.texts) {
            const std::string name = key.substr(key.find('/') + 1);
            if (name == PlaceJudgement::documentName) {
                const auto document = PlaceJudgement::ofDocument(text);
                if (!document.readable) continue;
                for (const auto& [print, digest] : document.digests)
                    certify(certificates, print, digest, {"", document.runId, document.startedAt});
                // The run it was bringing, where its own document waits in "in".
                if (staging.left.runId.empty() || key.starts_with("in/")) {
                    staging.left.runId = document.runId;
                    staging.left.startedAt = document.startedAt;
                }
            } else if (const auto receipt = receiptIn(text, printOf(name))) {
                certify(certificates, printOf(name), receipt->sha256, {receipt->printedAt, "", ""});
            }
        }
    }
    // A print is read only where a document of ours names its name: a client's file is never read.
    const auto named = [&](const std::string& print) {
        const auto at = certificates.lower_bound({print, ""});
        return at != certificates.end() && at->first.first == print;
    };
    std::set<std::pair<std::string, std::string>> leftPrints; // the prints proven ours, anywhere
    for (const auto& name : names) {
        if (judged.count(name) || name.ends_with(PlaceJudgement::receiptSuffix) || !named(name)) continue;
        const auto file = found(held, folder, name);
        if (!file) continue;
        const auto certified = certificates.find({name, file->sha256});
        if (certified == certificates.end()) continue;
        // One the document there names with these bytes is accounted for: its delivery's.
        if (const auto listed = held.digests.find(name);
            held.readable && listed != held.digests.end() && listed->second == file->sha256)
            continue;
        const auto& what = certified->second;
        held.leftovers.push_back({name, what.printedAt, what.runId, what.startedAt});
        held.replaced.push_back(*file);
        held.proven.push_back(name);
        judged.insert(name);
        leftPrints.insert({name, file->sha256});
    }
    for (auto& staging : stagings) {
        bool proven = staging.whole, holdsPrint = false;
        std::vector<std::pair<std::string, std::string>> prints;
        for (const auto& [sub, files] : staging.left.files)
            for (const auto& file : files) {
                const auto text = staging.texts.find(sub + "/" + file.name);
                if (file.name == PlaceJudgement::documentName) {
                    proven = proven && PlaceJudgement::ofDocument(text->second).readable;
                } else if (file.name.ends_with(PlaceJudgement::receiptSuffix)) {
                    proven = proven && receiptIn(text->second, printOf(file.name)).has_value();
                } else if (certificates.count({file.name, file.sha256})) {
                    holdsPrint = true;
                    prints.emplace_back(file.name, file.sha256);
                } else {
                    proven = false;
                }
            }
        if (proven) {
            leftPrints.insert(prints.begin(), prints.end());
            held.leftStaging.push_back(std::move(staging.left));
        } else if (holdsPrint) {
            held.stagingWithPrints.push_back(staging.left.name);
        }
    }
    // A receipt document of ours goes with its print where that print is ours and left, here or
    // in a staging folder: never beside a print it does not certify.
    for (const auto& [name, receipt] : receipts) {
        if (!leftPrints.count({printOf(name), receipt.second.sha256})) continue;
        held.replaced.push_back(receipt.first);
        judged.insert(name);
    }
}

std::string timeText(const std::string& internetDateTime) {
    const auto time = Support::parseInternetDateTime(internetDateTime);
    return time ? RunFolder::name(*time) : internetDateTime;
}

} // namespace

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
                if (const auto name = ProvenCopy::deliveredName(receipt.file)) held.digests[*name] = receipt.sha256;
            return held;
        } catch (const std::exception&) {
        }
    }
    const auto front = KeloDocText::frontmatterOf(text);
    if (const auto run = front.find("run"); run != front.end()) held.runId = run->second;
    return held;
}

PlaceJudgement PlaceJudgement::ofFolder(int folder, const PrintRun& run, const std::map<std::string, std::string>& brought,
                                       const std::string& own) {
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
            if (Support::TemporaryName::isOurs(name, PlaceJudgement::stagingKind))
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
    for (const auto& name : names) {
        if (name.ends_with(receiptSuffix)) continue;
        const auto listed = held.readable ? held.digests.find(name) : held.digests.end();
        if (listed == held.digests.end() && !brought.count(name)) continue;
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
    judgeLeft(held, folder, names, judged, stagings);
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
        // This run's own print, with its bytes, and its receipt document are no one else's.
        if (const auto own = runs.find(print); own == runs.end() || ProvenCopy::digestAt(folder, print) != own->second)
            ++held.foreign;
    }
    // Every delivery takes the document there away before it places a file and puts its own in
    // last, each a rename that changes the entry: one that came or went while the place was read
    // shows that what was seen was passing. Only words of the question hang on it; the judgement
    // under the hold proves the place again by its bytes.
    held.underWay = passing || ProvenCopy::identityAt(folder, documentName) != before;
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
                                                       const std::string& own) {
    const Support::FileDescriptor folder(
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
    if (!folder.valid()) return std::nullopt;
    return ofFolder(folder.get(), run, brought, own);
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
