#include "core/delivery/PlaceJudgement.hpp"

#include "core/delivery/ProvenCopy.hpp"
#include "core/delivery/ZipArchiver.hpp"
#include "core/documents/KeloDocText.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/TemporaryName.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <fcntl.h>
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

} // namespace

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
    const auto before = ProvenCopy::digestAt(folder, documentName);
    std::string text;
    struct stat facts {};
    if (::fstatat(folder, documentName, &facts, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(facts.st_mode)) {
        // A document too large or unreadable is a document all the same: one that cannot be
        // proven, which Replace refuses.
        if (const auto document = found(held, folder, documentName, &text, documentLimit)) {
            held = ofDocument(text);
            held.documentFile = document;
        } else {
            held.document = true;
        }
    }
    const bool ours = held.readable && held.runId == run.id;
    std::vector<std::string> names;
    for (const auto& name : namesIn(folder)) {
        if (Support::TemporaryName::isOurs(name)) {
            struct stat entry {};
            if (name != own && ::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0)
                held.strangers.push_back({name, entry.st_uid});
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
    // last: one that came or went while the place was read shows that what was seen was passing.
    held.underWay = ProvenCopy::digestAt(folder, documentName) != before;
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
           digests == other.digests && sorted(replaced) == sorted(other.replaced) &&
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
