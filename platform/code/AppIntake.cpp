#include "platform/code/AppIntake.hpp"

#include "support/coding/RecordCoder.hpp"

namespace KeloAPIKit {

const std::vector<std::string>& AppIntake::colorKeys() {
    static const std::vector<std::string> keys = {"blue-cyan",   "purple-indigo", "pink-orange", "orange-yellow",
                                                  "teal-green",  "red-pink",      "indigo-blue", "green-mint",
                                                  "cyan-blue",   "mint-teal",     "brown-orange", "blue-purple"};
    return keys;
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::AppIntake>;
