#include "core/delivery/DeliveryEngine.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "support/files/HomePath.hpp"
#include "core/sheet/Naming.hpp"
#include "core/print/RecordError.hpp"
#include "core/print/SHA256.hpp"
#include "core/delivery/ZipArchiver.hpp"
#include "core/delivery/ZipStaging.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/errors/SupportError.hpp"
#include "support/text/Text.hpp"
#include "support/ids/UUID.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

[[noreturn]] void fileSystemFailure(std::string_view what, const fs::path& path,
                                    const std::error_code& error) {
    throw DeliveryError::fileSystem(
        fmt::format("cannot {} '{}': {}", what, path.string(), error.message()));
}

// A piece of a path must stay one folder level: "." or ".." (or nothing) would climb out of
// the destination, a "/" would add levels.
std::string pathPiece(std::string piece) {
    for (char& c : piece)
        if (c == '/' || c == '\0') c = '_';
    if (piece.empty() || piece == "." || piece == "..") return "_";
    return piece;
}

fs::path safeRelativeFolder(const std::string& relative) {
    fs::path folder;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        if (end > start) folder /= pathPiece(relative.substr(start, end - start));
        start = end + 1;
    }
    return folder;
}

// Only the last component of a stored `file` names the delivered copy, so a hand-edited run
// file cannot write outside the content folder.
std::optional<std::string> deliveredName(const std::string& file) {
    if (file.find('\0') != std::string::npos) return std::nullopt;
    const std::string name = fs::path(file).filename().string();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

std::vector<PrintReceipt> selected(const PrintRun& run, bool includeFailed) {
    std::vector<PrintReceipt> chosen;
    for (const auto& receipt : run.receipts)
        if (includeFailed || receipt.verdict.pass) chosen.push_back(receipt);
    if (chosen.empty()) throw DeliveryError::nothingPassed();
    return chosen;
}

void createFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) fileSystemFailure("create the folder", folder, error);
}

void writeDocument(const fs::path& path, std::string_view text) {
    try {
        Support::writeFileAtomically(path, text);
    } catch (const Support::SupportError& error) {
        // The writer names the file alone; the engineer is told the whole path, as for the
        // engine's own failures.
        std::string message = error.description();
        const std::string name = "'" + path.filename().string() + "'";
        if (const auto at = message.find(name); at != std::string::npos)
            message.replace(at, name.size(), "'" + path.string() + "'");
        throw DeliveryError::fileSystem(message);
    }
}

// A receipt document is a courtesy next to the copy; the print itself is what counts.
void writeReceiptDocument(const PrintReceipt& receipt, const fs::path& copy) {
    try {
        Support::writeFileAtomically(copy.string() + ".receipt.kelo", receipt.receiptDocument());
    } catch (const std::exception&) {
    }
}

void syncPath(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Copies under a temporary name and renames over the target, so a reader (or a kill) sees
// the old copy or the whole new one.
void copyAtomically(const fs::path& source, const fs::path& target) {
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(target, error))) {
        fs::remove(target, error);
        if (error) fileSystemFailure("replace", target, error);
    }
    const fs::path partial =
        target.parent_path() / fmt::format(".{}.{}", target.filename().string(), Support::newUUID());
    fs::copy_file(source, partial, fs::copy_options::overwrite_existing, error);
    if (error) {
        fs::remove(partial, error);
        fileSystemFailure("copy", target, error);
    }
    syncPath(partial);
    fs::rename(partial, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        fileSystemFailure("copy", target, error);
    }
}

std::string firstCharacters(const std::string& text, std::size_t count) {
    return Support::Text::graphemePrefix(text, count);
}

} // namespace

void DeliveryEngine::verify(const std::vector<PrintReceipt>& receipts) {
    for (const auto& receipt : receipts) {
        std::error_code error;
        if (!deliveredName(receipt.file) || !fs::exists(receipt.path, error))
            throw DeliveryError::missing(receipt.file);
        std::string digest;
        try {
            digest = SHA256::hexOfFile(receipt.path);
        } catch (const RecordError& failure) {
            throw DeliveryError::fileSystem(failure.description());
        }
        if (digest != receipt.sha256) throw DeliveryError::hashMismatch(receipt.file);
    }
}

std::vector<std::string> DeliveryEngine::deliverToFolder(const PrintRun& run, const std::string& root,
                                                         const std::string& pattern,
                                                         const NamingContext& context, bool includeFailed) {
    const auto receipts = selected(run, includeFailed);
    verify(receipts);
    const fs::path content =
        fs::path(Support::HomePath::expand(root)) / safeRelativeFolder(Naming::folder(pattern, context));
    createFolder(content);
    std::vector<std::string> paths;
    for (const auto& receipt : receipts) {
        const fs::path target = content / *deliveredName(receipt.file);
        std::error_code error;
        // Delivering into the print folder itself: the print already is the copy.
        if (!fs::equivalent(receipt.path, target, error)) copyAtomically(receipt.path, target);
        writeReceiptDocument(receipt, target);
        paths.push_back(target.string());
    }
    const fs::path document = content / "delivery.kelo";
    writeDocument(document, run.deliveryDocument(std::nullopt, ""));
    paths.push_back(document.string());
    return paths;
}

std::string DeliveryEngine::deliverToZip(const PrintRun& run, const std::string& root, bool includeFailed) {
    const auto receipts = selected(run, includeFailed);
    verify(receipts);
    // Removed however this ends; a killed delivery's folder goes at the next start.
    const ZipStaging staging(run.id);
    const std::string dated = " - " + firstCharacters(run.startedAt, 10) + ".zip";
    const std::string folderName = pathPiece(Naming::sanitize(run.session, dated.size()));
    const fs::path content = staging.path() / folderName;
    createFolder(content);
    for (const auto& receipt : receipts) {
        const fs::path target = content / *deliveredName(receipt.file);
        std::error_code error;
        fs::copy_file(receipt.path, target, fs::copy_options::overwrite_existing, error);
        if (error) fileSystemFailure("copy", target, error);
        writeReceiptDocument(receipt, target);
    }
    writeDocument(content / "delivery.kelo", run.deliveryDocument(std::nullopt, ""));
    const fs::path folder = Support::HomePath::expand(root);
    createFolder(folder);
    const fs::path archive = folder / pathPiece(folderName + dated);
    ZipArchiver::pack(content, archive);
    return archive.string();
}

std::string DeliveryEngine::masteringNote(const PrintRun& run, const SpecRow& row,
                                          const NamingContext& context, const std::string& tempo,
                                          const std::string& key, const std::string& references) {
    std::string text;
    if (!context.artist.empty()) text += context.artist + " \u2014 ";
    text += context.title;
    text += "\nFor mastering: " + row.target + "\n\n";
    for (const auto& receipt : run.receipts) {
        if (!receipt.verdict.pass) continue;
        text += receipt.file + "\n  " + receipt.summary() + "\n  sha256 " + receipt.sha256 + "\n";
    }
    if (!tempo.empty()) text += "\nTempo: " + tempo;
    if (!key.empty()) text += "\nKey: " + key;
    if (!references.empty()) text += "\nReferences: " + references;
    text += "\n\nPrint #" + firstCharacters(run.id, 8) + " \u00b7 " + firstCharacters(run.startedAt, 16) +
            " \u00b7 Pro Tools PTSL " + run.proToolsPTSL + "\n";
    if (!row.notes.empty()) text += "Row notes: " + row.notes + "\n";
    return text;
}

DeliveryEngine::Outcome DeliveryEngine::deliver(const PrintRun& run, const DeliveryDestination& destination,
                                                const NamingContext& context, bool includeFailed,
                                                CloudDelivery* cloud) {
    switch (destination.kind) {
    case DeliveryDestination::Kind::folder:
        return {deliverToFolder(run, destination.root, destination.pattern, context, includeFailed),
                std::nullopt};
    case DeliveryDestination::Kind::zip:
        return {{deliverToZip(run, destination.root, includeFailed)}, std::nullopt};
    case DeliveryDestination::Kind::cloud:
        break;
    }
    if (!cloud) throw DeliveryError::cloudUnavailable();
    const auto receipts = selected(run, includeFailed);
    verify(receipts);
    return {{}, cloud->deliver(run, receipts)};
}

} // namespace TessalyCore
