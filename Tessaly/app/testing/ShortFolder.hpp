#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace TessalyTest {

/// A fresh folder with a short path under /tmp, removed afterwards. A local socket's path has
/// room for 107 bytes, fewer than the scratch folders' descriptive names take, so the instance
/// socket and the homes of started programs live here.
class ShortFolder {
public:
    ShortFolder() {
        char name[] = "/tmp/tessaly-XXXXXX";
        path_ = ::mkdtemp(name);
    }
    ~ShortFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    ShortFolder(const ShortFolder&) = delete;
    ShortFolder& operator=(const ShortFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    /// `base` with the folder as the user's runtime, settings and data home.
    std::map<std::string, std::string> asHome(std::map<std::string, std::string> base) const {
        base["XDG_RUNTIME_DIR"] = path_.string();
        base["XDG_CONFIG_HOME"] = (path_ / "config").string();
        base["XDG_DATA_HOME"] = (path_ / "data").string();
        return base;
    }

private:
    std::filesystem::path path_;
};

} // namespace TessalyTest
