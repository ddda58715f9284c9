#include "platform/memory/MemoryState.hpp"

#include "platform/collaboration/MessageAttachment.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

namespace KeloAPIKit {

namespace {

// The workspace of a seed that names none.
constexpr std::string_view fallbackWorkspace = "ws";

} // namespace

MemoryState::MemoryState(MemorySeed seed, Clock now)
    : seed_(std::move(seed)), activeWorkspaceId_(fallbackWorkspace), now_(std::move(now)) {}

std::string MemoryState::nextId(std::string_view prefix) {
    std::scoped_lock lock(mutex_);
    return nextIdLocked(prefix);
}

std::string MemoryState::nextIdLocked(std::string_view prefix) {
    ++counter_;
    return std::string(prefix) + "-" + std::to_string(counter_);
}

KeloTokens MemoryState::mintTokens() {
    std::scoped_lock lock(mutex_);
    KeloTokens tokens;
    tokens.accessToken = "mem-access-" + nextIdLocked("t");
    tokens.refreshToken = "mem-refresh-" + nextIdLocked("r");
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now_().time_since_epoch());
    tokens.expiresAt = seconds.count() + 3600;
    return tokens;
}

MemoryState::UnreadCounts MemoryState::unreadCounts() const {
    std::scoped_lock lock(mutex_);
    UnreadCounts counts;
    counts.count = std::ranges::count_if(seed_.notifications, [](const KeloNotification& n) { return !n.read; });
    if (counts.count > 0) counts.byWorkspace.emplace(activeWorkspaceId_, counts.count);
    return counts;
}

ImageUpload MemoryState::storeImage(std::optional<std::string> filename, std::string contentType, std::string bytes) {
    std::scoped_lock lock(mutex_);
    ImageUpload upload;
    upload.id = nextIdLocked("img");
    upload.publicPath = MessageAttachment::imagePath(upload.id);
    upload.contentType = std::move(contentType);
    upload.sizeBytes = static_cast<std::int64_t>(bytes.size());
    upload.originalFilename = std::move(filename);
    seed_.images.insert_or_assign(upload.id, std::move(bytes));
    return upload;
}

std::string MemoryState::activeWorkspaceId() const {
    std::scoped_lock lock(mutex_);
    return activeWorkspaceId_;
}

std::string memoryStamp() { return memoryStamp(std::chrono::system_clock::now()); }

std::string memoryStamp(std::chrono::system_clock::time_point time) {
    static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    const std::string_view month = months.at(static_cast<std::size_t>(local.tm_mon));
    std::array<char, 32> text{};
    const int length = std::snprintf(text.data(), text.size(), "%.*s %d, %d %02d:%02d", static_cast<int>(month.size()),
                                     month.data(), local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min);
    return std::string(text.data(), static_cast<std::size_t>(std::max(length, 0)));
}

} // namespace KeloAPIKit
