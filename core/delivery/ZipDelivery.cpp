#include "core/delivery/ZipDelivery.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/FolderWalk.hpp"
#include "core/delivery/ProvenCopy.hpp"
#include "core/delivery/ZipArchiver.hpp"
#include "core/delivery/ZipStaging.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/PrivateFolder.hpp"
#include "support/files/TemporaryName.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

using Support::FileDescriptor;

[[noreturn]] void failAt(std::string_view what, const fs::path& path, int error) {
    throw DeliveryError::fileSystem(fmt::format("cannot {} '{}': {}", what, path.string(), std::strerror(error)));
}

// Copies the packed archive to the new file `name` in the folder open as `folder`, the owner's
// alone until it is whole and synced, then shared as any new file is; proven as it is read.
void copyBeside(const fs::path& packed, const std::string& digest, int folder, const std::string& name,
                const fs::path& shown) {
    const FileDescriptor out(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) failAt("create", shown, errno);
    PrintReceipt source;
    source.file = packed.filename().string();
    source.path = packed.string();
    source.sha256 = digest;
    try {
        ProvenCopy::stream(source, [&](std::string_view chunk) {
            while (!chunk.empty()) {
                const ssize_t put = ::write(out.get(), chunk.data(), chunk.size());
                if (put < 0 && errno == EINTR) continue;
                if (put < 0) failAt("create", shown, errno);
                chunk.remove_prefix(static_cast<std::size_t>(put));
            }
        });
        ::fchmod(out.get(), 0666 & ~static_cast<mode_t>(Support::creationMask()));
        if (::fsync(out.get()) != 0) failAt("create", shown, errno);
    } catch (...) {
        ::unlinkat(folder, name.c_str(), 0);
        throw;
    }
}

} // namespace

std::optional<PlaceJudgement> ZipDelivery::judge(const fs::path& archive, const std::string& top) {
    struct stat facts {};
    // Anything but a file there is no delivery: taking its name fails and says why.
    if (::lstat(archive.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
    PlaceJudgement held;
    held.document = true;
    const FileDescriptor in(::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!in.valid() || ::fstat(in.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) return held;
    if (const auto document =
            ZipArchiver::readEntry(in.get(), top + "/" + PlaceJudgement::documentName, PlaceJudgement::documentLimit)) {
        held = PlaceJudgement::ofDocument(*document);
        if (held.readable) held.proven = {archive.filename().string()};
    }
    const FileDescriptor folder(::open(archive.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid())
        if (const auto digest = ProvenCopy::digestAt(folder.get(), archive.filename().string()))
            held.documentFile = PlaceJudgement::Found{archive.filename().string(), *digest};
    return held;
}

ZipDelivery::Result ZipDelivery::carry(const PrintRun& run, const std::vector<PrintReceipt>& receipts,
                                       const std::vector<PrintReceipt>& portable, const DeliveryPlan& plan,
                                       DeliveryPlan::Clash clash, const DeliveryLedger& ledger) {
    Result result;
    // Chosen before anything is packed: a choice refused costs nothing.
    const fs::path where =
        plan.interrupted ? plan.site.place : plan.choose(run, clash, {}).where;
    const std::string name = where.filename().string();
    // Packed first, in this user's private folder: nothing reaches the place until it is whole.
    ZipStaging::removeLeftovers();
    const ZipStaging staging;
    const fs::path content = staging.path() / plan.site.top;
    std::error_code made;
    fs::create_directories(content, made);
    if (made) failAt("create the folder", content, made.value());
    const FileDescriptor folder(::open(content.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) failAt("create the folder", content, errno);
    for (std::size_t i = 0; i < receipts.size(); ++i) {
        const std::string print = *ProvenCopy::deliveredName(receipts[i].file);
        ProvenCopy::copy(receipts[i], folder.get(), print, print);
        try {
            if (ProvenCopy::writeNew(folder.get(), print + PlaceJudgement::receiptSuffix,
                                     portable[i].receiptDocument()) != 0)
                result.without.push_back(print);
        } catch (const std::exception&) {
            result.without.push_back(print);
        }
    }
    if (const int error =
            ProvenCopy::writeNew(folder.get(), PlaceJudgement::documentName, run.deliveryDocument(std::nullopt, "")))
        failAt("write", PlaceJudgement::documentName, error);
    const fs::path packed = staging.path() / (name + ".packed");
    ZipArchiver::pack(content, packed);

    auto taken = plan.take(run, clash, {}, ledger);
    result.lines = std::move(taken.lines);
    const DeliveryPlan::Choice& choice = taken.choice;
    const auto& now = taken.now;
    if (choice.where != where) throw DeliveryError::placeTaken(where.string());

    std::error_code error;
    fs::create_directories(where.parent_path(), error);
    const FileDescriptor root(::open(where.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) failAt("create the folder", where.parent_path(), errno);
    PlacementRecord record;
    record.place = where.string();
    record.root = where.parent_path().string();
    record.runId = run.id;
    record.archive = true;
    record.staging = Support::TemporaryName::make("delivering");
    const std::string oldDigest = now && now->documentFile ? now->documentFile->sha256 : "";
    if (!oldDigest.empty()) {
        record.replaced = {{name, oldDigest}};
        record.replacedRunId = now->runId;
    }
    // The archive's digest is known before its copy starts: the record names the temporary
    // beside the place, and the bytes it may hold.
    {
        const FileDescriptor packedFolder(::open(staging.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        record.placed = {{name, ProvenCopy::digestAt(packedFolder.get(), packed.filename().string()).value_or("")}};
    }
    record.document = record.placed.front();
    ledger.write(record);
    const auto forget = [&] {
        if (ProvenCopy::digestAt(root.get(), record.staging) == record.placed.front().sha256)
            ::unlinkat(root.get(), record.staging.c_str(), 0);
        ledger.remove(record.place);
    };
    try {
        copyBeside(packed, record.placed.front().sha256, root.get(), record.staging, where);
    } catch (...) {
        ledger.remove(record.place);
        throw;
    }
    if (!now) {
        if (const int failure = FolderWalk::renameFree(root.get(), record.staging, root.get(), name)) {
            forget();
            if (failure == EEXIST) {
                // A folder standing there was never an archive's to take.
                if (struct stat facts {}; ::fstatat(root.get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 &&
                                          S_ISDIR(facts.st_mode))
                    throw DeliveryError::zipFailed(
                        fmt::format("cannot replace '{}': {}", where.string(), std::strerror(EISDIR)));
                const auto came = judge(where, plan.site.top);
                if (came && came->readable) throw DeliveryError::placeTaken(where.string());
                throw DeliveryError::placeBlocked(where.string());
            }
            failAt("create", where, failure);
        }
    } else if (::renameat2(root.get(), record.staging.c_str(), root.get(), name.c_str(), RENAME_EXCHANGE) == 0) {
        // What came out must be the archive judged, by its bytes; anything else goes back.
        if (ProvenCopy::digestAt(root.get(), record.staging) != oldDigest) {
            ::renameat2(root.get(), record.staging.c_str(), root.get(), name.c_str(), RENAME_EXCHANGE);
            forget();
            if (const auto came = judge(where, plan.site.top); came && !came->readable)
                throw DeliveryError::placeBlocked(where.string());
            throw DeliveryError::placeTaken(where.string());
        }
        ::unlinkat(root.get(), record.staging.c_str(), 0);
    } else if (FolderWalk::driveCannot(errno)) {
        // A drive that cannot swap two names: one rename over the archive judged again.
        if (ProvenCopy::digestAt(root.get(), name) != oldDigest ||
            ::renameat(root.get(), record.staging.c_str(), root.get(), name.c_str()) != 0) {
            forget();
            throw DeliveryError::placeTaken(where.string());
        }
    } else {
        const int failure = errno;
        forget();
        failAt("replace", where, failure);
    }
    ::fsync(root.get());
    ledger.remove(record.place);
    result.path = where.string();
    if (choice.replacing) result.replaced = DeliveryRecord::Replaced{now->runId, where.string()};
    return result;
}

} // namespace TessalyCore
