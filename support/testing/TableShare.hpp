#pragma once

#include "support/files/FileDescriptor.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <fcntl.h>
#include <sys/file.h>

namespace SupportTest {

/// The part of a long table of cases (a kill at every step of a run, say) that this run of the
/// test program takes. ctest runs such a table as several shares side by side
/// (cmake/TessalyModule.cmake, TABLES): each share names itself in TESSALY_TABLE_SHARE as
/// "index/count" and takes the table's units whose number leaves `index` when divided by `count`.
/// A run without it takes every unit, as a developer's run of the one test does.
///
/// A figure over the whole table (how many kills it made, say) is added up across the shares in
/// the folder TESSALY_TABLE_TALLY names, which ctest empties before the shares start: the share
/// that ends last gets the sum, so a floor over the whole table still holds when it runs in shares.
class TableShare {
public:
    TableShare() {
        if (const char* share = std::getenv("TESSALY_TABLE_SHARE")) {
            const std::string text = share;
            const auto slash = text.find('/');
            try {
                index_ = std::stoul(text.substr(0, slash));
                count_ = std::stoul(text.substr(slash + 1));
            } catch (const std::exception&) {
                count_ = 0;
            }
            if (slash == std::string::npos || count_ == 0 || index_ >= count_) {
                ADD_FAILURE() << "TESSALY_TABLE_SHARE is '" << text << "', not index/count";
                index_ = 0;
                count_ = 1;
            }
        }
        if (const char* tally = std::getenv("TESSALY_TABLE_TALLY")) tally_ = tally;
    }

    /// Whether this run takes unit `unit` of the table, numbered from 0 in the table's own order.
    bool takes(std::size_t unit) const { return unit % count_ == index_; }

    /// `counted` over the whole table: this run's own figure when it takes every unit; the sum
    /// over all shares in the share that ends last; nullopt in the others (and when no tally
    /// folder is named).
    std::optional<long> whole(long counted) const {
        if (count_ == 1) return counted;
        if (tally_.empty()) return std::nullopt;
        std::filesystem::create_directories(tally_);
        const Support::FileDescriptor lock(::open((tally_ / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!lock.valid() || ::flock(lock.get(), LOCK_EX) != 0) {
            ADD_FAILURE() << "cannot lock the tally in " << tally_;
            return std::nullopt;
        }
        std::ofstream(tally_ / std::to_string(index_)) << counted << "\n";
        long sum = 0;
        for (std::size_t share = 0; share < count_; ++share) {
            std::ifstream figure(tally_ / std::to_string(share));
            long value = 0;
            if (!(figure >> value)) return std::nullopt; // a share still runs
            sum += value;
        }
        return sum;
    }

private:
    std::size_t index_ = 0, count_ = 1;
    std::filesystem::path tally_;
};

} // namespace SupportTest
