#include "core/delivery/DriveIdentity.hpp"

#include "support/files/FileDescriptor.hpp"

#include <blkid/blkid.h>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace TessalyCore {
namespace {

// Undoes the kernel's "\040" and the like in a field of its mount table.
std::string unescaped(const std::string& field) {
    std::string plain;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            plain += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            plain += field[i];
        }
    }
    return plain;
}

// A mount of the kernel's own table: the folder it is on, the kind of file system it says, and
// what was mounted there (a device's path, or a name of the file system's own: a FUSE share's
// "user@host:/folder", a network share's "//server/share").
struct Mount {
    std::string folder;
    std::string kind;
    std::string source;
};

std::optional<Mount> mountIn(std::string_view table, std::uint64_t id) {
    std::istringstream lines{std::string(table)};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::uint64_t mountId = 0, parent = 0;
        std::string numbers, root, folder;
        if (!(fields >> mountId >> parent >> numbers >> root >> folder) || mountId != id) continue;
        Mount mount{unescaped(folder), {}, {}};
        // Optional fields, then " - " with the file system's kind and the source.
        for (std::string field; fields >> field;)
            if (field == "-") {
                fields >> mount.kind >> mount.source;
                mount.kind = unescaped(mount.kind);
                mount.source = unescaped(mount.source);
                break;
            }
        return mount;
    }
    return std::nullopt;
}

std::string mountTable() {
    std::ifstream table("/proc/self/mountinfo");
    std::ostringstream text;
    text << table.rdbuf();
    return text.str();
}

// The serial number a FAT, exFAT or NTFS volume carries in its boot sector, as hex; empty where
// the device does not read (most users may not read a disk) or holds none of those. File systems
// served through FUSE give no id of their own, and a drive mounted again comes back on another
// device number: its serial still tells it.
std::string volumeSerial(const std::string& source) {
    // Whoever mounted it named the source: only a block device is opened, never a character
    // device whose opening does something.
    struct stat facts {};
    if (!source.starts_with("/dev/") || ::stat(source.c_str(), &facts) != 0 || !S_ISBLK(facts.st_mode)) return {};
    const Support::FileDescriptor device(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!device.valid() || ::fstat(device.get(), &facts) != 0 || !S_ISBLK(facts.st_mode)) return {};
    unsigned char sector[512];
    if (!device.valid() || ::pread(device.get(), sector, sizeof sector, 0) != static_cast<ssize_t>(sizeof sector) ||
        sector[510] != 0x55 || sector[511] != 0xAA)
        return {};
    const auto hex = [&](std::size_t at, std::size_t size) {
        std::string text;
        for (std::size_t i = size; i-- > 0;)
            text += fmt::format("{:02x}", sector[at + i]);
        return text;
    };
    const std::string_view name(reinterpret_cast<const char*>(sector) + 3, 8);
    if (name == "EXFAT   ") return "exfat-" + hex(100, 4);
    if (name == "NTFS    ") return "ntfs-" + hex(72, 8);
    if (std::string_view(reinterpret_cast<const char*>(sector) + 82, 5) == "FAT32") return "fat-" + hex(67, 4);
    if (std::string_view(reinterpret_cast<const char*>(sector) + 54, 3) == "FAT") return "fat-" + hex(39, 4);
    return {};
}

// What a copy of the drive made file by file does not share: the UUID its file system carries (a
// FAT, exFAT or NTFS volume's serial), read from the block device `source`, or, where the device
// does not read, the name the system gives it in /dev/disk/by-uuid. Empty where neither tells.
std::string volumeOf(const std::string& source) {
    struct stat facts {};
    if (!source.starts_with("/dev/") || ::stat(source.c_str(), &facts) != 0 || !S_ISBLK(facts.st_mode)) return {};
    const dev_t device = facts.st_rdev;
    const Support::FileDescriptor opened(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (opened.valid() && ::fstat(opened.get(), &facts) == 0 && S_ISBLK(facts.st_mode) && facts.st_rdev == device)
        if (const blkid_probe probe = blkid_new_probe()) {
            std::string uuid;
            const char* value = nullptr;
            if (blkid_probe_set_device(probe, opened.get(), 0, 0) == 0 &&
                blkid_probe_enable_superblocks(probe, 1) == 0 &&
                blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID) == 0 && blkid_do_safeprobe(probe) == 0 &&
                blkid_probe_lookup_value(probe, "UUID", &value, nullptr) == 0 && value)
                uuid = value;
            blkid_free_probe(probe);
            if (!uuid.empty()) return uuid;
        }
    const Support::FileDescriptor named(::open("/dev/disk/by-uuid", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!named.valid()) return {};
    for (const auto& name : Support::FileDescriptor::namesIn(named.get()))
        if (struct stat link {}; ::fstatat(named.get(), name.c_str(), &link, 0) == 0 && S_ISBLK(link.st_mode) &&
                                 link.st_rdev == device)
            return name;
    return {};
}

// The kind of file system a drive's `fileSystem` names (the text before ':'), and its id.
std::string kindOf(const std::string& fileSystem) {
    return fileSystem.substr(0, fileSystem.find(':'));
}
std::string idOf(const std::string& fileSystem) {
    const auto colon = fileSystem.find(':');
    return colon == std::string::npos ? std::string() : fileSystem.substr(colon + 1);
}

} // namespace

std::optional<DriveIdentity::Drive> DriveIdentity::driveAt(int folder) {
    struct stat facts {};
    if (::fstat(folder, &facts) != 0) return std::nullopt;
    Told told{major(facts.st_dev), minor(facts.st_dev)};
    struct statx mountFacts {};
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &mountFacts) == 0 && (mountFacts.stx_mask & STATX_MNT_ID))
        told.mount = mountFacts.stx_mnt_id;
    struct statfs system {};
    if (::fstatfs(folder, &system) == 0) {
        told.kind = static_cast<std::uint64_t>(system.f_type);
        static_assert(sizeof told.id == sizeof system.f_fsid);
        std::memcpy(told.id, &system.f_fsid, sizeof told.id);
    }
    return driveFrom(told, told.mount ? mountTable() : std::string(), &volumeOf, &volumeSerial);
}

DriveIdentity::Drive DriveIdentity::driveFrom(const Told& told, std::string_view table, const Reader& volume,
                                              const Reader& serial) {
    Drive drive{fmt::format("{}:{}", told.major, told.minor)};
    const std::optional<Mount> mount = told.mount ? mountIn(table, *told.mount) : std::nullopt;
    if (mount) {
        drive.mount = mount->folder;
        drive.volume = volume(mount->source);
    }
    if (told.kind) {
        std::string own;
        if (told.id[0] != 0 || told.id[1] != 0)
            own = fmt::format("{:08x}{:08x}", static_cast<unsigned>(told.id[0]), static_cast<unsigned>(told.id[1]));
        else if (mount)
            own = serial(mount->source);
        drive.fileSystem = fmt::format("{:x}:{}", static_cast<unsigned long>(*told.kind), own);
        // Nothing of its own tells it (a FUSE or network share): its device number is the system's
        // at this mount and changes at the next, so what the mount table lists stays: the kind and
        // the source it was mounted from.
        if (own.empty() && drive.volume.empty() && mount && !mount->source.empty())
            drive.source = mount->kind + " " + mount->source;
    }
    return drive;
}

bool DriveIdentity::sameDrive(const Drive& then, const Drive& now) {
    // A record of an earlier version may name no kind.
    if (then.mount.empty() || then.mount != now.mount ||
        (!kindOf(then.fileSystem).empty() && kindOf(then.fileSystem) != kindOf(now.fileSystem)))
        return false;
    // What a copy does not share decides wherever the record has it: a backup drive plugged in
    // where the drive was may come on its very device.
    if (!then.volume.empty()) return then.volume == now.volume;
    // A record of an earlier version, or a drive the system tells no UUID of: its file system's
    // id (a FAT or exFAT serial where the system gives none), else its device.
    if (!idOf(then.fileSystem).empty()) return then.fileSystem == now.fileSystem;
    // Told by nothing of its own: by what its mount lists, which stays across mounts. A record of
    // an earlier version names its device alone.
    if (!then.source.empty()) return then.source == now.source;
    return then.device == now.device;
}

std::string DriveIdentity::named(const Drive& drive) {
    if (!drive.volume.empty()) return fmt::format("the file system {}", drive.volume);
    if (const auto id = idOf(drive.fileSystem); !id.empty()) return fmt::format("the file system with the id {}", id);
    if (!drive.source.empty()) return fmt::format("the mount of '{}'", drive.source);
    return fmt::format("the drive on device {}", drive.device);
}

} // namespace TessalyCore
