#pragma once

#include "core/delivery/StagingFolder.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// Puts a folder delivery built whole in a staging folder at its place, in a folder others write
/// in while it runs (synced, shared), relative to directory descriptors (FolderWalk). Nothing
/// found there is lost: what the delivery moves aside is taken apart entry by entry afterwards,
/// and only what the replaced delivery proves (by SHA-256) or what the new folder holds as the
/// very file (or the same bytes under the same name) is removed; everything else goes back, and
/// what finds its name taken by a delivered file is kept beside under a name that says so
/// (keptBeside()). A folder moved aside is removed only when empty, never with what is in it.
/// One thread; failures throw DeliveryError::fileSystem naming the place and the reason.
class FolderPlacement {
public:
    /// What proves a file in a replaced delivery to be that delivery's: its prints' SHA-256 by
    /// name, as its delivery document lists them, and the SHA-256 of the document itself.
    struct Proof {
        std::map<std::string, std::string> prints;
        std::optional<std::string> document;
        /// The delivery document in the folder open as `folder`, read within a size cap and never
        /// through a link; nothing proven when there is none or it does not read.
        static Proof of(int folder);
    };

    /// The place `name` in the folder open as `parent`, whose path is `shownParent`.
    FolderPlacement(int parent, std::filesystem::path shownParent, std::string name);

    /// Renames the staging folder (made in the parent) to the place, where nothing is, never over
    /// anything that appeared meanwhile.
    void intoFreePlace(StagingFolder& staging);

    /// Exchanges the place (open as `place`) for the staging folder, after giving the staging
    /// folder what the place keeps (`kept`, names in it: second links, or copies where the drive
    /// makes no links), then takes the old folder apart by `proof`.
    void replacing(StagingFolder& staging, int place, const std::vector<std::string>& kept, const Proof& proof);

    /// For a place that cannot be swapped (the root itself: a mount point, a link): file by
    /// file. Each of `names` in the staging folder (the prints and their receipt documents, then
    /// "delivery.kelo", which goes last) is renamed in where nothing is, whatever stood under its
    /// name and `going` (files of the replaced delivery the new one does not bring) moved aside
    /// first; what was moved aside is then taken apart by `proof`.
    void fileByFile(StagingFolder& staging, const std::vector<std::string>& names,
                    const std::vector<std::string>& going, const Proof& proof);

    /// What was kept beside a delivered file under another name, as paths.
    const std::vector<std::string>& keptBeside() const { return keptBeside_; }

    /// What killed or failed deliveries left in `folder` (not below it): a delivery moved aside is
    /// put back where its place is free, and otherwise taken apart by the proof its own delivery
    /// document gives; then Support::removeInterruptedWrites. Given `mayReturnTo`, a delivery moved
    /// aside is settled only where it says yes to its place (the full path of the folder it came
    /// from, or `folder` itself for one delivered into it file by file), and stays as it is
    /// elsewhere. For the app's start and each delivery before it judges a place; never throws.
    /// Returns how many leftovers went.
    static std::size_t removeLeftovers(const std::filesystem::path& folder,
                                       const std::function<bool(const std::filesystem::path& place)>& mayReturnTo = {});

private:
    int parent_;
    std::filesystem::path shownParent_;
    std::string name_;
    std::vector<std::string> keptBeside_;
};

} // namespace TessalyCore
