#include "platform/code/AppIntake.hpp"

namespace KeloAPIKit {

const std::vector<std::string>& AppIntake::colorKeys() {
    static const std::vector<std::string> keys = {"blue-cyan",   "purple-indigo", "pink-orange", "orange-yellow",
                                                  "teal-green",  "red-pink",      "indigo-blue", "green-mint",
                                                  "cyan-blue",   "mint-teal",     "brown-orange", "blue-purple"};
    return keys;
}

} // namespace KeloAPIKit
